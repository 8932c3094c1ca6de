/*
 * Turns the rig's one drive into an opened slot device and reads its size.
 */
#include "bench/trellon/bench_drive.h"

namespace trellon::bench {

uint32_t OpenFat32Drive(testing::FlashRig& rig, CSlotDevice* dev) {
  rig.WriteParameters("[Configuration]\nFile System 1 = 2\n");
  DriveRecord record;
  if (testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record) != 0) return 0;
  dev->LoadDriveRecord(record);
  dev->LoadParameters();
  dev->devHandle = dev->OpenVolumeHandle(dev->Letter());
  uint8_t cap[8] = {};
  dev->ReadCapacity(dev->Letter(), cap);
  // The reply holds the last sector's number, high byte first; one more is the count.
  return (uint32_t{cap[0]} << 24 | cap[1] << 16 | cap[2] << 8 | cap[3]) + 1;
}

}  // namespace trellon::bench
