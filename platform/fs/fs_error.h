// Results of the file-system code, and the Windows error numbers they become
// at the drive-root calls.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

namespace plat::fs {

enum class FsError {
  kOk = 0,
  kNotFound,        // the last component does not exist
  kPathNotFound,    // a folder on the way does not exist or is a file
  kExists,          // the name is taken
  kIsDirectory,     // a file operation on a folder
  kNotDirectory,    // a folder operation on a file
  kNotEmpty,        // removing a folder that holds entries
  kAccessDenied,    // read-only entry, the root, or a file call on a folder
  kWriteProtected,  // the medium refuses writes
  kInvalidName,     // characters or a length FAT cannot hold
  kDiskFull,        // no free cluster left, or a file would pass 4 GB
  kDirectoryFull,   // the fixed root folder of FAT12/16 has no free entry
  kIoError,         // the device failed a transfer
  kNotFat,          // no FAT boot sector at LBA 0 nor in the first partition
  kCorrupt,         // cluster chain loop, chain past the volume, cluster out of range
  kNotReady,        // nothing to read: no medium or no volume behind the letter
  kInvalidParameter,
};

const char* FsErrorName(FsError e);

// The Windows error number a drive-root call reports for `e`.
uint32_t ToWinError(FsError e);

}  // namespace plat::fs
