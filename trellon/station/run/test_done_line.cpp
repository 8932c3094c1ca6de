// The TEST_DONE line: one code per slot of the station for an outside
// tester ("FF " a slot the station does not have, "2F " an empty slot).
#include "platform/base/format.h"
#include "platform/base/trace.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/run/slot_display.h"
#include "trellon/station/run/station_core.h"

namespace trellon {

void CStationCore::WriteTestDoneLine(uint8_t code) {
  m_TestDoneLine = "TEST_DONE ";
  const std::vector<DriveRecord>& drives = vd();
  const uint32_t present = static_cast<uint32_t>(dCount) >> 8;
  for (int i = 0; i < kSlotCount; ++i) {
    if (!((present >> i) & 1u)) {
      m_TestDoneLine += "FF ";
      continue;
    }
    bool found = false;
    for (int j = 0; j < m_DriveCount && j < static_cast<int>(drives.size()) && !found; ++j) {
      const DriveRecord& r = drives[static_cast<size_t>(j)];
      found = r.slotMapped && r.slotIndex == i;
    }
    if (!found) {
      m_TestDoneLine += "2F ";
      continue;
    }
    m_TestDoneLine += plat::Format("%02X ", code);
    AdvanceCardCounter(&m_CS, &m_LList, false, false, g_SlotStatusTable().makeReportFlag != 0);
  }
  m_TestDoneLine += "\n\r";
  // The hub restart program that a tester would start next is not carried
  // by this station.
  plat::Trace("(%X): %X, %s", 6910u, 146u, m_TestDoneLine.c_str());
}

}  // namespace trellon
