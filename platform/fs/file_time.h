// FILETIME values (100 ns units since 1601-01-01) from FAT stamps and Unix times.
#pragma once

#include <cstdint>

#include "platform/fs/file_types.h"

namespace plat::fs {

// A FAT date and time, read as UTC; 0 for an unset date.
uint64_t FatStampToFileTime(uint16_t date, uint16_t time, uint8_t tenths);
uint64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds);
FileTime SplitFileTime(uint64_t value);

}  // namespace plat::fs
