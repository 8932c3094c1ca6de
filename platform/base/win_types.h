// The handful of Windows numbers that the layer's services return: wait
// results, error numbers and a few limits. Our code compares against these
// names, never against the bare values.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Windows error numbers as GetLastError gives them.
enum WinError : uint32_t {
  kErrorSuccess = 0,
  kErrorInvalidFunction = 1,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidDrive = 15,
  kErrorWriteProtect = 19,
  kErrorNotReady = 21,
  kErrorCrc = 23,
  kErrorSectorNotFound = 27,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorGenFailure = 31,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorInvalidName = 123,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorIoDevice = 1117,
  kErrorDeviceNotConnected = 1167,
  kErrorNotFound = 1168,
  kErrorSemTimeout = 121,
  kErrorBadCommand = 22,
  kErrorNoMediaInDrive = 1112,
  kErrorMediaChanged = 1110,
  kErrorBusy = 170,
  kErrorNotLocked = 158,
  kErrorNoMoreFiles = 18,
  kErrorBadLength = 24,
  kErrorCannotMake = 82,
  kErrorNegativeSeek = 131,
  kErrorFilenameTooLong = 206,
  kErrorDirectoryName = 267,
  kErrorUnrecognizedVolume = 1005,
  kErrorBadDb = 1009,
  kErrorKeyDeleted = 1018,
  kErrorFileCorrupt = 1392,
  kErrorDiskCorrupt = 1393,
};

}  // namespace plat
