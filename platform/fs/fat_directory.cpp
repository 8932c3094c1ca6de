/*
 * Loads a folder's sectors into one buffer of 32-byte slots, decodes them into entries, and makes
 * changes in both places before writing back the sectors marked dirty. Load must succeed before
 * anything else is used, and changes reach the device only through Flush. Growing the folder also
 * changes the shared FAT table, which is not flushed here, so the caller must do that. Lookups go
 * through maps holding positions in the entry list, which is why removing an entry drops them.
 */
#include "platform/fs/fat_directory.h"

#include <cstring>

#include "platform/base/clock.h"
#include "platform/fs/byte_order.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

// A folder holds at most 65536 entries.
constexpr uint32_t kMaxSlots = 65536;
// Character positions of the 13 UTF-16 units in a long-name entry.
constexpr int kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Index keys and searched names must both pass through here, or names differing only in case would
// not meet.
std::u16string Folded(const std::u16string& name) {
  std::u16string out(name);
  for (char16_t& c : out) c = UpperCase(c);
  return out;
}

// Keeps the padding, so equal keys mean equal names byte for byte, in a type the standard hash
// containers accept.
std::string Key(const ShortName& name) {
  return std::string(name.begin(), name.end());
}

}  // namespace

// FAT years are seven bits counted from 1980, so dates run from 1980 to 2107. An earlier clock
// gives 1 January 1980 at midnight, and a later one has its year held at 2107.
FatStamp StampNow() {
  LocalTime t = GetLocalTime();
  FatStamp s;
  if (t.year < 1980) {
    s.date = (1 << 5) | 1;
    return s;
  }
  if (t.year > 2107) t.year = 2107;
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
  s.date = static_cast<uint16_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  // Seconds are stored in steps of two and tenths holds the rest: 13:45:31.250 gives 15 for the
  // seconds and 100 + 25 = 125 for tenths.
  s.time = static_cast<uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  s.tenths = static_cast<uint8_t>((t.second % 2) * 100 + t.milliseconds / 10);
  return s;
}

FatDirectory::FatDirectory(SectorDevice& device, const FatGeometry& geometry, FatTable& fat)
    : device_(device), g_(geometry), fat_(fat) {}

// Use the object only after kOk. Parse comes last, so on an error the entry list does not belong
// to the folder asked for.
FsError FatDirectory::Load(uint32_t firstCluster) {
  first_ = firstCluster;
  clusters_.clear();
  lbas_.clear();
  if (firstCluster == 0) {
    // FAT32 has no fixed root; its root is an ordinary chain with a cluster number of its own.
    if (g_.type == FatType::kFat32) return FsError::kCorrupt;
    for (uint32_t i = 0; i < g_.rootDirSectors; ++i) lbas_.push_back(g_.RootLba() + i);
  } else {
    if (FsError e = fat_.Chain(firstCluster, clusters_); e != FsError::kOk) return e;
    if (clusters_.empty()) return FsError::kCorrupt;
    for (uint32_t c : clusters_) {
      for (uint32_t s = 0; s < g_.sectorsPerCluster; ++s) lbas_.push_back(g_.ClusterLba(c) + s);
      // Checked per cluster, so an overlong chain is refused before its data is allocated. The
      // limit of 65536 slots is 2 MiB.
      if (lbas_.size() * g_.bytesPerSector / 32 > kMaxSlots) return FsError::kCorrupt;
    }
  }
  data_.assign(lbas_.size() * g_.bytesPerSector, 0);
  dirty_.assign(lbas_.size(), false);
  // Read runs of consecutive sectors at once.
  for (size_t i = 0; i < lbas_.size();) {
    // At most 256 sectors per read. A fixed root of 32 sectors comes in one read, while a
    // scattered chain takes one for each run.
    size_t n = 1;
    while (i + n < lbas_.size() && lbas_[i + n] == lbas_[i] + n && n < 256) ++n;
    if (!device_.ReadSectors(lbas_[i], static_cast<uint32_t>(n),
                             data_.data() + i * g_.bytesPerSector)) {
      return FsError::kIoError;
    }
    i += n;
  }
  Parse();
  return FsError::kOk;
}

