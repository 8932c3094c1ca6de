/*
 * Keeps a volume's whole FAT, and the FAT12/16 root region, in memory so that clusters are looked
 * up, taken and freed without device access. Load checks the boot sector and reads the first FAT
 * copy; Get and Set work on that buffer, and Flush writes it to each copy along with the root and
 * the FAT32 free counters. Until Flush, changes exist only here. Set and FindFree share
 * lowestFree_, below which no data cluster is free.
 */
#include "trellon/format/fat_image.h"

#include <cstring>

namespace trellon {
namespace {

constexpr uint32_t kChunkSectors = 64;

uint32_t Get16(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8;
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | Get16(p + 2) << 16;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int ReadRun(SectorIo& io, uint32_t lba, uint32_t sectors, uint8_t* out) {
  for (uint32_t done = 0; done < sectors;) {
    uint32_t n = sectors - done < kChunkSectors ? sectors - done : kChunkSectors;
    int status = io.Read(lba + done, n, out + done * kSectorBytes);
    if (status != 0) return status;
    done += n;
  }
  return 0;
}

int WriteRun(SectorIo& io, uint32_t lba, uint32_t sectors, const uint8_t* data) {
  for (uint32_t done = 0; done < sectors;) {
    uint32_t n = sectors - done < kChunkSectors ? sectors - done : kChunkSectors;
    int status = io.Write(lba + done, n, data + done * kSectorBytes);
    if (status != 0) return status;
    done += n;
  }
  return 0;
}

}  // namespace

// The old contents go first and the fields are set only after all reads succeed, so a failed load
// leaves no volume loaded.
int FatImage::Load(SectorIo& io, uint32_t volumeStart) {
  Unload();
  uint8_t boot[kSectorBytes];
  int status = io.Read(volumeStart, 1, boot);
  if (status != 0) return status;
  uint8_t bits = 0;
  if (std::memcmp(boot + 54, "FAT12   ", 8) == 0) {
    bits = 12;
  } else if (std::memcmp(boot + 54, "FAT16   ", 8) == 0) {
    bits = 16;
  } else if (std::memcmp(boot + 82, "FAT32   ", 8) == 0) {
    bits = 32;
  }
  uint32_t spc = boot[13];
  uint32_t reserved = Get16(boot + 14);
  uint32_t fatCount = boot[16];
  uint32_t rootEntries = Get16(boot + 17);
  uint32_t total = Get16(boot + 19) != 0 ? Get16(boot + 19) : Get32(boot + 32);
  uint32_t fatSectors = Get16(boot + 22) != 0 ? Get16(boot + 22) : Get32(boot + 36);
  // Rounded up to whole sectors: 512 entries of 32 bytes fill 32 sectors.
  uint32_t rootSectors = bits == 32 ? 0 : (rootEntries * 32 + kSectorBytes - 1) / kSectorBytes;
  // Values from the medium are checked before anything divides by them or
  // sizes a buffer with them.
  if (bits == 0 || Get16(boot + 11) != kSectorBytes || spc == 0 || (spc & (spc - 1)) != 0 ||
      reserved == 0 || fatCount == 0 || fatCount > 2 || fatSectors == 0 ||
      fatSectors > (1u << 22)) {
    return kFatImageUnknownType;
  }
  // Summed in 64 bits so that large values from the medium cannot wrap past the test below.
  uint64_t meta = uint64_t{reserved} + uint64_t{fatCount} * fatSectors + rootSectors;
  if (meta >= total) return kFatImageUnknownType;
  uint32_t clusters = static_cast<uint32_t>((total - meta) / spc);
  uint64_t entriesInFat = uint64_t{fatSectors} * kSectorBytes * 8 / bits;
  if (entriesInFat < 2) return kFatImageUnknownType;
  // Clusters are numbered from 2, so n clusters need n + 2 entries. Nine FAT12 sectors hold 3072
  // entries and allow 3070 clusters; the cap keeps Get and Set inside the buffer.
  if (clusters + 2ull > entriesInFat) clusters = static_cast<uint32_t>(entriesInFat - 2);
  if (clusters == 0) return kFatImageUnknownType;

  fat_.assign(uint64_t{fatSectors} * kSectorBytes, 0);
  status = ReadRun(io, volumeStart + reserved, fatSectors, fat_.data());
  if (status == 0 && rootSectors != 0) {
    root_.assign(uint64_t{rootSectors} * kSectorBytes, 0);
    status = ReadRun(io, volumeStart + reserved + fatCount * fatSectors, rootSectors, root_.data());
  }
  if (status != 0) {
    Unload();
    return status;
  }
  fatBits_ = bits;
  volumeStart_ = volumeStart;
  reserved_ = reserved;
  fatSectors_ = fatSectors;
  fatCount_ = fatCount;
  rootSectors_ = rootSectors;
  spc_ = spc;
  clusterCount_ = clusters;
  rootCluster_ = bits == 32 ? Get32(boot + 44) : 0;
  fsInfoSector_ = bits == 32 ? Get16(boot + 48) : 0;
  lowestFree_ = 2;
  return 0;
}

int FatImage::Flush(SectorIo& io) {
  if (!loaded()) return 0;
  for (uint32_t copy = 0; copy < fatCount_; ++copy) {
    int status =
        WriteRun(io, volumeStart_ + reserved_ + copy * fatSectors_, fatSectors_, fat_.data());
    if (status != 0) return status;
  }
  if (rootSectors_ != 0) {
    int status = WriteRun(io, RootLba(), rootSectors_, root_.data());
    if (status != 0) return status;
  }
  // The sector number comes from the medium, so it must lie in the reserved area and carry both
  // signatures before it is rewritten.
  if (fatBits_ == 32 && fsInfoSector_ != 0 && fsInfoSector_ < reserved_) {
    uint8_t info[kSectorBytes];
    int status = io.Read(volumeStart_ + fsInfoSector_, 1, info);
    if (status != 0) return status;
    if (std::memcmp(info, "RRaA", 4) == 0 && std::memcmp(info + 484, "rrAa", 4) == 0) {
      Put32(info + 488, CountFree());
      uint32_t next = FindFree();
      // 0xFFFFFFFF tells readers that no next free cluster is known.
      Put32(info + 492, next == 0 ? 0xFFFFFFFFu : next);
      status = io.Write(volumeStart_ + fsInfoSector_, 1, info);
      if (status != 0) return status;
    }
  }
  return 0;
}

void FatImage::Unload() {
  fatBits_ = 0;
  fat_.clear();
  root_.clear();
  clusterCount_ = 0;
}

// `c` is not range-checked; callers keep it at or below clusterCount_ + 1.
uint32_t FatImage::Get(uint32_t c) const {
  switch (fatBits_) {
    case 12: {
      // FAT12 packs two entries into three bytes: cluster 2 takes the low 12 bits at byte 3,
      // cluster 3 the high 12 bits at byte 4, and they share byte 4.
      uint32_t at = c + c / 2;
      uint32_t word = fat_[at] | uint32_t{fat_[at + 1]} << 8;
      return (c & 1) ? word >> 4 : word & 0xFFF;
    }
    case 16:
      return Get16(&fat_[c * 2]);
    case 32:
      return Get32(&fat_[c * 4]) & 0x0FFFFFFF;
    default:
      return 0;
  }
}

void FatImage::Set(uint32_t c, uint32_t value) {
  switch (fatBits_) {
    case 12: {
      uint32_t at = c + c / 2;
      uint32_t word = fat_[at] | uint32_t{fat_[at + 1]} << 8;
      // Keeps the neighbour's four bits: storing 0xABC for an odd cluster over 0x0005 gives
      // 0xABC5.
      word = (c & 1) ? (word & 0x000F) | (value & 0xFFF) << 4 : (word & 0xF000) | (value & 0xFFF);
      fat_[at] = static_cast<uint8_t>(word);
      fat_[at + 1] = static_cast<uint8_t>(word >> 8);
      break;
    }
    case 16:
      fat_[c * 2] = static_cast<uint8_t>(value);
      fat_[c * 2 + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 32: {
      uint32_t old = Get32(&fat_[c * 4]);
      // The top four bits of a FAT32 entry are reserved and must survive a change.
      Put32(&fat_[c * 4], (old & 0xF0000000u) | (value & 0x0FFFFFFF));
      break;
    }
    default:
      return;
  }
  // Freeing below the hint pulls it back, or FindFree would miss this cluster.
  if (value == 0 && c < lowestFree_) lowestFree_ = c;
}

uint32_t FatImage::EndOfChain() const {
  return fatBits_ == 12 ? 0xFFF : fatBits_ == 16 ? 0xFFFF : 0x0FFFFFFF;
}

bool FatImage::IsEndOfChain(uint32_t value) const {
  // The limit takes in the reserved values and the bad-cluster mark (0xFF7 in FAT12), so a chain
  // walk stops there too.
  return value >= (fatBits_ == 12 ? 0xFF0u : fatBits_ == 16 ? 0xFFF0u : 0x0FFFFFF0u);
}

// Does not take the cluster: until the caller sets its entry, the next call returns the same one.
// 0 means the volume is full.
uint32_t FatImage::FindFree() const {
  for (uint32_t c = lowestFree_ < 2 ? 2 : lowestFree_; c <= clusterCount_ + 1; ++c) {
    if (Get(c) == 0) {
      lowestFree_ = c;
      return c;
    }
  }
  // Past the last cluster, so further calls fail at once until Set frees one.
  lowestFree_ = clusterCount_ + 2;
  return 0;
}

uint32_t FatImage::CountFree() const {
  uint32_t n = 0;
  for (uint32_t c = 2; c <= clusterCount_ + 1; ++c) n += Get(c) == 0;
  return n;
}

void FatImage::ReleaseTaken() {
  for (uint32_t c = 2; c <= clusterCount_ + 1; ++c) {
    // 1 is not a valid link in a chain, so it can mark clusters as taken; those entries become
    // free again.
    if (Get(c) == 1) Set(c, 0);
  }
}

void FatImage::FreeChain(uint32_t first) {
  uint32_t c = first;
  for (uint32_t guard = 0; IsDataCluster(c) && guard <= clusterCount_; ++guard) {
    // The link is read before Set clears it. In a chain that loops, the walk meets an entry it has
    // already freed, reads 0 and stops.
    uint32_t next = Get(c);
    Set(c, 0);
    if (next == 0 || IsEndOfChain(next)) break;
    c = next;
  }
}

}  // namespace trellon
