// Faults injected into a mass-storage device, from a rig file or a test.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace sim {

// Commands touching [first, first + count) of a unit take `delayMs` longer.
struct SlowRegion {
  uint8_t lun = 0;
  uint64_t first = 0;
  uint64_t count = 0;
  uint32_t delayMs = 0;
};

struct DeviceFaults {
  // (lun, lba) of sectors that fail to read (MEDIUM ERROR 03/11/00) or to
  // write (MEDIUM ERROR 03/0C/00). The lba is the one the host asks for.
  std::set<std::pair<uint8_t, uint64_t>> readErrors;
  std::set<std::pair<uint8_t, uint64_t>> writeErrors;
  std::vector<SlowRegion> slowRegions;
  // Commands still answered before the device drops off in the middle of the
  // next one; -1: never.
  int64_t vanishAfterCommands = -1;
  // A slow drive: every command takes this much longer on the rig's clock.
  uint32_t commandDelayMs = 0;
  // Throughput model: transfers take bytes / rate on the rig's clock; 0 is as
  // fast as the image file.
  double readMBps = 0;
  double writeMBps = 0;
  // A stalled reader: every pass-through command (not the sector I/O of the
  // volume) takes this much longer. A command whose timeout is shorter fails
  // when its timeout runs out, as a host adapter gives up on a device that
  // does not answer.
  uint32_t stallMs = 0;
};

}  // namespace sim
