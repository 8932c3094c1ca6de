/*
 * Turns FsError values into two outward forms: a short English phrase, and the Windows error
 * number that a drive-root call reports. Both functions are plain switches without state, so calls
 * need no order or locking. Neither switch has a default case; a value outside the enumeration
 * drops out of the switch and meets the fallback return behind it.
 */
#include "platform/fs/fs_error.h"

#include "platform/base/win_types.h"

namespace plat::fs {

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* FsErrorName(FsError e) {
  switch (e) {
    case FsError::kOk:
      return "ok";
    case FsError::kNotFound:
      return "not found";
    case FsError::kPathNotFound:
      return "path not found";
    case FsError::kExists:
      return "exists";
    case FsError::kIsDirectory:
      return "is a directory";
    case FsError::kNotDirectory:
      return "not a directory";
    case FsError::kNotEmpty:
      return "directory not empty";
    case FsError::kAccessDenied:
      return "access denied";
    case FsError::kWriteProtected:
      return "write protected";
    case FsError::kInvalidName:
      return "invalid name";
    case FsError::kDiskFull:
      return "disk full";
    case FsError::kDirectoryFull:
      return "directory full";
    case FsError::kIoError:
      return "I/O error";
    case FsError::kNotFat:
      return "no FAT volume";
    case FsError::kCorrupt:
      return "corrupt FAT volume";
    case FsError::kNotReady:
      return "not ready";
    case FsError::kInvalidParameter:
      return "invalid parameter";
  }
  return "?";
}

// Several results can share one Windows number, so the mapping cannot be turned back: kIsDirectory
// and kAccessDenied both become kErrorAccessDenied.
uint32_t ToWinError(FsError e) {
  switch (e) {
    case FsError::kOk:
      return kErrorSuccess;
    case FsError::kNotFound:
      return kErrorFileNotFound;
    case FsError::kPathNotFound:
      return kErrorPathNotFound;
    case FsError::kExists:
      return kErrorFileExists;
    case FsError::kIsDirectory:
      return kErrorAccessDenied;
    case FsError::kNotDirectory:
      return kErrorDirectoryName;
    case FsError::kNotEmpty:
      return kErrorDirNotEmpty;
    case FsError::kAccessDenied:
      return kErrorAccessDenied;
    case FsError::kWriteProtected:
      return kErrorWriteProtect;
    case FsError::kInvalidName:
      return kErrorInvalidName;
    case FsError::kDiskFull:
      return kErrorDiskFull;
    case FsError::kDirectoryFull:
      return kErrorCannotMake;
    case FsError::kIoError:
      return kErrorIoDevice;
    case FsError::kNotFat:
      return kErrorUnrecognizedVolume;
    case FsError::kCorrupt:
      return kErrorDiskCorrupt;
    case FsError::kNotReady:
      return kErrorNotReady;
    case FsError::kInvalidParameter:
      return kErrorInvalidParameter;
  }
  // Reached only by a value that is no enumerator, which thus still reports a failure rather than
  // success.
  return kErrorGenFailure;
}

}  // namespace plat::fs
