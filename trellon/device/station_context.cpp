#include "trellon/device/station_context.h"

#include <cstring>
#include <mutex>

#include "platform/base/dynamic_library.h"

namespace trellon {
namespace {

struct StationStrings {
  std::mutex m;
  std::string reportPath = "Report.txt";
  std::string stationFile;
  std::string computer;
  std::string workgroup;
  std::string drivePassword = "tkrv";
  std::string sensorLibrary;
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

std::string StationDrivePassword() {
  std::lock_guard<std::mutex> lock(strings().m);
  return strings().drivePassword;
}
void SetStationDrivePassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().drivePassword = password;
}
std::string StationSensorLibraryPath() {
  std::lock_guard<std::mutex> lock(strings().m);
  if (!strings().sensorLibrary.empty()) return strings().sensorLibrary;
  return plat::ProgramFolder() + "fingerChip.so";
}
void SetStationSensorLibraryPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().sensorLibrary = path;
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
