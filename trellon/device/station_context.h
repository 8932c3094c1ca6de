// What the device layer reads of the station: the report file path, the
// station file path, the computer and workgroup names and the per-drive
// status table. The station sets them; the slots read them from their
// worker threads, so every access to the strings is locked.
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

// The station's table of the current Start: the phase flags the drive scan
// and the parameter-file load raise, and one entry per found drive, by the
// drive's position in the scanner's list (not by UI slot). No lock guards
// it: each slot job writes only its own drive's entry, the UI thread reads
// entries only between phases, and the flags are written before the jobs
// that read them are queued.
struct SlotStatusTable {
  static constexpr int kSerialCell = 37;  // 36-byte serial text and a zero

  // Phase flags: 0 clear, anything else set.
  uint8_t bootRomFlag;       // the boot-ROM switch uses mode 3; drives switch one at a time
  uint8_t stationPreformat;  // every drive is preformatted in this Start
  uint8_t hwLockTest;        // [TestItemOption] "Do HW Lock Test" is 1
  uint8_t startRunning;      // a Start is in progress
  uint8_t infoUpdateA;       // the information block is rebuilt and written
  uint8_t infoUpdateB;       // as infoUpdateA, with a replug after the preformat phase
  uint8_t eraseBlocks;       // the erase phase is enabled
  uint8_t eraseAllBlocks;    // erasing every block is allowed
  uint8_t erasePreformat;    // a drive's flash was erased in the erase phase
  uint8_t preformatExtraA;   // further reasons to preformat
  uint8_t preformatExtraB;
  uint8_t f2Merged = 0;    // [Configuration] "F2 Merged" is 1; Initialize keeps it
  uint8_t makeReportFlag;  // [Misc] "Make Report" is not 0

  // Per-drive entries.
  int32_t results[kStatusTableEntries];              // -257 none yet, 0 pass, else first error
  int32_t lockResults[kStatusTableEntries];          // lock-switch / write-protect test, 0 none
  int32_t lateBadBlockResults[kStatusTableEntries];  // 263 counts as late bad blocks
  char serialCopies[kStatusTableEntries][kSerialCell];
  std::string driveTexts[kStatusTableEntries];
  std::string logFolder;  // folder of the per-drive log files, "" the current one

  SlotStatusTable() { Initialize(); }
  // Start values of a new Start.
  void Initialize();
  void Initialise() { Initialize(); }
  // Fresh per-drive entries for a new drive list; flags, late-bad-block
  // results and the log folder stay.
  void ResetResults();
  // The 36-byte serial text of entry `di`, copied in and out.
  void StoreSerial(int di, const char* serial36);
  void LoadSerial(int di, char* serial36) const;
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
