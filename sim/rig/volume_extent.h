// Where the volume of a medium lies, as the host's partition manager finds
// it: a medium whose sector 0 is a boot sector is one volume from sector 0
// (a "superfloppy"); a medium with a partition table has its volume in the
// first valid partition; anything else is one unformatted volume.
#pragma once

#include <cstdint>

#include "platform/device/volume.h"

namespace sim {

struct VolumeExtent {
  uint64_t firstSector = 0;
  uint64_t sectorCount = 0;
  plat::dev::DriveLayout layout;
};

// `sector0` holds the medium's first sector (`sectorSize` bytes, at least 512).
VolumeExtent ExamineMedium(const uint8_t* sector0, uint32_t sectorSize, uint64_t totalSectors);

}  // namespace sim
