/*
 * Holds the station state shared by the whole process: a set of strings behind one mutex, and the
 * status table. The string getters return copies made under the lock, so a caller's value stays
 * whole while a setter replaces the original. The table takes no lock and depends on its users
 * keeping to the order of the phases. Initialize prepares it for a new Start, ResetResults for a
 * new drive list within one.
 */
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

// The local static is built once, on first use, even when several threads make that first call
// together.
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
  // An empty path selects the default, so setting "" brings back the library in the program's
  // folder.
  if (!strings().sensorLibrary.empty()) return strings().sensorLibrary;
  return plat::ProgramFolder() + "fingerChip.so";
}
void SetStationSensorLibraryPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(strings().m);
  strings().sensorLibrary = path;
}

void SlotStatusTable::Initialize() {
  bootRomFlag = 1;
  stationPreformat = 0;
  hwLockTest = 0;
  startRunning = 0;
  infoUpdateA = 0;
  infoUpdateB = 0;
  eraseBlocks = 0;
  eraseAllBlocks = 0;
  erasePreformat = 0;
  preformatExtraA = 0;
  preformatExtraB = 0;
  makeReportFlag = 1;
  std::memset(serialCopies, 0, sizeof serialCopies);
  logFolder.clear();
  for (int i = 0; i < kStatusTableEntries; ++i) {
    // 0 would read as a pass, so an entry without a result needs a value of its own.
    results[i] = kNoResult;
    lockResults[i] = 0;
    lateBadBlockResults[i] = 0;
    driveTexts[i].clear();
  }
}

void SlotStatusTable::ResetResults() {
  std::memset(serialCopies, 0, sizeof serialCopies);
  for (int i = 0; i < kStatusTableEntries; ++i) {
    results[i] = kNoResult;
    lockResults[i] = 0;
    driveTexts[i].clear();
  }
}

void SlotStatusTable::StoreSerial(int di, const char* serial36) {
  // Valid entries are 0 to 25; a store to any other index is dropped.
  if (di < 0 || di >= kStatusTableEntries) return;
  // Copies exactly 36 bytes without looking for a terminator, so the source must have that many;
  // the zero goes in at index 36.
  std::memcpy(serialCopies[di], serial36, kSerialCell - 1);
  serialCopies[di][kSerialCell - 1] = 0;
}

// Writes 36 bytes and no terminating zero, so the caller must end the text itself. For an index
// out of range the caller's buffer stays as it was.
void SlotStatusTable::LoadSerial(int di, char* serial36) const {
  if (di < 0 || di >= kStatusTableEntries) return;
  std::memcpy(serial36, serialCopies[di], kSerialCell - 1);
}

SlotStatusTable& g_SlotStatusTable() {
  static SlotStatusTable table;
  return table;
}

}  // namespace trellon
