// The station's own texts (captions, counters, phase and operator
// messages) beside the device layer's messages in the string table.
#pragma once

namespace trellon {

namespace sid {
inline constexpr int kStart = 119;
inline constexpr int kCancel = 113;
inline constexpr int kManufacturer = 103;
inline constexpr int kProduct = 104;
inline constexpr int kFirmwareVersion = 114;
inline constexpr int kFirmwareDate = 115;
inline constexpr int kDrive = 138;
inline constexpr int kBad = 139;
inline constexpr int kGood = 140;
inline constexpr int kVolumeSerial = 143;
inline constexpr int kParameterFileNotFound = 146;
inline constexpr int kTotalSlotError = 148;
inline constexpr int kSwitchToLock = 149;
inline constexpr int kNoDriveFound = 151;
inline constexpr int kEjectFinished = 152;
inline constexpr int kEjectFailed = 153;
inline constexpr int kStartEject = 240;
inline constexpr int kPleaseInputPassword = 256;
inline constexpr int kPasswordLabel = 257;
inline constexpr int kPasswordCaption = 258;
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
