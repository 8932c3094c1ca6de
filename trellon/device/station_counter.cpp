/*
 * Keeps the serial counter moving forward even when the station file refuses a write. A failed
 * write parks its value in memory under the file's path, and reads prefer that value until a later
 * write succeeds. The time of the last wrap lives in the same file and is compared by calendar
 * day.
 */
#include "trellon/device/station_counter.h"

#include <map>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/profile/profile.h"

namespace trellon {
namespace {

constexpr const char* kSection = "Customize Info";
constexpr const char* kKey = "Serial Number";
constexpr const char* kWrapSection = "Update";
constexpr const char* kWrapKey = "Serial Wrap";

// Values whose write-back failed, by station file; guarded by the lock.
std::map<std::string, uint32_t>& pendingValues() {
  static std::map<std::string, uint32_t> pending;
  return pending;
}

}  // namespace

// The read and write functions below take this lock again inside a caller's own hold, so it must
// allow re-entry by the same thread.
plat::CriticalSection& StationCounterLock() {
  static plat::CriticalSection cs;
  return cs;
}

uint32_t ReadStationCounter(const std::string& stationFile, uint32_t def) {
  plat::ScopedLock lock(StationCounterLock());
  auto it = pendingValues().find(stationFile);
  // If the file holds 41 and writing 42 failed, this returns 42, not the stale 41.
  if (it != pendingValues().end()) return it->second;
  return plat::GetPrivateProfileInt(kSection, kKey, static_cast<int>(def), stationFile.c_str());
}

bool WriteStationCounter(const std::string& stationFile, const std::string& text, uint32_t value) {
  plat::ScopedLock lock(StationCounterLock());
  // The file gets the text and the map gets the number, so both must stand for the same counter.
  bool ok = plat::WritePrivateProfileString(kSection, kKey, text.c_str(), stationFile.c_str());
  if (ok) {
    pendingValues().erase(stationFile);
  } else {
    pendingValues()[stationFile] = value;
  }
  return ok;
}

bool CounterWrappedToday(const std::string& stationFile, int64_t nowSeconds) {
  const int64_t wrapped =
      plat::GetPrivateProfileInt(kWrapSection, kWrapKey, 0, stationFile.c_str());
  if (wrapped <= 0) return false;
  const plat::LocalTime a = plat::ToLocalTime(wrapped * 1000);
  const plat::LocalTime b = plat::ToLocalTime(nowSeconds * 1000);
  // Compares dates, not elapsed time: a wrap at 23:59 no longer counts at 00:01.
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool MarkCounterWrapped(const std::string& stationFile, int64_t nowSeconds) {
  return plat::WritePrivateProfileString(
      kWrapSection, kWrapKey, plat::Format("%lld", static_cast<long long>(nowSeconds)).c_str(),
      stationFile.c_str());
}

}  // namespace trellon
