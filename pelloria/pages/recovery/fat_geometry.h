// The layout of a FAT12/16 volume as its boot sector gives it, checked so
// that a damaged boot sector is refused instead of walked, and the cluster
// chains of its first FAT.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pelloria {

struct FatGeometry {
  uint32_t reservedSectors = 0;
  uint32_t fatCount = 0;
  uint32_t rootEntries = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t totalSectors = 0;
  uint32_t rootStart = 0;    // first sector of the root folder
  uint32_t rootSectors = 0;  // root entries / 16
  uint32_t dataStart = 0;    // first sector of cluster 2
  uint32_t maxCluster = 0;   // highest cluster number the volume and its FAT hold
  bool fat12 = false;

  // First sector of `cluster` (2 .. maxCluster).
  uint32_t ClusterSector(uint32_t cluster) const {
    return dataStart + (cluster - 2) * sectorsPerCluster;
  }
  bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster <= maxCluster; }
};

// The geometry of the boot sector `sector` (512 bytes) on a card of
// `cardSectors`; nothing when it is not a FAT12/16 boot sector of 512-byte
// sectors or its figures do not fit together or on the card.
std::optional<FatGeometry> ParseFatBootSector(const uint8_t* sector, uint32_t cardSectors);

// The first FAT of a volume, read into memory.
class FatTable {
 public:
  FatTable(const FatGeometry& geometry, std::vector<uint8_t> bytes)
      : g_(geometry), bytes_(std::move(bytes)) {}
  // The FAT entry of `cluster`; 0 for clusters past the table.
  uint32_t Entry(uint32_t cluster) const;
  bool IsEndOfChain(uint32_t entry) const { return entry >= (g_.fat12 ? 0xFF8u : 0xFFF8u); }

 private:
  FatGeometry g_;
  std::vector<uint8_t> bytes_;
};

// Bytes of the first FAT that hold the entries up to maxCluster.
uint32_t FatBytesNeeded(const FatGeometry& geometry);

}  // namespace pelloria
