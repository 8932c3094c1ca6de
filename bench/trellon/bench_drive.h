// The drive the format and verification benchmarks work on: the rig's one
// drive, set up for FAT32 and opened as a slot device.
#pragma once

#include <cstdint>

#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"

namespace trellon::bench {

// Writes the FAT32 parameters, scans the rig's drive "drive" into `dev` and
// opens its volume; the drive's sector count, or 0 when the scan fails.
uint32_t OpenFat32Drive(testing::FlashRig& rig, CSlotDevice* dev);

}  // namespace trellon::bench
