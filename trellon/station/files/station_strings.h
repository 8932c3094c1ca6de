// The station's own texts (captions, counters, phase and operator
// messages) beside the device layer's messages in the string table.
#pragma once

namespace trellon {

namespace sid {
// These numbers must match the first column of kStationTexts where the text is listed there.
// Changing one side alone makes a lookup return another text or none.
inline constexpr int kAboutMenu = 101;
inline constexpr int kInquiryRevision = 105;
inline constexpr int kMode = 110;
inline constexpr int kTestInformations = 118;
inline constexpr int kStart = 119;
inline constexpr int kCancel = 113;
inline constexpr int kSettings = 120;
inline constexpr int kEject = 122;
inline constexpr int kResult = 123;
inline constexpr int kGetInfo = 124;
inline constexpr int kCannotGetComputerName = 141;
inline constexpr int kFirmwareInformation = 236;
inline constexpr int kScsiInquiryInformation = 237;
inline constexpr int kVendorId = 238;
inline constexpr int kProductId = 239;
inline constexpr int kDisable = 241;
inline constexpr int kUsbInformations = 242;
// Not listed in kStationTexts, so its text must come from another registration.
inline constexpr int kDeviceInformation = 281;
inline constexpr int kManufacturer = 103;
inline constexpr int kProduct = 104;
inline constexpr int kFirmwareVersion = 114;
inline constexpr int kFirmwareDate = 115;
inline constexpr int kDrive = 138;
inline constexpr int kBad = 139;
inline constexpr int kGood = 140;
// The text ends in a colon and a blank, ready for the number to follow.
inline constexpr int kVolumeSerial = 143;
inline constexpr int kParameterFileNotFound = 146;
// The text holds one "%s", so it needs formatting with a string argument before it is shown.
inline constexpr int kTotalSlotError = 148;
inline constexpr int kSwitchToLock = 149;
inline constexpr int kNoDriveFound = 151;
inline constexpr int kEjectFinished = 152;
inline constexpr int kEjectFailed = 153;
// Lies outside the range 127 to 291 that the translation test walks, so that test does not compare
// its Chinese text.
inline constexpr int kNothingToEject = 311;
inline constexpr int kReportFolderNotCreated = 312;
inline constexpr int kStartEject = 240;
inline constexpr int kPleaseInputPassword = 256;
inline constexpr int kPasswordLabel = 257;
inline constexpr int kPasswordCaption = 258;
// The last id for which the test demands a Chinese text; from 264 to 291 it expects both languages
// to give the same text.
inline constexpr int kLateBadBlock = 263;
inline constexpr int kSourceFolderNotFound = 268;
inline constexpr int kSampleNotAllowed = 279;
inline constexpr int kApplicationError = 280;
inline constexpr int kInvalidIspFiles = 283;
inline constexpr int kSwitchToUnlock = 285;
}  // namespace sid

// Registers the device layer's messages and the station's texts.
void RegisterStationStrings();

}  // namespace trellon
