/*
 * Keeps the day's pass and fail counts in profile files, so they outlast the program. Raising a
 * count is a read, add and write sequence that has to run as one step under the caller's lock, and
 * the daily reset compares the stored date with today before it clears both counts.
 */
#include "trellon/station/files/result_counters.h"

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/profile/profile.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"

namespace trellon {

int ReadCardCounter(const std::string& resultFile, const char* key) {
  return static_cast<int>(plat::GetPrivateProfileInt("Card Status", key, 0, resultFile.c_str()));
}

int AdvanceCardCounter(plat::CriticalSection* lock, TestInfoList* list, bool qc, bool good,
                       bool makeReport) {
  const char* key = good ? "Good" : "Bad";
  std::string prefix = plat::LoadString(good ? sid::kGood : sid::kBad) + ":";
  plat::CriticalSection fallback;
  // Slots that share a result file must pass the same lock, or two of them could read the same
  // count and lose one. The fallback belongs to this call and merely gives the guard something to
  // hold when the pointer is null.
  plat::ScopedLock hold(lock ? *lock : fallback);
  std::string file = qc ? QcResultFilePath() : ResultFilePath();
  PutTestInfoLine(list, prefix, true);
  int n = ReadCardCounter(file, key) + 1;
  PutTestInfoLine(list, plat::Format("%s %d", prefix.c_str(), n), false);
  // In MP mode without a report the new count is shown but not stored: with 7 in the file, this
  // call and the next both return 8.
  if (qc || makeReport) {
    plat::WritePrivateProfileString("Card Status", key, plat::Format("%d", n).c_str(),
                                    file.c_str());
  }
  return n;
}

bool ResetCountersForNewDay(const std::string& resultFile, const plat::LocalTime& today,
                            bool write) {
  const char* f = resultFile.c_str();
  struct Part {
    const char* key;
    int def;
    int now;
  };
  const Part parts[] = {
      {"Year", 2006, today.year}, {"Month", 5, today.month}, {"Day", 18, today.day}};
  bool differed = false;
  for (const Part& p : parts) {
    // A missing part reads as its default, so a file without a [Date] section counts as dated
    // 2006-05-18.
    if (static_cast<int>(plat::GetPrivateProfileInt("Date", p.key, p.def, f)) == p.now) continue;
    differed = true;
    if (write) plat::WritePrivateProfileString("Date", p.key, plat::Format("%d", p.now).c_str(), f);
  }
  // The counters are cleared once after the loop, however many parts differed; going from 31 May
  // to 1 June changes two parts.
  if (differed && write) {
    plat::WritePrivateProfileString("Card Status", "Good", "0", f);
    plat::WritePrivateProfileString("Card Status", "Bad", "0", f);
  }
  return differed;
}

}  // namespace trellon
