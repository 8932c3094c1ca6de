// The drive scanner as the start procedure sees it: CDriveScanner's scan,
// its records and busy entries, its flash-size and flash-id commands, and
// the slot mapping, with the phase flags each scan raises carried into the
// station's status table. Between phases, one thread at a time: the scan
// runs on a worker while the UI thread waits, the rest on the UI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/drive_scanner_link.h"
#include "trellon/station/scan/slot_mapping.h"

namespace trellon {

class CStationScanner : public IDriveScanner {
 public:
  explicit CStationScanner(CDriveScanner& scanner) : m_Scanner(scanner) {}

  int ScanDrives(int qc) override;
  std::vector<DriveRecord>& Drives() override { return m_Scanner.vd; }
  int32_t* BusySlot(int di) override;
  void MapSlots(bool portMapping, uint32_t runStartTime) override;
  uint32_t GetFlashSizeMB(uint8_t letter, uint8_t deviceIdByte) override;
  int ReadFlashId(int di, uint8_t* reply512) override;
  // The USB storage disks the system lists under the disk service.
  int CountUsbDisks() override;
  std::string ParameterFile() const override { return m_Scanner.paramFilePath; }
  void SetParameterFile(const std::string& path) override { m_Scanner.paramFilePath = path; }
  uint32_t DefaultTotalSlots() const override;
  bool DefaultParameterFileMissing() const override;
  const DriveRecord* WorkRecord() const override { return m_Scanner.workRecord.get(); }

  CDriveScanner& Scanner() { return m_Scanner; }
  CSlotMapping& Mapping() { return m_Mapping; }

 private:
  CDriveScanner& m_Scanner;
  CSlotMapping m_Mapping;
};

// Copies the flags a scan raised into the status table (they are only ever
// raised there until the next Start clears them) and clears the scanner's.
void RaiseScanPhaseFlags(ScanPhaseFlags& flags);

}  // namespace trellon
