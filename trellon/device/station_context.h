// What the device layer reads of the station: the report file path, the
// station file path, the computer and workgroup names and the per-drive
// status table. The station sets them; the slots read them from their
// worker threads, so every access is locked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/sync.h"

namespace trellon {

constexpr int32_t kNoResult = -257;
constexpr int kStatusTableEntries = 26;

// "Report.txt" until the station's file set-up names the day's report.
std::string StationReportPath();
void SetStationReportPath(const std::string& path);
// The per-PC private-profile file with the serial counter.
std::string StationFilePath();
void SetStationFilePath(const std::string& path);
std::string StationComputerName();
std::string StationWorkgroupName();
void SetStationNames(const std::string& computer, const std::string& workgroup);

// The station's table of found drives, by the drive's position in the
// scanner's list.
struct SlotStatusTable {
  int32_t results[kStatusTableEntries];
  int32_t lockTestResults[kStatusTableEntries];
  char usbSerial[kStatusTableEntries][36];
  char statusText[kStatusTableEntries][64];
  char logFolder[260];
  uint8_t bootRomFlag;       // selects the mode of SwitchToBootRom
  uint8_t stationPreformat;  // the run preformats the drives
  uint8_t erasePreformat;    // set by EraseBlocksIfNeeded
  SlotStatusTable() { Initialise(); }
  // Every result back to "no result", the boot-ROM flag set and the
  // preformat flags cleared, as at every Start.
  void Initialise();
};

SlotStatusTable& g_SlotStatusTable();

// The 4-character drive password of the password mode; "tkrv" until the
// station's settings give another.
std::string StationDrivePassword();
void SetStationDrivePassword(const std::string& password);
// The absolute path of the fingerprint-sensor library: "fingerChip.so" in
// the program's folder unless the station's settings name another.
std::string StationSensorLibraryPath();
void SetStationSensorLibraryPath(const std::string& path);

}  // namespace trellon
