// The metadata of one FAT volume held in memory while content is copied onto
// it: the boot sector's geometry, FAT 1 and, for FAT12/16, the root region.
// FAT entries are read from FAT 1; Flush writes FAT 1 to every FAT copy.
#pragma once

#include <cstdint>
#include <vector>

#include "trellon/format/sector_io.h"

namespace trellon {

// Load: the boot sector names no FAT type or holds an impossible layout.
constexpr int kFatImageUnknownType = -1;

class FatImage {
 public:
  // 0, a device status, or kFatImageUnknownType.
  int Load(SectorIo& io, uint32_t volumeStart);
  // Writes both FATs, the FAT12/16 root region and the FAT32 free-space
  // record back; 0 or the first failing device status. The image stays loaded.
  int Flush(SectorIo& io);
  void Unload();
  bool loaded() const { return fatBits_ != 0; }

  uint8_t fatBits() const { return fatBits_; }
  uint32_t volumeStart() const { return volumeStart_; }
  uint32_t sectorsPerCluster() const { return spc_; }
  uint32_t clusterBytes() const { return spc_ * kSectorBytes; }
  uint32_t clusterCount() const { return clusterCount_; }
  uint32_t reservedSectors() const { return reserved_; }
  uint32_t fatSectors() const { return fatSectors_; }
  uint32_t fatCount() const { return fatCount_; }
  uint32_t rootSectors() const { return rootSectors_; }
  uint32_t rootCluster() const { return rootCluster_; }
  uint32_t RootLba() const { return volumeStart_ + reserved_ + fatCount_ * fatSectors_; }
  uint32_t DataLba() const { return RootLba() + rootSectors_; }
  uint32_t ClusterLba(uint32_t cluster) const { return DataLba() + (cluster - 2) * spc_; }
  bool IsDataCluster(uint32_t c) const { return c >= 2 && c <= clusterCount_ + 1; }

  // FAT entries (FAT32: the low 28 bits; Set keeps the top 4 bits).
  uint32_t Get(uint32_t cluster) const;
  void Set(uint32_t cluster, uint32_t value);
  uint32_t EndOfChain() const;
  bool IsEndOfChain(uint32_t value) const;
  // The lowest free cluster, 0 when none.
  uint32_t FindFree() const;
  uint32_t CountFree() const;
  // Frees the clusters left marked as taken (1) by an unfinished copy.
  void ReleaseTaken();
  // Frees the chain that starts at `first`.
  void FreeChain(uint32_t first);

  // The FAT12/16 root region.
  uint8_t* Root() { return root_.data(); }
  uint32_t RootBytes() const { return static_cast<uint32_t>(root_.size()); }

 private:
  uint8_t fatBits_ = 0;
  uint32_t volumeStart_ = 0;
  uint32_t reserved_ = 0;
  uint32_t fatSectors_ = 0;
  uint32_t fatCount_ = 0;
  uint32_t rootSectors_ = 0;
  uint32_t spc_ = 0;
  uint32_t clusterCount_ = 0;
  uint32_t rootCluster_ = 0;
  uint32_t fsInfoSector_ = 0;
  std::vector<uint8_t> fat_;
  std::vector<uint8_t> root_;
  mutable uint32_t lowestFree_ = 2;  // every cluster below it is in use
};

}  // namespace trellon
