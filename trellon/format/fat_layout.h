// Where the parts of a new FAT volume go: the FAT type, cluster size, FAT
// size, reserved sectors and the disk geometry of the area it is built in.
// The choice follows the station's sizing rules and then makes sure the
// result is a volume the published FAT specification allows: FAT16 holds
// 4085 to 65524 clusters, FAT32 at least 65525, clusters are at most 32 KB
// and each FAT covers every cluster.
#pragma once

#include <cstdint>

namespace trellon {

constexpr uint32_t kFatMbrAreaSectors = 32;
constexpr uint32_t kFatRootEntries = 512;
constexpr uint32_t kFatRootSectors = kFatRootEntries * 32 / 512;
constexpr uint32_t kMaxSectorsPerCluster = 64;  // 32 KB clusters
constexpr uint32_t kFat12MaxClusters = 4084;
constexpr uint32_t kFat16MinClusters = 4085;
constexpr uint32_t kFat16MaxClusters = 65524;
constexpr uint32_t kFat32MinClusters = 65525;

struct FatLayoutRequest {
  uint32_t sector = 0;    // first sector of the area (the MBR's, with one)
  uint32_t size = 0;      // sectors of the area
  bool withMbr = false;   // the area starts with a 32-sector MBR area
  bool modeInG0 = false;  // the slot's mode is in mode group 0
  bool modeInG1to5 = false;
  int fileSystem1 = 0;        // "File System 1": 2 asks FAT32 for a volume at sector 0
  int fileSystem2 = 0;        // "File System 2": the same for a volume further up
  uint8_t clusterPreset = 0;  // sectors per cluster wanted, 0 automatic
  // The partition of the MBR covers whole cylinders (areas up to 256 MiB of
  // some controller and flash pairs); the volume then ends with it.
  bool wholeCylinder = false;
};

struct FatLayout {
  uint8_t fatBits = 0;  // 12, 16 or 32
  uint32_t volumeStart = 0;
  uint32_t volumeSize = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fatSectors = 0;   // per FAT; two FATs
  uint32_t rootSectors = 0;  // FAT12/16 root region; 0 for FAT32
  uint32_t clusterCount = 0;
  // Disk geometry of the whole area (SetDiskGeometry).
  uint8_t sectorsPerTrack = 32;
  uint8_t heads = 16;
  uint32_t cylinders = 0;
  uint32_t partitionSectors = 0;  // the MBR's partition size
  bool floppy = false;            // the 2880-sector FAT12 volume without MBR
  uint8_t clusterPreset = 0;      // the preset as the build leaves it
  uint32_t DataStart() const { return reservedSectors + 2 * fatSectors + rootSectors; }
};

// The sectors-per-track, heads and cylinders of an area of `totalSectors`.
void ComputeDiskGeometry(uint32_t totalSectors, uint8_t* sectorsPerTrack, uint8_t* heads,
                         uint32_t* cylinders);

// False when no FAT volume fits in the area (too small).
bool PlanFatLayout(const FatLayoutRequest& request, FatLayout* layout);

}  // namespace trellon
