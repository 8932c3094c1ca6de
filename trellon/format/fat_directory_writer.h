// One directory of a FAT volume while entries are added to it: the FAT12/16
// root region (inside the FAT image) or a cluster chain (read whole, grown
// by a cluster when full, each changed cluster written back at once).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fs/fat_short_name.h"
#include "trellon/format/fat_image.h"
#include "trellon/format/sector_io.h"

namespace trellon {

using DirEntryBytes = std::array<uint8_t, 32>;

// Append: the FAT12/16 root region or the volume has no room left.
constexpr int kDirectoryFull = -2;

class FatDirectoryWriter {
 public:
  // `firstCluster` 0 is the FAT12/16 root region.
  FatDirectoryWriter(SectorIo& io, FatImage& image, uint32_t firstCluster);
  // Reads the directory; 0 or a device status.
  int Load();

  struct Found {
    int index = -1;  // slot of the 8.3 entry
    uint8_t attributes = 0;
    uint32_t firstCluster = 0;
  };
  // An entry whose long name (without regard to case) or 8.3 name matches.
  Found Find(const std::u16string& longName, const plat::fs::ShortName& shortName) const;
  bool HasShortName(const plat::fs::ShortName& shortName) const;
  // `basis` with the lowest numeric tail ("~1" upward) that no entry holds;
  // false when every tail is taken.
  bool FreeNumericTail(const plat::fs::ShortName& basis, plat::fs::ShortName* out);
  // Appends the entries in successive free slots; 0, a device status or
  // kDirectoryFull.
  int Append(const std::vector<DirEntryBytes>& entries);
  // Marks the 8.3 entry at `index` and its long-name entries deleted.
  int Remove(int index);

 private:
  struct Known {
    int index;
    plat::fs::ShortName shortName;
    std::u16string longName;
  };
  uint8_t* Slot(int index);
  int SlotCount() const { return static_cast<int>(bytes_.size() / 32); }
  int Grow();
  int WriteSlots(int from, int to);
  void Index(int from);  // the entries from slot `from` on

  SectorIo& io_;
  FatImage& image_;
  uint32_t first_;
  std::vector<uint32_t> clusters_;
  std::vector<uint8_t> bytes_;  // cluster directories; the root region lives in the image
  int used_ = 0;                // slots up to the first never-used one
  std::vector<Known> known_;
  // Lookups by 8.3 name and by upper-cased long name (index into known_), so
  // that adding a file costs the same in a folder of any size.
  std::unordered_map<std::string, size_t> byShort_;
  std::unordered_map<std::u16string, size_t> byLong_;
  // Per basis, the lowest tail not yet known to be taken; entries are only
  // added between removals, so every lower tail stays taken.
  std::unordered_map<std::string, unsigned> nextTail_;
};

}  // namespace trellon
