// One folder of a FAT volume held in memory: its entries with long names put
// together and checked, new entries with unique short names, and the changed
// sectors written back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fs/fat_geometry.h"
#include "platform/fs/fat_short_name.h"
#include "platform/fs/fat_table.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

// FAT entry attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeId = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrLongName = 0x0F;

// FAT date and time fields of an entry.
struct FatStamp {
  uint16_t date = 0;
  uint16_t time = 0;
  uint8_t tenths = 0;  // 10 ms units within two seconds
};
// The stamp of the process clock's local time now.
FatStamp StampNow();

struct DirEntryInfo {
  std::u16string name;       // the long name, or the short name's text
  std::u16string shortText;  // "NAME~1.TXT" when a long name exists, else empty
  ShortName shortName{};
  uint8_t attributes = 0;
  uint8_t caseFlags = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  FatStamp created;
  uint16_t accessDate = 0;
  FatStamp written;
  uint32_t slot = 0;      // index of the short entry in its folder
  uint32_t lfnSlots = 0;  // long-name entries just before it

  bool IsDirectory() const { return (attributes & kAttrDirectory) != 0; }
  bool IsDotEntry() const { return name == u"." || name == u".."; }
};

class FatDirectory {
 public:
  FatDirectory(SectorDevice& device, const FatGeometry& geometry, FatTable& fat);

  // Reads the folder whose chain starts at `firstCluster`; 0 is the fixed root
  // folder of FAT12/16.
  FsError Load(uint32_t firstCluster);
  uint32_t FirstCluster() const { return first_; }

  const std::vector<DirEntryInfo>& Entries() const { return entries_; }
  bool HasLabel() const { return hasLabel_; }
  const ShortName& Label() const { return label_; }

  // The entry whose long or short name is `name`, case ignored; null if none.
  const DirEntryInfo* Find(const std::u16string& name) const;
  const DirEntryInfo* AtSlot(uint32_t slot) const;

  // Adds an entry named `longName` (checked by the caller). The folder grows
  // by a cluster when it has no room; the fixed root cannot.
  FsError Add(const std::u16string& longName, uint8_t attributes, uint32_t firstCluster,
              uint32_t size, DirEntryInfo& out);
  // Writes "." and ".." entries into a new folder's first slots.
  void WriteDotEntries(uint32_t self, uint32_t parent, const FatStamp& stamp);
  // Rewrites the short entry of `entry` (attributes, cluster, size, stamps).
  void Update(const DirEntryInfo& entry);
  void Remove(const DirEntryInfo& entry);

  // Writes the changed sectors.
  FsError Flush();

 private:
  void Parse();
  bool ShortNameTaken(const ShortName& name) const;
  // Name, slot and 8.3 lookups, built on first use and kept in step with
  // Add; dropped when entries are removed or parsed anew.
  void BuildIndex() const;
  void IndexEntry(size_t at) const;
  void DropIndex() const { indexed_ = false; }
  uint8_t* Slot(uint32_t index) { return data_.data() + size_t{index} * 32; }
  void MarkDirty(uint32_t slot);
  FsError Grow();
  uint32_t SlotCount() const { return static_cast<uint32_t>(data_.size() / 32); }

  SectorDevice& device_;
  FatGeometry g_;
  FatTable& fat_;
  uint32_t first_ = 0;
  std::vector<uint32_t> clusters_;
  std::vector<uint64_t> lbas_;  // one per sector of data_
  std::vector<bool> dirty_;
  std::vector<uint8_t> data_;
  std::vector<DirEntryInfo> entries_;
  bool hasLabel_ = false;
  ShortName label_{};
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::u16string, size_t> byName_;  // upper-cased long and 8.3 text
  mutable std::unordered_map<uint32_t, size_t> bySlot_;
  mutable std::unordered_set<std::string> shortNames_;
  // Per 8.3 basis, the lowest numeric tail not yet known to be taken.
  std::unordered_map<std::string, unsigned> nextTail_;
};

}  // namespace plat::fs
