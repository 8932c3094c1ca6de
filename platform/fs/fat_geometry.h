// The layout of a FAT volume as its boot sector describes it, and where on a
// drive the volume starts (LBA 0, or the first partition of a master boot record).
#pragma once

#include <cstdint>

#include "platform/fs/fat_short_name.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

enum class FatType { kFat12, kFat16, kFat32 };

struct FatGeometry {
  FatType type = FatType::kFat12;
  uint64_t volumeStart = 0;  // LBA of the boot sector on the device
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t rootEntryCount = 0;  // FAT12/16 fixed root folder
  uint32_t totalSectors = 0;
  uint32_t fatSectors = 0;  // per copy
  uint32_t rootDirSectors = 0;
  uint32_t firstDataSector = 0;  // relative to volumeStart
  uint32_t clusterCount = 0;     // data clusters, numbered 2..clusterCount+1
  uint32_t rootCluster = 0;      // FAT32
  uint32_t fsInfoSector = 0;     // FAT32, 0 when there is none
  uint8_t media = 0;
  bool hasSerial = false;
  uint32_t serial = 0;
  bool hasBootLabel = false;
  ShortName bootLabel{};

  uint32_t ClusterBytes() const { return bytesPerSector * sectorsPerCluster; }
  uint32_t MaxCluster() const { return clusterCount + 1; }
  bool IsDataCluster(uint32_t c) const { return c >= 2 && c <= MaxCluster(); }
  uint64_t ClusterLba(uint32_t c) const {
    return volumeStart + firstDataSector + uint64_t{c - 2} * sectorsPerCluster;
  }
  uint64_t FatLba(uint32_t copy) const {
    return volumeStart + reservedSectors + uint64_t{copy} * fatSectors;
  }
  uint64_t RootLba() const {
    return volumeStart + reservedSectors + uint64_t{fatCount} * fatSectors;
  }
  uint32_t EndOfChainMark() const;
  // Entry values at or above this end a chain (or mark a bad cluster, one below).
  uint32_t EndOfChainMin() const;
  uint32_t BadClusterMark() const { return EndOfChainMin() - 1; }
};

// Reads the boot sector bytes; `availableSectors` bounds the volume.
FsError ParseBootSector(const uint8_t* sector, uint32_t deviceSectorSize, uint64_t availableSectors,
                        FatGeometry& out);

// Finds the volume on `device`: a boot sector at LBA 0, else the first
// partition of the master boot record there.
FsError LocateVolume(SectorDevice& device, FatGeometry& out);

}  // namespace plat::fs
