// The main dialog's logic, free of widgets: the start procedure and its
// phases (firmware download, erase, preformat, test, lock test), the waits
// between them, the phase summary of the test-information list, the report
// file shown by Result and the operator report. It runs on the UI thread;
// the work on the drives runs as slot jobs on the worker pool, and the drive
// scans on a worker of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/sync.h"
#include "trellon/device/append_file.h"
#include "trellon/device/error_code_table.h"
#include "trellon/station/files/test_info_list.h"
#include "trellon/station/helpers/eject_batch.h"
#include "trellon/station/run/slot_job.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/run/thread_pool.h"
#include "trellon/station/scan/drive_scanner_link.h"

namespace trellon {

// The slot texts of the phases.
enum class PhaseForm { kIsp, kErase, kPreformat, kTest };

// The operator data of the operator report.
struct OperatorInfo {
  std::string reportFolder;
  std::string opNumber;
  std::string subSlot;
  std::string mid;
  std::string oid;
  std::string systemNumber;
  bool resetCounter = false;
};

class CStationCore {
 public:
  CStationCore(IStationView* view, IDriveScanner* scanner);
  CStationCore(const CStationCore&) = delete;
  CStationCore& operator=(const CStationCore&) = delete;

  // ---- Start -------------------------------------------------------------
  void RunStartProcedure();
  // Ends the waits of the running Start's jobs for their drives to be
  // pulled (the station is being closed); the next Start waits again.
  void EndUnplugWaits() { m_EndUnplugWaits = 1; }
  // Ends the current phase: the pool is destroyed on a helper thread while
  // the UI thread dispatches its messages.
  void WaitForPoolWithMessages();
  // Scans the drives (in the chosen QC mode) on a worker thread while the UI
  // thread dispatches its messages, and returns the count; the drive list
  // is the new one from then on. Without a view the scan runs on this thread.
  int ScanDrivesWithMessages();
  // True while such a scan runs: the drive list and the parameter file are
  // the worker's, and no command may read or change them.
  bool ScanRunning() const { return m_ScanRunning; }

  // Phase routines.
  void RunErasePhase();
  int ScheduleIspJobs();
  int JumpDrivesToIsp();
  int SwitchDrivesIspMode();
  bool CheckIspFiles();
  bool CheckParameterAndSourceFolders();
  void WaitForDeviceArrivals(uint32_t totalMs, uint32_t sliceMs);

  // Waits between phases.
  void WaitBeforeFindDevice(int n);
  void WaitWithRounds(uint32_t totalMs, uint32_t sliceMs);
  int WaitForDiskCount(int maxRounds);
  void ReplugPrompt(uint32_t delayMs, const std::string& prefix);

  // ---- Eject ---------------------------------------------------------------
  // The Eject command: starts the eject batch file for the passed drives of
  // the running Start, or of a fresh scan when no Start runs; "Eject
  // finished" means only that the batch file was started.
  void RunEject();
  // The TEST_DONE line of the slots for result `code` (into
  // m_TestDoneLine); each slot of a mapped drive raises the Bad counter.
  // No command reaches it.
  void WriteTestDoneLine(uint8_t code);

  // ---- Test information, Result and Report ---------------------------------
  void MakeSlotSummary(const std::string& drives);
  // The report file's text up to its first zero byte; empty when it cannot
  // be read.
  std::string ResultText() const;
  // The Result command: shows that text in a box; a missing or empty file
  // shows nothing, a block that cannot be had shows message 4725.
  void OnResult() const;
  // The operator report's path for the operator dialog's report folder.
  static std::string OperatorReportPath(const std::string& folder, const std::string& subSlot);
  // A folder the operator chose, in the station's form and ending in "\".
  static std::string ReportFolderFromChoice(const std::string& chosen);
  // [Operator] of the result file, as the operator dialog starts.
  OperatorInfo ReadOperatorInfo() const;
  // Keeps the operator's data and writes it to the result file.
  void SetUpOperatorReport(const OperatorInfo& info);
  // Appends the run's block to the operator report and resets the
  // counters; false when there is nothing to report or the file cannot be
  // opened.
  bool SendOperatorReport();
  bool OperatorKnown() const { return !m_SubSlot.empty(); }

  // ---- Members of the main dialog --------------------------------------------
  plat::CriticalSection m_CS;
  CThreadPool m_Pool;
  TestInfoList m_LList;
  CAppendFile m_ReportWriter;
  CErrorCodeTable m_ErrorCodes;
  CEjectRunner m_EjectRunner;
  std::string m_strInfo;
  std::string m_TestDoneLine;

  int m_QcChoice = 0;  // the QC-mode choice of the dialog
  int m_QC = 0;
  int m_Lock = 0;
  // Set by the slot jobs' threads while this thread resets it.
  std::atomic<int> ADEL{0};
  int SRC = 0;
  int m_bStarted = 1;
  int m_DriveCount = 0;
  int dCount = 0;               // the slot total
  int m_StationDriveCount = 0;  // drives of the first scan, for Eject
  bool m_PortMapping = false;   // once set, every later Start maps by port
  bool m_QuitRequested = false;
  // Set while RunStartProcedure runs, also before it flags the run in the
  // status table, so a command run from one of its waits leaves Start off.
  bool m_InStartProcedure = false;
  std::atomic<int> m_EndUnplugWaits{0};
  uint32_t m_LetterMask = 0;
  int64_t m_StartTime = 0;  // Unix ms
  int64_t m_EndTime = 0;
  uint32_t m_SerialStart = 0;
  uint32_t m_SerialEnd = 0;
  std::string m_ParamRoot = ".";
  std::string m_ReportPath = ".\\Reports";
  std::string m_ComboSelection;  // selected parameter file name; empty: the box is empty

  std::string m_OpNumber, m_SubSlot, m_MID, m_OID, m_SystemNumber;

 private:
  std::vector<DriveRecord>& vd() { return m_Scanner->Drives(); }
  std::string parameterFile() const { return m_Scanner->ParameterFile(); }
  std::string paramText(const char* section, const char* key, const char* def, uint32_t size) const;
  int paramInt(const char* section, const char* key, int def) const;
  uint32_t stationSerial() const;
  void line(const std::string& text);
  std::string sizeText(const DriveRecord& r, bool deviceTypeException, std::string* unit);
  void showPhaseSlot(int i, PhaseForm form);
  std::string errorCodeText(int32_t error) const;
  static void addLetters(const DriveRecord& r, std::string* letters);
  // `writeProtectFollows`: a lock-switch job leaves the outcome to the
  // write-protect round that follows it.
  bool queueJob(int kind, int i, bool writeProtectFollows = false);
  void totalSlotsCheck();
  void endEarly(bool resetSlots);
  void endOfStart();
  bool anyDriveCarries(uint16_t model) const;
  bool waitForLetterMask(int times);
  // Maps the drives to slots and notes the device behind each drive's
  // letter; false (with a message) when a drive got no slot of the 16.
  bool mapSlots();

  IStationView* m_View;
  IDriveScanner* m_Scanner;
  bool m_ScanRunning = false;  // UI thread only
};

// Little-endian page word at `offset` of a drive's system page.
uint16_t PageWord(const DriveRecord& r, int offset);

}  // namespace trellon
