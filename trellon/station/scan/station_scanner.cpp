/*
 * Puts the start procedure's requests to a CDriveScanner it holds by reference and carries the
 * results over to the station. A scan fills the scanner's drive list, after which the station's
 * results are reset and the scan's phase flags are merged into the global status table. The calls
 * that take a drive index reach straight into the scanner's lists without a range check, so the
 * index must come from the current list.
 */
#include "trellon/station/scan/station_scanner.h"

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/trace.h"
#include "platform/registry/registry.h"
#include "trellon/device/station_context.h"

namespace trellon {

namespace reg = plat::reg;

void RaiseScanPhaseFlags(ScanPhaseFlags& f) {
  SlotStatusTable& t = g_SlotStatusTable();
  auto raise = [](uint8_t& to, uint8_t from) {
    // Any non-zero source is stored as 1 and a zero source leaves the target alone, so a 1
    // followed by a 0 stays 1.
    if (from) to = 1;
  };
  raise(t.bootRomFlag, f.ispSwitchMode3);
  raise(t.infoUpdateA, f.infoUpdateA);
  raise(t.infoUpdateB, f.infoUpdateB);
  raise(t.eraseBlocks, f.eraseBlocks);
  raise(t.stationPreformat, f.preformatAll);
  raise(t.hwLockTest, f.hwLockTest);
  raise(t.makeReportFlag, f.makeReportFlag);
  raise(t.f2Merged, f.f2Merged);
  // Without this, the next call would raise the same flags again in a table that had been
  // initialized meanwhile.
  f = ScanPhaseFlags{};
}

int CStationScanner::ScanDrives(int qc) {
  int n = m_Scanner.ScanDrives(qc);
  g_SlotStatusTable().ResetResults();
  RaiseScanPhaseFlags(m_Scanner.phaseFlags);
  return n;
}

int32_t* CStationScanner::BusySlot(int di) {
  return &m_Scanner.AutoDrive[static_cast<size_t>(di)].busy;
}

void CStationScanner::MapSlots(bool portMapping, uint32_t runStartTime) {
  m_Mapping.MapSlots(m_Scanner.vd, portMapping, runStartTime, m_Scanner.paramFilePath);
}

uint32_t CStationScanner::GetFlashSizeMB(uint8_t letter, uint8_t deviceIdByte) {
  // Index 25 gives 'Z'; a larger one, such as the 0xFF of a missing letter, would give a character
  // past the alphabet.
  if (letter >= 26) return 0;
  return KnownFlashSizeMB(
      m_Scanner.GetFlashSizeMB(static_cast<char>('A' + letter), deviceIdByte, 0));
}

int CStationScanner::ReadFlashId(int di, uint8_t* reply512) {
  const DriveRecord& r = m_Scanner.vd[static_cast<size_t>(di)];
  return m_Scanner.ReadFlashId(static_cast<char>('A' + r.head.letter), reply512);
}

int CStationScanner::CountUsbDisks() {
  reg::Hkey key{};
  if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Disk\\Enum",
                        0, reg::kKeyRead, &key) != 0) {
    return 0;
  }
  uint32_t count = 0, type = 0, size = sizeof count;
  if (reg::RegQueryValueEx(key, "Count", nullptr, &type, reinterpret_cast<uint8_t*>(&count),
                           &size) != 0) {
    count = 0;
  }
  int found = 0;
  for (uint32_t j = 0; j < (count & 0xFF); ++j) {
    char value[255] = {};
    // One byte less than the zeroed buffer, so the text ends in a NUL even when the stored value
    // has none.
    uint32_t length = 254;
    if (reg::RegQueryValueEx(key, plat::Format("%u", j).c_str(), nullptr, &type,
                             reinterpret_cast<uint8_t*>(value), &length) != 0) {
      continue;
    }
    plat::Trace("%s\r\n", value);
    if (std::strncmp(value, "USBSTOR", 7) == 0) ++found;
  }
  reg::RegCloseKey(key);
  return found;
}

uint32_t CStationScanner::DefaultTotalSlots() const {
  return static_cast<uint32_t>(m_Scanner.workRecord->totalSlots);
}

bool CStationScanner::DefaultParameterFileMissing() const {
  return m_Scanner.workRecord->paramFileMissing != 0;
}

}  // namespace trellon
