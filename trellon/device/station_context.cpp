#include "trellon/device/station_context.h"

#include <cstring>
#include <mutex>

namespace trellon {
namespace {

struct StationStrings {
  std::mutex m;
  std::string reportPath = "Report.txt";
  std::string stationFile;
  std::string computer;
  std::string workgroup;
};

StationStrings& strings() {
  static StationStrings s;
  return s;
}

}  // namespace

std::string StationReportPath() {
  std::lock_guard<std::mutex> lock(strings().m);
  return strings().reportPath;
}
void SetStationReportPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().reportPath = path;
}
std::string StationFilePath() {
  std::lock_guard<std::mutex> lock(strings().m);
  return strings().stationFile;
}
void SetStationFilePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().stationFile = path;
}
std::string StationComputerName() {
  std::lock_guard<std::mutex> lock(strings().m);
  return strings().computer;
}
std::string StationWorkgroupName() {
  std::lock_guard<std::mutex> lock(strings().m);
  return strings().workgroup;
}
void SetStationNames(const std::string& computer, const std::string& workgroup) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().computer = computer;
  strings().workgroup = workgroup;
}

void SlotStatusTable::Initialise() {
  for (int i = 0; i < kStatusTableEntries; ++i) {
    results[i] = kNoResult;
    lockTestResults[i] = kNoResult;
  }
  std::memset(usbSerial, 0, sizeof usbSerial);
  std::memset(statusText, 0, sizeof statusText);
  std::memset(logFolder, 0, sizeof logFolder);
  bootRomFlag = 1;
  stationPreformat = 0;
  erasePreformat = 0;
}

SlotStatusTable& g_SlotStatusTable() {
  static SlotStatusTable table;
  return table;
}

}  // namespace trellon