// Long-name entries stand before their short entry, last part first. They are gathered in lfn
// until the short entry arrives, which takes the name only if the set is complete and its checksum
// fits; otherwise the entry goes by its 8.3 text.
void FatDirectory::Parse() {
  DropIndex();
  nextTail_.clear();
  entries_.clear();
  hasLabel_ = false;
  std::u16string lfn;
  int expected = 0;  // long-name entries still to come, 0 when none pending
  int lfnCount = 0;
  uint8_t checksum = 0;
  bool lfnValid = false;
  for (uint32_t i = 0; i < SlotCount(); ++i) {
    const uint8_t* s = Slot(i);
    // A zero first byte ends the folder; later slots are not looked at.
    if (s[0] == 0x00) break;
    if (s[0] == 0xE5) {
      lfnValid = false;
      continue;
    }
    uint8_t attr = s[11];
    if ((attr & 0x3F) == kAttrLongName) {
      int ord = s[0] & 0x1F;
      // 0x40 marks the part that comes first on disk and starts a new name, even if another was
      // pending. Its number gives the count of parts: 0x42 announces two, with room for 26 units.
      if (s[0] & 0x40) {
        lfnValid = ord >= 1 && ord <= 20;
        expected = ord;
        lfnCount = 0;
        checksum = s[13];
        lfn.assign(static_cast<size_t>(ord) * 13, u'\0');
      }
      if (!lfnValid || ord != expected || s[13] != checksum) {
        lfnValid = false;
        continue;
      }
      for (int k = 0; k < 13; ++k) {
        lfn[static_cast<size_t>(ord - 1) * 13 + k] =
            static_cast<char16_t>(Le16(s + kLfnOffsets[k]));
      }
      --expected;
      ++lfnCount;
      continue;
    }
    ShortName sn;
    std::memcpy(sn.data(), s, 11);
    if (attr & kAttrVolumeId) {
      // The first label entry wins, and label entries are never listed as files.
      if (!hasLabel_) {
        hasLabel_ = true;
        label_ = sn;
      }
      lfnValid = false;
      continue;
    }
    DirEntryInfo e;
    e.shortName = sn;
    e.attributes = attr;
    e.caseFlags = s[12];
    e.created.tenths = s[13];
    e.created.time = Le16(s + 14);
    e.created.date = Le16(s + 16);
    e.accessDate = Le16(s + 18);
    e.written.time = Le16(s + 22);
    e.written.date = Le16(s + 24);
    // The upper half of the cluster number exists only on FAT32; on other types those bytes are
    // ignored.
    e.firstCluster = (g_.type == FatType::kFat32 ? uint32_t{Le16(s + 20)} << 16 : 0) | Le16(s + 26);
    e.size = Le32(s + 28);
    e.slot = i;
    std::u16string shortText = ShortNameToText(sn, e.caseFlags);
    if (sn[0] == '.' &&
        (std::memcmp(s, ".          ", 11) == 0 || std::memcmp(s, "..         ", 11) == 0)) {
      shortText = s[1] == '.' ? u".." : u".";
    }
    // The checksum ties the long name to this short name. Software that knows only 8.3 names can
    // replace the short entry and leave old long parts in front of it.
    if (lfnValid && expected == 0 && LfnChecksum(sn) == checksum) {
      // A name that fills its last part exactly has no terminator. find then gives npos and substr
      // takes the whole string.
      size_t end = lfn.find(u'\0');
      e.name = lfn.substr(0, end);
      e.shortText = shortText;
      e.lfnSlots = static_cast<uint32_t>(lfnCount);
    } else {
      e.name = shortText;
    }
    if (e.name.empty()) e.name = shortText;
    lfnValid = false;
    entries_.push_back(std::move(e));
  }
}

void FatDirectory::IndexEntry(size_t at) const {
  const DirEntryInfo& e = entries_[at];
  shortNames_.insert(Key(e.shortName));
  bySlot_.emplace(e.slot, at);
  // "." and ".." can be reached by slot but not by name.
  if (e.IsDotEntry()) return;
  // The first entry of a name is the one found, as a walk in slot order finds it.
  byName_.emplace(Folded(e.name), at);
  if (!e.shortText.empty()) byName_.emplace(Folded(e.shortText), at);
}

void FatDirectory::BuildIndex() const {
  if (indexed_) return;
  byName_.clear();
  bySlot_.clear();
  shortNames_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) IndexEntry(i);
  indexed_ = true;
}

