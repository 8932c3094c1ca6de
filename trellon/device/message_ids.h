// String-table ids of the messages the device layer records or reports.
#pragma once

namespace trellon::msg {

// ReadParameterFile records this id both when the file cannot be opened and when
// CheckParameterValues refuses a value; the message text tells the two apart. The numbers are also
// the keys given to plat::LoadString, so a changed number looks up another text. The slot test
// expects 146 as a literal.
constexpr int kParameterFileNotFound = 146;
constexpr int kAllocateMemoryFailed = 150;
constexpr int kLoadFilesInAdvance = 156;
constexpr int kUnknownFlashId = 172;
constexpr int kTestLockError = 173;
constexpr int kTestLockFlashParameter = 174;
constexpr int kPcNumberOutOfRange = 178;
constexpr int kBinaryCodeNotFound = 179;
constexpr int kTuneZoneBlockError = 188;
constexpr int kModeNotSupported = 191;
constexpr int kUnsupportedOem = 193;
constexpr int kRepartitionError = 195;
constexpr int kWriteInfoBlockError = 196;
constexpr int kWriteInfoChangeSerial = 197;
constexpr int kModeSenseError = 198;
constexpr int kSystemTimeError = 222;
constexpr int kHardwareError = 225;
constexpr int kReplugPublicZone = 227;
constexpr int kDisablePasswordReplug = 228;
constexpr int kInsufficientCapacity = 230;
constexpr int kReadInfoPageError = 243;
constexpr int kIncorrectGivenCapacity = 249;
constexpr int kIncorrectFlashTiming = 274;
constexpr int kIspFailed = 284;
constexpr int kFingerprintNotSupported = 291;

}  // namespace trellon::msg
