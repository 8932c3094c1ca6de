// The work of one phase on one drive: the job makes its own device object,
// loads the drive's record into it, runs the operation of its kind, stores
// the result in the record and the status table and, for the kinds that
// end a drive's run, shows the outcome in the drive's slot, raises the Good
// or Bad counter, writes the drive's log line, ejects the drive and waits
// until the operator has pulled it. It deletes itself at the end of its run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "trellon/device/append_file.h"
#include "trellon/device/drive_record.h"
#include "trellon/device/error_code_table.h"
#include "trellon/device/slot_device.h"
#include "trellon/station/files/test_info_list.h"
#include "trellon/station/run/station_view.h"
#include "trellon/station/run/thread_pool.h"

namespace trellon {

enum SlotJobKind : int {
  kJobTest = 1,
  kJobWaitUnplug = 2,
  kJobLockSwitch = 3,
  kJobPreformat = 4,
  kJobErase = 7,
  kJobIsp = 8,
  kJobJumpToIsp = 9,
  kJobSwitchBootRom = 10,
  kJobWriteProtect = 11,
  kJobLateBadBlocks = 12,
  kJobEraseAll = 13,
};

// What every job of a Start shares with the main dialog.
struct SlotJobContext {
  IStationView* view = nullptr;
  const int* qc = nullptr;  // non-zero in QC mode
  plat::CriticalSection* cs = nullptr;
  TestInfoList* list = nullptr;
  std::atomic<int>* adel = nullptr;  // 1 once a passed drive has been pulled
  int src = 0;
  // A lock-switch job (kind 3) whose drive gets a write-protect job (kind
  // 11) next leaves the outcome, the counter and the eject to that job.
  bool writeProtectFollows = false;
};

class CSlotJob final : public CJob {
 public:
  // Throws std::bad_alloc when the device object cannot be made.
  CSlotJob(int kind, const SlotJobContext& context, DriveRecord* record, int di, int32_t* busySlot);
  ~CSlotJob();
  CSlotJob(const CSlotJob&) = delete;
  CSlotJob& operator=(const CSlotJob&) = delete;

  void Run(PoolThreadParam* param) override;
  void Delete() override { delete this; }

  // The drive's slot outcome and its counter.
  void ShowSlotFailure();
  void ShowSlotPass();
  // The drive's line in the day's log file.
  void WriteSlotLogLine(const DriveRecord& record, int chipCount, uint32_t capacityMB,
                        std::string message);
  // The log file of the drive's line for the computer and `today`.
  static std::string LogFileName(bool qc, const plat::LocalTime& today);

  CSlotDevice& Device() { return *m_Device; }
  // Once `*flag` is set, the job stops waiting for its drive to be pulled
  // (the station is being closed).
  void SetUnplugWaitEnd(const std::atomic<int>* flag) { m_UnplugWaitEnd = flag; }

 private:
  void commonStart();
  void commonStore();
  void finishRun();
  uint32_t slotSizeMB();
  std::string letters() const;
  // The drive's letters are followed by the device the run found behind
  // them, so a drive plugged into a freed letter is not taken for the
  // job's own.
  bool heldByOwnDrive(uint8_t letter) const;
  bool ownDrivePresent() const;
  bool unplugWaitEnded() const;

  int m_Kind;
  SlotJobContext m_Context;
  DriveRecord* m_Record;
  int m_Di;
  int32_t* m_BusySlot;
  std::unique_ptr<CSlotDevice> m_Device;
  std::unique_ptr<CAppendFile> m_LogWriter;
  CErrorCodeTable m_ErrorCodes;
  int64_t m_EndTimeMs = 0;
  const std::atomic<int>* m_UnplugWaitEnd = nullptr;
};

// "X" and the second-LUN letter, or a blank, of a record.
std::string RecordLetters(const DriveRecord& record);
char LetterChar(uint8_t index);

}  // namespace trellon
