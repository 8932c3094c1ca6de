/*
 * Converts FAT stamps and Unix times to 100 ns counts since 1601, with FAT stamps going through
 * Unix seconds first.
 */
#include "platform/fs/file_time.h"

namespace plat::fs {

namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// Days from 1970-01-01 to the given civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end. 1970-01-01 becomes year 1969,
  // era 4, day 135080 of the era, and 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

uint64_t FatStampToFileTime(uint16_t date, uint16_t time, uint8_t tenths) {
  // Date 0x5821 unpacks to day 1, month 1 and 44 years after 1980, which is 2024-01-01.
  unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
  if (date == 0 || day == 0 || month == 0 || month > 12) return 0;
  int64_t year = 1980 + (date >> 9);
  int64_t seconds = DaysFromCivil(year, month, day) * 86400 + (time >> 11) * 3600 +
                    ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
  // Counts 10 ms steps up to 1990 ms, filling in the two-second steps of `time`; larger values are
  // ignored.
  int64_t extraMs = tenths <= 199 ? tenths * 10 : 0;
  return UnixToFileTime(seconds, 0) + static_cast<uint64_t>(extraMs) * 10000;
}

uint64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds) {
  int64_t v = seconds * 10000000 + nanoseconds / 100 + static_cast<int64_t>(kUnixEpochAsFileTime);
  // Times before 1601 become 0.
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

FileTime SplitFileTime(uint64_t value) {
  FileTime t;
  t.dwLowDateTime = static_cast<uint32_t>(value);
  t.dwHighDateTime = static_cast<uint32_t>(value >> 32);
  return t;
}

}  // namespace plat::fs
