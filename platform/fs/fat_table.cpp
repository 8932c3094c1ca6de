/*
 * Reads and changes the file allocation table through sectors held in memory. Get and Set
 * translate a cluster number into its 12, 16 or 32-bit entry, and the chain operations are built
 * on them. Changes stay in the cache, marked dirty, until Flush writes them to the FAT copies, so
 * dropping the object before that undoes them. The free count is unknown until CountFree has
 * scanned the table once; from then on Set keeps it current.
 */
#include "platform/fs/fat_table.h"

#include "platform/fs/byte_order.h"

namespace plat::fs {

FatTable::FatTable(SectorDevice& device, const FatGeometry& geometry)
    : device_(device), g_(geometry) {}

// The pointer handed out stays valid while more sectors are loaded, because an unordered_map does
// not move its elements and nothing is evicted here.
FsError FatTable::Load(uint32_t index, CachedSector*& out) {
  auto it = cache_.find(index);
  if (it != cache_.end()) {
    out = &it->second;
    return FsError::kOk;
  }
  if (index >= g_.fatSectors) return FsError::kCorrupt;
  CachedSector s;
  s.data.resize(g_.bytesPerSector);
  // A copy that cannot be read is replaced by the next one.
  bool ok = false;
  for (uint32_t copy = 0; copy < g_.fatCount && !ok; ++copy) {
    ok = device_.ReadSectors(g_.FatLba(copy) + index, 1, s.data.data());
  }
  if (!ok) return FsError::kIoError;
  out = &cache_.emplace(index, std::move(s)).first->second;
  return FsError::kOk;
}

FsError FatTable::GetByte(uint64_t offset, uint8_t*& byte, bool forWrite) {
  CachedSector* s = nullptr;
  FsError e = Load(static_cast<uint32_t>(offset / g_.bytesPerSector), s);
  if (e != FsError::kOk) return e;
  // Counts a sector once however often it changes, so dirtyCount_ is the number of dirty sectors.
  if (forWrite && !s->dirty) {
    s->dirty = true;
    ++dirtyCount_;
  }
  byte = &s->data[offset % g_.bytesPerSector];
  return FsError::kOk;
}

FsError FatTable::Get(uint32_t cluster, uint32_t& value) {
  if (cluster > g_.MaxCluster()) return FsError::kCorrupt;
  uint8_t* p[4] = {};
  switch (g_.type) {
    case FatType::kFat12: {
      // Two FAT12 entries share three bytes. Cluster 2 starts at byte 3 and takes the low 12 bits
      // of the pair; cluster 3 starts at byte 4 and takes the high 12 bits.
      uint64_t off = uint64_t{cluster} + cluster / 2;
      // The bytes are fetched one at a time because the pair may lie in two sectors: with 512-byte
      // sectors, cluster 341 uses bytes 511 and 512.
      for (int i = 0; i < 2; ++i) {
        if (FsError e = GetByte(off + i, p[i], false); e != FsError::kOk) return e;
      }
      uint32_t v = uint32_t{*p[0]} | (uint32_t{*p[1]} << 8);
      value = (cluster & 1) ? (v >> 4) : (v & 0xFFF);
      return FsError::kOk;
    }
    case FatType::kFat16:
    case FatType::kFat32: {
      int width = g_.type == FatType::kFat16 ? 2 : 4;
      uint64_t off = uint64_t{cluster} * width;
      uint8_t* first = nullptr;
      if (FsError e = GetByte(off, first, false); e != FsError::kOk) return e;
      // Entries never straddle a sector at these widths.
      value = width == 2 ? Le16(first) : (Le32(first) & 0x0FFFFFFF);
      return FsError::kOk;
    }
  }
  return FsError::kCorrupt;
}

FsError FatTable::Set(uint32_t cluster, uint32_t value) {
  if (cluster > g_.MaxCluster()) return FsError::kCorrupt;
  uint32_t old = 0;
  // Besides giving the old value, this loads the sectors the entry lies in. The GetByte calls
  // below then find them cached, so the free count cannot change without the entry changing too.
  if (FsError e = Get(cluster, old); e != FsError::kOk) return e;
  // Entries 0 and 1 are reserved and stand for no cluster, so they do not affect the count.
  if (freeCount_ && cluster >= 2) {
    if (old == 0 && value != 0) --*freeCount_;
    if (old != 0 && value == 0) ++*freeCount_;
  }
  switch (g_.type) {
    case FatType::kFat12: {
      uint64_t off = uint64_t{cluster} + cluster / 2;
      uint8_t* p0 = nullptr;
      uint8_t* p1 = nullptr;
      if (FsError e = GetByte(off, p0, true); e != FsError::kOk) return e;
      if (FsError e = GetByte(off + 1, p1, true); e != FsError::kOk) return e;
      // The neighbouring entry owns the other half of the shared byte, which must survive. Writing
      // 0xABC to an even cluster puts BC in the first byte and A in the low half of the second.
      value &= 0xFFF;
      if (cluster & 1) {
        *p0 = static_cast<uint8_t>((*p0 & 0x0F) | ((value << 4) & 0xF0));
        *p1 = static_cast<uint8_t>(value >> 4);
      } else {
        *p0 = static_cast<uint8_t>(value);
        *p1 = static_cast<uint8_t>((*p1 & 0xF0) | (value >> 8));
      }
      return FsError::kOk;
    }
    case FatType::kFat16: {
      uint8_t* p = nullptr;
      if (FsError e = GetByte(uint64_t{cluster} * 2, p, true); e != FsError::kOk) return e;
      PutLe16(p, value);
      return FsError::kOk;
    }
    case FatType::kFat32: {
      uint8_t* p = nullptr;
      if (FsError e = GetByte(uint64_t{cluster} * 4, p, true); e != FsError::kOk) return e;
      // The top four bits are reserved and kept.
      PutLe32(p, (Le32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
      return FsError::kOk;
    }
  }
  return FsError::kCorrupt;
}

FsError FatTable::Next(uint32_t cluster, uint32_t& next) {
  if (!g_.IsDataCluster(cluster)) return FsError::kCorrupt;
  uint32_t v = 0;
  if (FsError e = Get(cluster, v); e != FsError::kOk) return e;
  // Has to come before the range check, because end marks lie outside the data clusters. `next`
  // can use 0 for the end since 0 is not a data cluster.
  if (v >= g_.EndOfChainMin()) {
    next = 0;
    return FsError::kOk;
  }
  if (!g_.IsDataCluster(v)) return FsError::kCorrupt;
  next = v;
  return FsError::kOk;
}

FsError FatTable::Chain(uint32_t first, std::vector<uint32_t>& out) {
  out.clear();
  uint32_t c = first;
  while (c != 0) {
    if (out.size() >= g_.clusterCount) return FsError::kCorrupt;  // a loop
    out.push_back(c);
    // `cluster` is passed by value, so c can be both input and output.
    if (FsError e = Next(c, c); e != FsError::kOk) return e;
  }
  return FsError::kOk;
}

// Works in two passes: it first collects enough free clusters and then links them, so a full disk
// is noticed before the table changes. An error while linking can leave cached changes, which the
// owner has to discard.
FsError FatTable::Allocate(uint32_t count, uint32_t linkFrom, std::vector<uint32_t>& out) {
  out.clear();
  if (count == 0) return FsError::kOk;
  if (freeCount_ && *freeCount_ < count) return FsError::kDiskFull;
  // The scan begins at the hint, wraps from the last cluster to 2 and stops after clusterCount
  // steps, so it looks at a cluster no more than once.
  uint32_t start = g_.IsDataCluster(hint_) ? hint_ : 2;
  uint32_t c = start;
  for (uint32_t scanned = 0; scanned < g_.clusterCount && out.size() < count; ++scanned) {
    uint32_t v = 0;
    if (FsError e = Get(c, v); e != FsError::kOk) return e;
    if (v == 0) out.push_back(c);
    c = c == g_.MaxCluster() ? 2 : c + 1;
  }
  if (out.size() < count) {
    out.clear();
    return FsError::kDiskFull;
  }
  // Clusters 5, 6 and 9 become 5 to 6, 6 to 9 and 9 to the end mark. The old chain is joined on
  // afterwards.
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t next = i + 1 < out.size() ? out[i + 1] : g_.EndOfChainMark();
    if (FsError e = Set(out[i], next); e != FsError::kOk) return e;
  }
  if (linkFrom != 0) {
    if (FsError e = Set(linkFrom, out.front()); e != FsError::kOk) return e;
  }
  hint_ = out.back() == g_.MaxCluster() ? 2 : out.back() + 1;
  return FsError::kOk;
}

FsError FatTable::FreeChain(uint32_t first) {
  std::vector<uint32_t> chain;
  // Collected in full before anything is cleared: setting an entry to 0 destroys the link to the
  // next one, and a damaged chain is reported with the table untouched.
  if (FsError e = Chain(first, chain); e != FsError::kOk) return e;
  for (uint32_t c : chain) {
    if (FsError e = Set(c, 0); e != FsError::kOk) return e;
  }
  return FsError::kOk;
}

FsError FatTable::CutAfter(uint32_t cluster) {
  uint32_t next = 0;
  // The link is read before the end mark overwrites it; otherwise the rest of the chain could not
  // be found.
  if (FsError e = Next(cluster, next); e != FsError::kOk) return e;
  if (FsError e = Set(cluster, g_.EndOfChainMark()); e != FsError::kOk) return e;
  return next != 0 ? FreeChain(next) : FsError::kOk;
}

FsError FatTable::CountFree(uint32_t& free) {
  if (!freeCount_) {
    uint32_t n = 0;
    for (uint32_t c = 2; c <= g_.MaxCluster(); ++c) {
      uint32_t v = 0;
      if (FsError e = Get(c, v); e != FsError::kOk) return e;
      if (v == 0) ++n;
    }
    freeCount_ = n;
  }
  free = *freeCount_;
  return FsError::kOk;
}

// A failed write does not stop the loop, so the remaining sectors and copies are still attempted.
// Dirty marks are cleared either way, so after an error the caller has to reload the table instead
// of flushing again.
FsError FatTable::Flush() {
  FsError result = FsError::kOk;
  for (auto& [index, s] : cache_) {
    if (!s.dirty) continue;
    for (uint32_t copy = 0; copy < g_.fatCount; ++copy) {
      if (!device_.WriteSectors(g_.FatLba(copy) + index, 1, s.data.data())) {
        result = FsError::kIoError;
      }
    }
    s.dirty = false;
  }
  dirtyCount_ = 0;
  return result;
}

}  // namespace plat::fs
