/*
 * Turns the records of a scan into positions in the station's slot controls. MapSlots runs the
 * steps in a fixed order: with port mapping it first reads the USB topology, because the block
 * size and the hub list from that step enter every slot number. Then it assigns the slots, moves
 * colliding ones, and last takes the slot from records that ended outside the range, since moving
 * a record can push it past the end. The steps pass their results on through the records
 * themselves.
 */
#include "trellon/station/scan/slot_mapping.h"

#include "platform/base/trace.h"
#include "platform/profile/profile.h"
#include "trellon/station/scan/usb_tables.h"
#include "trellon/station/scan/usb_topology.h"

namespace trellon {

void CSlotMapping::MapSlots(std::vector<DriveRecord>& vd, bool portMapping, uint32_t startTime,
                            const std::string& paramFilePath) {
  int maxPort = 0;
  HubList hubList;
  // ReleaseSlotsOutOfRange only sets this mark, so one left by an earlier mapping must be cleared
  // here.
  for (DriveRecord& r : vd) r.outsideSlots = 0;
  if (portMapping) {
    // A record that no table entry names gets no index later and enters the collision step with
    // this 0.
    for (DriveRecord& r : vd) r.slotIndex = 0;
    ScanPortOrder(maxPort, hubList);
  } else {
    maxPort = 1;
  }
  // Without this a second mapping would go on counting where the first one stopped.
  nextIndex = 0;
  AssignUiSlots(vd, maxPort, hubList, portMapping, startTime, paramFilePath);
  if (portMapping) ResolveSlotCollisions(vd);
  ReleaseSlotsOutOfRange(vd);
}

void CSlotMapping::ReleaseSlotsOutOfRange(std::vector<DriveRecord>& vd) {
  // More than 16 drives, or a hub and port whose block lies beyond the last
  // slot: the drive is shown in no slot control, and the start procedure
  // refuses the mapping before any drive is worked on.
  for (size_t i = 0; i < vd.size(); ++i) {
    DriveRecord& r = vd[i];
    if (!r.hasSlot || HasDisplaySlot(r)) continue;
    plat::Trace("UI #%d index %d has no slot\r\n", static_cast<int>(i), r.slotIndex);
    r.hasSlot = 0;
    r.slotMapped = 0;
    r.outsideSlots = 1;
  }
}

void CSlotMapping::ScanPortOrder(int& maxPort, HubList& hubList) {
  plat::Trace("Scan port.....\r\n");
  if (beforeTopologyRefresh) beforeTopologyRefresh();
  RefreshUsbTopology();
  // Entries are filled from the front, so the first one not present ends the table.
  for (int i = 0; i < kUsbDeviceEntries && UsbDeviceTable[i].present; ++i) {
    const UsbDeviceEntry& e = UsbDeviceTable[i];
    // Only root hubs count here; ports of external hubs must not enlarge the root hubs' blocks.
    if (e.hubNumber < kFirstRootHubNumber) continue;
    if (maxPort < e.portIndex) {
      plat::Trace("%d less than index %d", maxPort, e.portIndex);
      maxPort = e.portIndex;
    }
    bool listed = false;
    for (int h = 0; h < hubList.count; ++h) listed = listed || hubList.hubs[h] == e.hubNumber;
    if (!listed && hubList.count < kMaxHubList) hubList.hubs[hubList.count++] = e.hubNumber;
    plat::Trace("Port %d index is %d", i, e.portIndex);
  }
  for (int i = 0; i < kUsbDeviceEntries && UsbDeviceTable[i].present; ++i) {
    plat::Trace("device %d: hub %d port %d\r\n", i, UsbDeviceTable[i].hubNumber,
                UsbDeviceTable[i].portIndex);
  }
}

void CSlotMapping::AssignUiSlots(std::vector<DriveRecord>& vd, int maxPort, const HubList& hubList,
                                 bool portMapping, uint32_t startTime,
                                 const std::string& paramFilePath) {
  // Any value but 0 counts as 1, and so does a missing entry.
  const uint8_t makeReport =
      plat::GetPrivateProfileInt("Misc", "Make Report", 1, paramFilePath.c_str()) != 0 ? 1 : 0;
  for (size_t i = 0; i < vd.size(); ++i) {
    DriveRecord& r = vd[i];
    r.startTime = startTime;
    r.makeReport = makeReport;
    const bool lun0 = r.head.secondLunPass == 0;
    // One slot per drive: the primary record gets it, or a first-LUN record without a paired LUN.
    // Other records keep their old slot fields.
    if (!(r.primary == 1 || (lun0 && r.pairedLun == 0))) continue;
    r.hasSlot = 1;
    r.slotMapped = 0;
    if (!portMapping) {
      r.slotIndex = nextIndex;
    } else {
      // Every filled entry is searched: the table also holds devices that
      // are no drives (hubs' other devices, keyboards), so a drive's entry
      // can lie beyond the drive count.
      const uint8_t a = r.head.letter, b = r.head.secondLunLetter;
      for (int j = 0; j < g_UsbScanState.deviceCount && j < kUsbDeviceEntries; ++j) {
        const UsbDeviceEntry& e = UsbDeviceTable[j];
        if (!e.present) continue;
        auto names = [&](uint8_t letter) {
          // 0xFF stands for no letter; without this check two missing letters would match each
          // other.
          return letter != 0xFF && (e.letter1 == letter || e.letter2 == letter);
        };
        if (!names(a) && !names(b)) continue;
        plat::Trace("device %d hub %d port %d\r\n", j, e.hubNumber, e.portIndex);
        // The highest port index 7 gives 2 blocks, that is 8 slots per root hub, so index 0 on the
        // second root hub is slot 8. With highest index 3, one root hub and external hub number 1,
        // port index 0 is 4 * (1 * 1 + 1) - 4 = 4.
        const int blocks = (maxPort + 3) / 4;
        if (e.hubNumber >= kFirstRootHubNumber) {
          r.slotIndex = 4 * blocks * (e.hubNumber - kFirstRootHubNumber) + e.portIndex;
        } else {
          r.slotIndex = 4 * (blocks * hubList.count + e.hubNumber) - 4 + e.portIndex;
        }
        r.slotMapped = 1;
        break;
      }
      plat::Trace("(%X)UI #%d index is %d\r\n", 0x1973, static_cast<int>(i), r.slotIndex);
    }
    ++nextIndex;
  }
}

// The first pass moves only records without a table entry, so that drives with a known socket keep
// their slot where possible. The second pass settles what still collides among all first-LUN
// records.
void CSlotMapping::ResolveSlotCollisions(std::vector<DriveRecord>& vd) {
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < vd.size(); ++i) {
      DriveRecord& r = vd[i];
      if (r.head.secondLunPass != 0) continue;
      if (pass == 0 && r.slotMapped != 0) continue;
      int v = r.slotIndex;
      for (size_t j = 0; j < vd.size(); ++j) {
        // v grows while the other records are compared in turn: from 0, with others at 0, 1 and 4,
        // it goes to 1, then 2, and stays there.
        if (j != i && v == vd[j].slotIndex) ++v;
      }
      r.slotIndex = v;
      plat::Trace("UI #%d dialog #%d\r\n", static_cast<int>(i), v);
    }
  }
}

}  // namespace trellon
