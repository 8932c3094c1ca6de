// The records and numbers of the Windows file calls that the drive-root API
// offers: find data, attributes, access, creation dispositions, seek origins
// and volume flags.
#pragma once

#include <cstdint>

#include "platform/base/file_constants.h"

namespace plat {

struct FileTime {
  uint32_t dwLowDateTime = 0;  // 100 ns units since 1601-01-01 UTC
  uint32_t dwHighDateTime = 0;
};

// WIN32_FIND_DATA: names in UTF-8.
struct FindData {
  uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  char cFileName[260] = {};
  char cAlternateFileName[14] = {};
};

// WIN32_FIND_DATAW: names in UTF-16.
struct FindDataW {
  uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  uint32_t dwReserved0 = 0;
  uint32_t dwReserved1 = 0;
  char16_t cFileName[260] = {};
  char16_t cAlternateFileName[14] = {};
};

constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeHidden = 0x02;
constexpr uint32_t kFileAttributeSystem = 0x04;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeArchive = 0x20;
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

// GetVolumeInformation file-system flags.
constexpr uint32_t kFileCaseSensitiveSearch = 0x1;
constexpr uint32_t kFileCasePreservedNames = 0x2;
constexpr uint32_t kFileUnicodeOnDisk = 0x4;

}  // namespace plat
