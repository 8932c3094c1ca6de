// What the start procedure needs of the drive scanner: the list of found
// drives (`vd`, by position `di`), the busy slots beside it, the selected
// parameter file and the default record's values, and the scan, flash-id
// and slot-mapping steps that run between phases: the scan on a worker
// thread while the UI thread waits for it, the others on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trellon/device/drive_record.h"

namespace trellon {

class IDriveScanner {
 public:
  virtual ~IDriveScanner() = default;

  // Scans the drives again (qc: quality-check mode) and returns the count;
  // the records of Drives() are rebuilt, so pointers into the list end here.
  // Resets the per-drive entries of the status table.
  virtual int ScanDrives(int qc) = 0;
  virtual std::vector<DriveRecord>& Drives() = 0;
  // The first int of the drive's busy pair; receives the record's busy flag.
  virtual int32_t* BusySlot(int di) = 0;
  // Gives each record its UI slot and slot-assigned flag, and stamps it
  // with the start time of the run (seconds since 1970), from which the
  // drive's log line counts the time taken.
  virtual void MapSlots(bool portMapping, uint32_t runStartTime) = 0;

  // Size in MB of one flash chip of the drive at `letter` (a letter index)
  // for its flash device-ID byte; 0 when unknown. CDriveScanner gives -1
  // for an unknown code: an implementation over it maps that to 0
  // (KnownFlashSizeMB); the size texts also show 0xFFFFFFFF as unknown.
  virtual uint32_t GetFlashSizeMB(uint8_t letter, uint8_t deviceIdByte) = 0;
  // The drive's flash-id reply (512 bytes); 0 or a command status.
  virtual int ReadFlashId(int di, uint8_t* reply512) = 0;
  // USB disks the system counts now (for the waits after a mode switch).
  virtual int CountUsbDisks() = 0;

  // The selected parameter file and what the default record read from it.
  virtual std::string ParameterFile() const = 0;
  virtual void SetParameterFile(const std::string& path) = 0;
  virtual uint32_t DefaultTotalSlots() const = 0;
  virtual bool DefaultParameterFileMissing() const = 0;
  // The record the operator report names the controller and flash from.
  virtual const DriveRecord* WorkRecord() const = 0;
};

}  // namespace trellon
