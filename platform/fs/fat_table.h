// The file allocation table of a mounted volume: entries read through a
// sector cache, chains walked with loop and range checks, clusters allocated
// and freed, and changed sectors written to every FAT copy.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/fs/fat_geometry.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

class FatTable {
 public:
  FatTable(SectorDevice& device, const FatGeometry& geometry);

  FsError Get(uint32_t cluster, uint32_t& value);
  FsError Set(uint32_t cluster, uint32_t value);

  // The cluster after `cluster` in its chain, or 0 at the end of the chain.
  // A free, bad, reserved or out-of-range link is kCorrupt.
  FsError Next(uint32_t cluster, uint32_t& next);
  // Every cluster of the chain that starts at `first` (none for 0). A chain
  // longer than the volume has clusters is a loop: kCorrupt.
  FsError Chain(uint32_t first, std::vector<uint32_t>& out);

  // Allocates `count` free clusters as one chain and, when `linkFrom` is a
  // cluster, links it behind that one. Nothing changes when too few are free.
  FsError Allocate(uint32_t count, uint32_t linkFrom, std::vector<uint32_t>& out);
  // Frees the chain that starts at `first`.
  FsError FreeChain(uint32_t first);
  // Marks `cluster` as the end of its chain and frees what followed it.
  FsError CutAfter(uint32_t cluster);

  FsError CountFree(uint32_t& free);
  std::optional<uint32_t> KnownFree() const { return freeCount_; }
  void SetHint(uint32_t next) { hint_ = next; }
  uint32_t Hint() const { return hint_; }

  bool Dirty() const { return dirtyCount_ != 0; }
  // Writes the changed sectors to each copy of the table.
  FsError Flush();

 private:
  struct CachedSector {
    std::vector<uint8_t> data;
    bool dirty = false;
  };
  FsError Load(uint32_t index, CachedSector*& out);
  FsError GetByte(uint64_t offset, uint8_t*& byte, bool forWrite);

  SectorDevice& device_;
  FatGeometry g_;
  std::unordered_map<uint32_t, CachedSector> cache_;
  size_t dirtyCount_ = 0;
  std::optional<uint32_t> freeCount_;
  uint32_t hint_ = 2;
};

}  // namespace plat::fs
