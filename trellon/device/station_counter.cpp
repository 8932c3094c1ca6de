#include "trellon/device/station_counter.h"

#include <map>

#include "platform/profile/profile.h"

namespace trellon {
namespace {

constexpr const char* kSection = "Customize Info";
constexpr const char* kKey = "Serial Number";

// Values whose write-back failed, by station file; guarded by the lock.
std::map<std::string, uint32_t>& pendingValues() {
  static std::map<std::string, uint32_t> pending;
  return pending;
}

}  // namespace

plat::CriticalSection& StationCounterLock() {
  static plat::CriticalSection cs;
  return cs;
}

uint32_t ReadStationCounter(const std::string& stationFile, uint32_t def) {
  plat::ScopedLock lock(StationCounterLock());
  auto it = pendingValues().find(stationFile);
  if (it != pendingValues().end()) return it->second;
  return plat::GetPrivateProfileInt(kSection, kKey, static_cast<int>(def), stationFile.c_str());
}

bool WriteStationCounter(const std::string& stationFile, const std::string& text, uint32_t value) {
  plat::ScopedLock lock(StationCounterLock());
  bool ok = plat::WritePrivateProfileString(kSection, kKey, text.c_str(), stationFile.c_str());
  if (ok) {
    pendingValues().erase(stationFile);
  } else {
    pendingValues()[stationFile] = value;
  }
  return ok;
}

}  // namespace trellon
