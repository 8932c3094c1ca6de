// Gives every found drive one of the station's 16 UI slots after a scan.
// Without port mapping the slots follow the order of the records; with it
// each root hub with directly attached drives owns a block of 4e slots
// (e = (highest root-port index + 3) / 4) and every external hub a block of
// four after them, so a fixture of hubs shows the same socket in the same
// slot. The mapping also stamps each record with the run's start time and
// its "Make Report" flag. UI thread only, between phases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trellon/device/drive_record.h"

namespace trellon {

constexpr int kUiSlots = 16;
constexpr int kMaxHubList = 15;

struct HubList {
  uint8_t count = 0;
  uint8_t hubs[kMaxHubList] = {};
};

class CSlotMapping {
 public:
  // The three steps in the start procedure's order: port order (with port
  // mapping: every slotIndex := 0 and the USB topology is refreshed), UI
  // slots, then the collision step (with port mapping). A record whose slot
  // index ends outside 0 to 15 is left without a slot (hasSlot 0) and
  // marked outsideSlots, for the start procedure to refuse the mapping.
  void MapSlots(std::vector<DriveRecord>& vd, bool portMapping, uint32_t startTime,
                const std::string& paramFilePath);

  // Refreshes the USB topology and collects the highest root-port index and
  // the root hubs with devices.
  void ScanPortOrder(int& maxPort, HubList& hubList);
  void AssignUiSlots(std::vector<DriveRecord>& vd, int maxPort, const HubList& hubList,
                     bool portMapping, uint32_t startTime, const std::string& paramFilePath);
  void ResolveSlotCollisions(std::vector<DriveRecord>& vd);
  // Takes the slot from every record whose index no slot control has and
  // marks it outsideSlots.
  void ReleaseSlotsOutOfRange(std::vector<DriveRecord>& vd);

  int nextIndex = 0;
  // Runs before every refresh of the USB topology (the dialog clears its
  // slots then); may be empty.
  std::function<void()> beforeTopologyRefresh;
};

// True when the record got a slot that a slot control can show (0 to 15).
inline bool HasDisplaySlot(const DriveRecord& r) {
  return r.hasSlot && r.slotIndex >= 0 && r.slotIndex < kUiSlots;
}

}  // namespace trellon
