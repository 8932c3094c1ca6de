// The numbers of the Windows file calls shared by every kind of handle:
// access rights, share modes, creation dispositions, flags, seek origins.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kFileShareRead = 0x1;
constexpr uint32_t kFileShareWrite = 0x2;
constexpr uint32_t kFileShareDelete = 0x4;

constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;

constexpr uint32_t kFileAttributeNormal = 0x80;
constexpr uint32_t kFileFlagWriteThrough = 0x80000000u;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;
constexpr uint32_t kFileFlagNoBuffering = 0x20000000u;

constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;
constexpr uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;

}  // namespace plat
