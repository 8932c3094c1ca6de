/*
 * Keeps one FAT directory in memory as a row of 32-byte slots, with lookup tables by short and
 * long name. Load must succeed before the other calls, as it reads the slots and finds where the
 * used part ends. Append and Remove change the slots, renew the tables and write the touched
 * clusters at once. For first cluster 0 the slots lie in the image's root region, which cannot
 * grow and is written only with the image.
 */
#include "trellon/format/fat_directory_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/fs/unicode_text.h"

namespace trellon {
namespace {

constexpr uint32_t kMaxDirectoryBytes = 65536 * 32;  // the FAT limit of a directory

uint32_t Get16(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8;
}

std::string Key(const plat::fs::ShortName& name) {
  return std::string(name.begin(), name.end());
}

std::u16string Folded(const std::u16string& name) {
  std::u16string out(name);
  for (char16_t& c : out) c = plat::fs::UpperCase(c);
  return out;
}

}  // namespace

FatDirectoryWriter::FatDirectoryWriter(SectorIo& io, FatImage& image, uint32_t firstCluster)
    : io_(io), image_(image), first_(firstCluster) {}

// The pointer is good only until the next Grow, which may move the buffer.
uint8_t* FatDirectoryWriter::Slot(int index) {
  if (first_ == 0) return image_.Root() + index * 32;
  return bytes_.data() + index * 32;
}

int FatDirectoryWriter::Load() {
  clusters_.clear();
  bytes_.clear();
  if (first_ == 0) {
    if (image_.fatBits() == 32) return kDirectoryFull;
  } else {
    uint32_t c = first_;
    // Three things end the walk: a link that is no data cluster, a cluster seen before, and the
    // bound on the count. A damaged chain thus gives a finite directory.
    while (image_.IsDataCluster(c) && clusters_.size() <= image_.clusterCount()) {
      if (std::find(clusters_.begin(), clusters_.end(), c) != clusters_.end()) break;  // a loop
      clusters_.push_back(c);
      uint32_t next = image_.Get(c);
      if (next < 2 || image_.IsEndOfChain(next)) break;
      c = next;
    }
    if (clusters_.empty()) return kDirectoryFull;
    bytes_.assign(clusters_.size() * image_.clusterBytes(), 0);
    for (size_t i = 0; i < clusters_.size(); ++i) {
      int status = io_.Read(image_.ClusterLba(clusters_[i]), image_.sectorsPerCluster(),
                            bytes_.data() + i * image_.clusterBytes());
      if (status != 0) return status;
    }
  }
  int slots = first_ == 0 ? static_cast<int>(image_.RootBytes() / 32) : SlotCount();
  // A zero first byte ends the directory; in a completely filled one the slot count does.
  used_ = 0;
  while (used_ < slots && Slot(used_)[0] != 0) ++used_;
  Index(0);
  return 0;
}

// Reads the slots from `from` on into the tables. `from` must be the start of a whole name, since
// parts before it are not seen; 0 rebuilds everything.
void FatDirectoryWriter::Index(int from) {
  if (from == 0) {
    known_.clear();
    byShort_.clear();
    byLong_.clear();
  }
  std::u16string lfn;
  int lfnParts = 0;
  for (int i = from; i < used_; ++i) {
    const uint8_t* e = Slot(i);
    if (e[0] == 0xE5) {
      lfn.clear();
      lfnParts = 0;
      continue;
    }
    if (e[11] == 0x0F) {
      if (e[0] & 0x40) {
        lfn.clear();
        lfnParts = 0;
      }
      static const int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
      std::u16string part;
      for (int k = 0; k < 13; ++k) {
        char16_t ch = static_cast<char16_t>(Get16(e + kOffsets[k]));
        if (ch == 0) break;
        part.push_back(ch);
      }
      // The parts are stored last to first, so each one goes in front of what has been gathered.
      lfn = part + lfn;
      ++lfnParts;
      continue;
    }
    // A volume label is left out, so a file may have the same name as the label.
    if ((e[11] & 0x08) == 0) {
      Known k;
      k.index = i;
      std::memcpy(k.shortName.data(), e, 11);
      if (k.shortName[0] == 0x05) k.shortName[0] = 0xE5;
      k.longName = lfnParts != 0 ? lfn : plat::fs::ShortNameToText(k.shortName, e[12]);
      // The first entry of a name is the one found, as a walk in slot order finds it.
      byShort_.emplace(Key(k.shortName), known_.size());
      byLong_.emplace(Folded(k.longName), known_.size());
      known_.push_back(std::move(k));
    }
    lfn.clear();
    lfnParts = 0;
  }
}

FatDirectoryWriter::Found FatDirectoryWriter::Find(const std::u16string& longName,
                                                   const plat::fs::ShortName& shortName) const {
  Found f;
  // The size of the list stands for "not found". If the two tables point at different entries, the
  // one in the earlier slot wins.
  size_t best = known_.size();
  if (auto it = byShort_.find(Key(shortName)); it != byShort_.end()) best = it->second;
  if (auto it = byLong_.find(Folded(longName)); it != byLong_.end() && it->second < best) {
    best = it->second;
  }
  if (best == known_.size()) return f;
  const Known& k = known_[best];
  const uint8_t* e = first_ == 0 ? image_.Root() + k.index * 32 : bytes_.data() + k.index * 32;
  f.index = k.index;
  f.attributes = e[11];
  f.firstCluster = Get16(e + 26) | (image_.fatBits() == 32 ? Get16(e + 20) << 16 : 0);
  return f;
}

bool FatDirectoryWriter::HasShortName(const plat::fs::ShortName& shortName) const {
  return byShort_.count(Key(shortName)) != 0;
}

bool FatDirectoryWriter::FreeNumericTail(const plat::fs::ShortName& basis,
                                         plat::fs::ShortName* out) {
  // Remembers the last tail for each basis, so many similar names do not search from 1 each time.
  // The number is not advanced on success: once the name has been appended, the next call finds it
  // taken and moves on.
  unsigned& n = nextTail_.try_emplace(Key(basis), 1u).first->second;
  for (; n < 1000000; ++n) {
    plat::fs::ShortName candidate = plat::fs::WithNumericTail(basis, n);
    if (!HasShortName(candidate)) {
      *out = candidate;
      return true;
    }
  }
  return false;
}

int FatDirectoryWriter::Grow() {
  if (first_ == 0 || bytes_.size() + image_.clusterBytes() > kMaxDirectoryBytes) {
    return kDirectoryFull;
  }
  uint32_t c = image_.FindFree();
  if (c == 0) return kDirectoryFull;
  // The cluster is cleared on disk before the chain leads to it; otherwise old data there would be
  // read as entries. A failed write leaves the FAT unchanged.
  std::vector<uint8_t> zeros(image_.clusterBytes(), 0);
  int status = io_.Write(image_.ClusterLba(c), image_.sectorsPerCluster(), zeros.data());
  if (status != 0) return status;
  image_.Set(c, image_.EndOfChain());
  image_.Set(clusters_.back(), c);
  clusters_.push_back(c);
  bytes_.insert(bytes_.end(), zeros.begin(), zeros.end());
  return 0;
}

// Writes whole clusters for the slots from `from` up to but not including `to`. With 128 slots per
// cluster, 126 to 130 touches clusters 0 and 1.
int FatDirectoryWriter::WriteSlots(int from, int to) {
  if (first_ == 0) return 0;  // the root region goes back with the image
  uint32_t perCluster = image_.clusterBytes() / 32;
  for (uint32_t ci = from / perCluster; ci <= static_cast<uint32_t>(to - 1) / perCluster; ++ci) {
    int status = io_.Write(image_.ClusterLba(clusters_[ci]), image_.sectorsPerCluster(),
                           bytes_.data() + ci * image_.clusterBytes());
    if (status != 0) return status;
  }
  return 0;
}

int FatDirectoryWriter::Append(const std::vector<DirEntryBytes>& entries) {
  int need = static_cast<int>(entries.size());
  int slots = first_ == 0 ? static_cast<int>(image_.RootBytes() / 32) : SlotCount();
  // The parts of a name must lie in consecutive slots, so they go behind the last used one, and
  // the directory grows until all of them fit.
  while (used_ + need > slots) {
    int status = Grow();
    if (status != 0) return status;
    slots = SlotCount();
  }
  int from = used_;
  for (const DirEntryBytes& e : entries) std::memcpy(Slot(used_++), e.data(), 32);
  Index(from);
  return WriteSlots(from, used_);
}

int FatDirectoryWriter::Remove(int index) {
  int from = index;
  Slot(index)[0] = 0xE5;
  // Also marks the long-name parts in front of the entry. The part with 0x40 is the first of the
  // name, so going past it would delete a neighbour's parts.
  while (from > 0) {
    uint8_t* p = Slot(from - 1);
    if (p[11] != 0x0F || p[0] == 0xE5) break;
    bool firstPart = (p[0] & 0x40) != 0;
    p[0] = 0xE5;
    --from;
    if (firstPart) break;
  }
  nextTail_.clear();  // a freed name may hold a lower tail again
  Index(0);
  return WriteSlots(from, index + 1);
}

}  // namespace trellon
