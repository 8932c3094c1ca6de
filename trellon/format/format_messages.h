// String-table ids of the messages the format and verification layer records.
#pragma once

#include "trellon/device/message_ids.h"

namespace trellon::msg {

// Numbers that the information check and the preformat pass around in place of texts. A failing
// step turns the id into text with LetterMessage or LoadString, then hands both to SetError, so
// the id must name an entry in the string table. The values are fixed numbers with gaps between
// them: changing one here without the table makes a failure show another text.
constexpr int kIncorrectUsbVid = 127;
constexpr int kIncorrectUsbPid = 128;
constexpr int kIncorrectUsbProduct = 129;
constexpr int kIncorrectUsbManufacturer = 130;
constexpr int kIncorrectInquiryRevision = 131;
constexpr int kIncorrectFlash = 132;
constexpr int kIncorrectFlashCount = 133;
constexpr int kIncorrectMode = 134;
constexpr int kIncorrectPartitionBoundary = 135;
constexpr int kNoMedium = 155;
constexpr int kDeviceNotReady = 157;
constexpr int kNotUsb20Port = 158;
constexpr int kIncorrectFlashType = 159;
constexpr int kNotQx7150 = 160;
constexpr int kNoAgAnd = 161;
constexpr int kNotAgAndSpecB = 162;
constexpr int kReadCapacityError = 163;
constexpr int kTestReadWriteError = 166;
constexpr int kIncorrectCapacity = 167;
constexpr int kCompareFddImageError = 168;
constexpr int kCompareFolderError = 169;
constexpr int kWriteError = 170;
constexpr int kTestSensorError = 171;
constexpr int kPreformatError = 175;
constexpr int kNoInfoBlock = 176;
constexpr int kCompareImageCapacity = 177;
constexpr int kReadError = 180;
constexpr int kBoundaryError = 200;
constexpr int kCheckBoundaryError = 201;
constexpr int kCapacityBelowMinimum = 202;
constexpr int kCapacityAboveMaximum = 203;
constexpr int kRequestSenseError = 206;
constexpr int kReadBootSectorError = 207;
constexpr int kIncorrectBootSector = 208;
constexpr int kGetFreeSpaceError = 209;
constexpr int kIncorrectFreeSize = 210;
constexpr int kIncorrectClusterSize = 211;
constexpr int kCheckLabelError = 212;
constexpr int kReadDirectorySectorError = 213;
constexpr int kIncorrectInquiryVendor = 214;
constexpr int kIncorrectInquiryProduct = 215;
constexpr int kIncorrectYear = 216;
constexpr int kIncorrectMonth = 217;
constexpr int kIncorrectDay = 218;
constexpr int kCacheParameterError = 219;
constexpr int kCompareImageError = 220;
// Set when the current directory and a relative source folder together pass the path limit.
// Nothing has been compared at that point, while kCompareFolderError also stands for a compare
// that found a difference.
constexpr int kCompareFolderPathError = 221;
constexpr int kFormatFileSystemError = 231;
constexpr int kDumpHiddenImage = 232;
constexpr int kDumpImage = 233;
constexpr int kNotSupportedMode14 = 244;
constexpr int kIncorrectFirmwareVersion = 245;
constexpr int kIncorrectModel = 246;
constexpr int kSetPasswordFailed = 269;
constexpr int kDisablePasswordFailed = 270;
constexpr int kReadSourceFailed = 271;
constexpr int kCopySourceFailed = 272;
// The three volume ids follow the order of the preformat job: lock, dismount, then unlock after
// the work. The id therefore tells how far the job came.
constexpr int kLockVolumePreformat = 275;
constexpr int kDismountVolumePreformat = 276;
constexpr int kUnlockVolumePreformat = 277;
constexpr int kApplicationUpdate = 280;
constexpr int kTooMuchBadBlocks = 290;

}  // namespace trellon::msg