// The pointer goes into entries_, so it must not be used after a call to Add, Remove or Load.
const DirEntryInfo* FatDirectory::Find(const std::u16string& name) const {
  BuildIndex();
  auto it = byName_.find(Folded(name));
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

const DirEntryInfo* FatDirectory::AtSlot(uint32_t slot) const {
  BuildIndex();
  auto it = bySlot_.find(slot);
  return it == bySlot_.end() ? nullptr : &entries_[it->second];
}

bool FatDirectory::ShortNameTaken(const ShortName& name) const {
  BuildIndex();
  return shortNames_.count(Key(name)) != 0;
}

void FatDirectory::MarkDirty(uint32_t slot) {
  // With 512-byte sectors there are 16 slots in each, so slot 17 starts at byte 544 and marks
  // sector 1.
  dirty_[size_t{slot} * 32 / g_.bytesPerSector] = true;
}

FsError FatDirectory::Grow() {
  if (first_ == 0) return FsError::kDirectoryFull;
  if (SlotCount() + g_.ClusterBytes() / 32 > kMaxSlots) return FsError::kDirectoryFull;
  std::vector<uint32_t> added;
  if (FsError e = fat_.Allocate(1, clusters_.back(), added); e != FsError::kOk) return e;
  clusters_.push_back(added[0]);
  // The zeros must reach the device: old data left in the cluster would be parsed as entries.
  for (uint32_t s = 0; s < g_.sectorsPerCluster; ++s) {
    lbas_.push_back(g_.ClusterLba(added[0]) + s);
    dirty_.push_back(true);  // written as zeros
  }
  // May move the buffer, so pointers from Slot taken earlier are void. Add takes its own after the
  // search for room.
  data_.resize(lbas_.size() * g_.bytesPerSector, 0);
  return FsError::kOk;
}

// Picks a free short name, finds room, then writes the long parts, the short entry and the list
// entry. No slot is changed until both searches have succeeded, though the folder may already have
// grown when an error is returned.
FsError FatDirectory::Add(const std::u16string& longName, uint8_t attributes, uint32_t firstCluster,
                          uint32_t size, DirEntryInfo& out) {
  NamePlan plan = PlanName(longName);
  // A plain 8.3 name that is already held needs a tail, and then long entries too, to keep the
  // name asked for.
  if (!plan.needsTail && ShortNameTaken(plan.shortName)) plan.needsTail = plan.needsLfn = true;
  ShortName sn = plan.shortName;
  if (plan.needsTail) {
    // Entries are only added between removals, so tails below the one last
    // handed out for this basis stay taken.
    unsigned& n = nextTail_.try_emplace(Key(plan.shortName), 1u).first->second;
    bool found = false;
    // n is raised even after a hit, so the next search starts past the tail just used. If ~1 is
    // taken, ~2 is used and n stays at 3.
    for (; n < 1000000 && !found; ++n) {
      sn = WithNumericTail(plan.shortName, n);
      found = !ShortNameTaken(sn);
    }
    if (!found) return FsError::kDirectoryFull;
  }
  // Rounds up: 13 characters take one long entry, 14 take two.
  const uint32_t lfnSlots = plan.needsLfn ? static_cast<uint32_t>((longName.size() + 12) / 13) : 0;
  const uint32_t need = lfnSlots + 1;

  // The first run of free slots long enough, growing the folder as needed.
  uint32_t start = 0, run = 0;
  for (uint32_t i = 0;; ++i) {
    // A run goes on across the old end. If the last two slots are free and three are needed, one
    // slot of the new cluster completes it.
    if (i == SlotCount()) {
      if (FsError e = Grow(); e != FsError::kOk) return e;
    }
    uint8_t b = Slot(i)[0];
    if (b == 0x00 || b == 0xE5) {
      if (run == 0) start = i;
      if (++run == need) break;
    } else {
      run = 0;
    }
  }

  const uint8_t sum = LfnChecksum(sn);
  // Writes the last part first. A name of 20 characters gives 0x42 with characters 13 to 19, then
  // 0x01 with 0 to 12.
  for (uint32_t k = lfnSlots; k >= 1; --k) {
    uint8_t* s = Slot(start + (lfnSlots - k));
    std::memset(s, 0, 32);
    s[0] = static_cast<uint8_t>(k | (k == lfnSlots ? 0x40 : 0));
    s[11] = kAttrLongName;
    s[13] = sum;
    for (int j = 0; j < 13; ++j) {
      size_t pos = size_t{k - 1} * 13 + j;
      // One zero follows the name and 0xFFFF fills the rest; a name that fills its last part gets
      // neither.
      uint16_t unit = pos < longName.size() ? longName[pos] : pos == longName.size() ? 0 : 0xFFFF;
      PutLe16(s + kLfnOffsets[j], unit);
    }
    MarkDirty(start + (lfnSlots - k));
  }

  DirEntryInfo e;
  e.name = plan.needsLfn ? longName : ShortNameToText(sn, plan.caseFlags);
  e.shortText = plan.needsLfn ? ShortNameToText(sn, 0) : u"";
  e.shortName = sn;
  e.attributes = attributes;
  e.caseFlags = plan.caseFlags;
  e.firstCluster = firstCluster;
  e.size = size;
  e.created = e.written = StampNow();
  e.accessDate = e.written.date;
  e.slot = start + lfnSlots;
  e.lfnSlots = lfnSlots;
  uint8_t* s = Slot(e.slot);
  std::memset(s, 0, 32);
  std::memcpy(s, sn.data(), 11);
  // Update writes neither the name nor this byte, so both are set here.
  s[12] = plan.caseFlags;
  Update(e);
  entries_.push_back(e);
  if (indexed_) IndexEntry(entries_.size() - 1);
  out = e;
  return FsError::kOk;
}

// For a new folder that is still empty: slots 0 and 1 are overwritten unchecked, so this must run
// before any Add.
void FatDirectory::WriteDotEntries(uint32_t self, uint32_t parent, const FatStamp& stamp) {
  for (uint32_t i = 0; i < 2; ++i) {
    DirEntryInfo e;
    std::memcpy(e.shortName.data(), i == 0 ? ".          " : "..         ", 11);
    e.name = i == 0 ? u"." : u"..";
    e.attributes = kAttrDirectory;
    e.firstCluster = i == 0 ? self : parent;
    e.created = e.written = stamp;
    e.accessDate = stamp.date;
    e.slot = i;
    uint8_t* s = Slot(i);
    std::memset(s, 0, 32);
    std::memcpy(s, e.shortName.data(), 11);
    Update(e);
    entries_.push_back(e);
    if (indexed_) IndexEntry(entries_.size() - 1);
  }
}

// The slot in e decides what is overwritten. The 8.3 name on disk stays as it is, and the index is
// not renewed for a changed name.
void FatDirectory::Update(const DirEntryInfo& e) {
  uint8_t* s = Slot(e.slot);
  s[11] = e.attributes;
  s[13] = e.created.tenths;
  PutLe16(s + 14, e.created.time);
  PutLe16(s + 16, e.created.date);
  PutLe16(s + 18, e.accessDate);
  PutLe16(s + 20, g_.type == FatType::kFat32 ? e.firstCluster >> 16 : 0);
  PutLe16(s + 22, e.written.time);
  PutLe16(s + 24, e.written.date);
  PutLe16(s + 26, e.firstCluster & 0xFFFF);
  PutLe32(s + 28, e.size);
  MarkDirty(e.slot);
  BuildIndex();
  if (auto it = bySlot_.find(e.slot); it != bySlot_.end()) {
    // Names stay; the entry's fields follow.
    entries_[it->second] = e;
  }
}

// Marks the long parts as well as the short entry. The file's clusters are not freed here.
void FatDirectory::Remove(const DirEntryInfo& e) {
  uint32_t from = e.slot - e.lfnSlots;
  for (uint32_t i = from; i <= e.slot; ++i) {
    Slot(i)[0] = 0xE5;
    MarkDirty(i);
  }
  std::erase_if(entries_, [&](const DirEntryInfo& x) { return x.slot == e.slot; });
  DropIndex();
  nextTail_.clear();  // a freed name may hold a lower tail again
}

// One failed sector does not stop the others from being written; the failure is reported at the
// end.
FsError FatDirectory::Flush() {
  FsError result = FsError::kOk;
  for (size_t i = 0; i < lbas_.size(); ++i) {
    if (!dirty_[i]) continue;
    if (!device_.WriteSectors(lbas_[i], 1, data_.data() + i * g_.bytesPerSector)) {
      result = FsError::kIoError;
    }
    dirty_[i] = false;
  }
  return result;
}

}  // namespace plat::fs
