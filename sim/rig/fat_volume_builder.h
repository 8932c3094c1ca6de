// Builds an empty FAT12, FAT16 or FAT32 volume over a range of sectors, the
// way a format does: boot sector (and FAT32's information and backup
// sectors), two cleared FATs, an empty root folder with the volume label.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct FatVolumeChoice {
  bool fat32 = false;         // false: FAT12 or FAT16, as the cluster count asks
  uint32_t clusterBytes = 0;  // 0: the default for the volume's size
  std::string label;          // at most 11 characters; empty: no label
  uint32_t volumeId = 0;
  uint32_t hiddenSectors = 0;  // the sectors in front of the volume (its partition start)
};

// Writes `length` bytes at byte `offset` of the volume; false on failure.
using VolumeWriter = std::function<bool(uint64_t offset, const void* data, size_t length)>;

// The layout a choice gives a volume of `sectors` 512-byte sectors.
struct FatVolumeLayout {
  int fatBits = 0;  // 12, 16 or 32
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatSectors = 0;   // one FAT
  uint32_t rootSectors = 0;  // FAT12/16's fixed root folder
  uint32_t clusters = 0;
};

// The layout, or false with *error when the choice does not fit the size
// (too small for FAT32, too large for FAT16, a cluster size off the list).
bool PlanFatVolume(uint64_t sectors, const FatVolumeChoice& choice, FatVolumeLayout* layout,
                   std::string* error);

// Plans and writes the volume; false with *error when it cannot.
bool BuildFatVolume(const VolumeWriter& write, uint64_t sectors, const FatVolumeChoice& choice,
                    std::string* error);

}  // namespace sim
