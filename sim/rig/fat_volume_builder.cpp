/*
 * Plans the geometry of a FAT volume and then writes its metadata through a caller's write
 * function, with offsets counted from the volume's start. PlanFatVolume tries cluster sizes with
 * fit and fitSmall until the cluster count is legal for the entry width, because the count is what
 * decides between FAT12, FAT16 and FAT32. BuildFatVolume calls it before the first write, so a
 * refused choice leaves the target untouched. A write that fails halfway stops the rest and leaves
 * what was written so far.
 */
#include "sim/rig/fat_volume_builder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs/byte_order.h"

namespace sim {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kRootEntries = 512;
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

using plat::fs::PutLe16;
using plat::fs::PutLe32;

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// FAT sectors for `clusters` clusters of `bits`-bit entries.
uint32_t fatSectorsFor(uint64_t clusters, int bits) {
  // Two reserved entries come before the first cluster. For 4084 clusters, 12-bit entries take
  // (4086 * 3 + 1) / 2 = 6129 bytes, or 12 sectors; 16-bit ones take 8172 bytes, or 16 sectors.
  uint64_t bytes = bits == 12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * (bits / 8);
  return static_cast<uint32_t>((bytes + kSector - 1) / kSector);
}

// Fills in clusters and FAT size for a fixed cluster size and entry width.
bool fit(uint64_t sectors, int bits, uint32_t perCluster, FatVolumeLayout* l) {
  l->fatBits = bits;
  l->sectorsPerCluster = perCluster;
  l->reservedSectors = bits == 32 ? 32 : 1;
  // 512 entries of 32 bytes make 32 sectors; a FAT32 root folder lives in an ordinary cluster
  // instead.
  l->rootSectors = bits == 32 ? 0 : kRootEntries * 32 / kSector;
  uint64_t fixed = uint64_t{l->reservedSectors} + l->rootSectors;
  uint32_t fat = 1;
  for (int i = 0; i < 64; ++i) {
    // At least one cluster must remain after the fixed areas, which also keeps the subtraction
    // below from wrapping.
    if (sectors <= fixed + 2ull * fat + perCluster) return false;
    uint64_t clusters = (sectors - fixed - 2ull * fat) / perCluster;
    uint32_t need = fatSectorsFor(clusters, bits);
    // The FAT only grows from round to round and may end a little larger than needed. Asking for
    // an exact match could swing between two sizes without end.
    if (need <= fat) {
      l->fatSectors = fat;
      l->clusters = static_cast<uint32_t>(std::min<uint64_t>(clusters, 0x0FFFFFF5u));
      return true;
    }
    fat = need;
  }
  return false;
}

bool clusterCountFits(const FatVolumeLayout& l) {
  if (l.fatBits == 12) return l.clusters >= 1 && l.clusters <= kMaxFat12Clusters;
  if (l.fatBits == 16) return l.clusters > kMaxFat12Clusters && l.clusters <= kMaxFat16Clusters;
  return l.clusters > kMaxFat16Clusters;
}

// FAT12/16 with `perCluster`: the width follows the cluster count.
bool fitSmall(uint64_t sectors, uint32_t perCluster, FatVolumeLayout* l) {
  // The 16-bit layout is tried first, and a small count moves on to 12 bits. Smaller FATs leave
  // more clusters, so a size near the limit can suit neither: 4145 sectors with one-sector
  // clusters give 4078 clusters at 16 bits but 4086 at 12. That is refused, and PlanFatVolume goes
  // on to the next cluster size when it is free to choose.
  if (!fit(sectors, 16, perCluster, l)) return false;
  if (l->clusters <= kMaxFat12Clusters) {
    FatVolumeLayout twelve;
    if (fit(sectors, 12, perCluster, &twelve) && clusterCountFits(twelve)) {
      *l = twelve;
      return true;
    }
  }
  return clusterCountFits(*l);
}

uint32_t defaultFat32Cluster(uint64_t sectors) {
  uint64_t bytes = sectors * kSector;
  if (bytes <= (260ull << 20)) return 1;
  if (bytes <= (8ull << 30)) return 8;
  if (bytes <= (16ull << 30)) return 16;
  if (bytes <= (32ull << 30)) return 32;
  return 64;
}

}  // namespace

bool PlanFatVolume(uint64_t sectors, const FatVolumeChoice& choice, FatVolumeLayout* layout,
                   std::string* error) {
  if (sectors > 0xFFFFFFFFull) return fail(error, "the volume is too large for FAT");
  uint32_t chosen = choice.clusterBytes / kSector;
  // Zero skips the check and asks for the default. 1536 bytes is a multiple of 512 but gives 3
  // sectors, and 3 & 2 is not zero, so it is refused.
  if (choice.clusterBytes != 0 &&
      (choice.clusterBytes % kSector != 0 || chosen > 128 || (chosen & (chosen - 1)) != 0)) {
    return fail(error, "the allocation unit must be 512 bytes to 64 KB, a power of two");
  }
  // The layout is worked out in a local, so *layout changes only on success.
  FatVolumeLayout l;
  if (choice.fat32) {
    uint32_t perCluster = chosen ? chosen : defaultFat32Cluster(sectors);
    // The default shrinks until the volume holds enough clusters for FAT32.
    while (!(fit(sectors, 32, perCluster, &l) && clusterCountFits(l))) {
      // A cluster size the caller asked for is not altered; it fails at the first misfit.
      if (chosen || perCluster == 1) return fail(error, "the volume is too small for FAT32");
      perCluster /= 2;
    }
  } else if (chosen) {
    if (!fitSmall(sectors, chosen, &l)) {
      return fail(error, "the allocation unit does not suit a FAT volume of this size");
    }
  } else {
    // The smallest cluster that keeps the count within FAT16's.
    uint32_t perCluster = 1;
    // Each doubling about halves the count. 131072 sectors give too many clusters at 1 sector each
    // and 65263 at 2, which FAT16 can hold.
    while (!fitSmall(sectors, perCluster, &l)) {
      if (perCluster == 128) return fail(error, "the volume is too large for FAT; choose FAT32");
      perCluster *= 2;
    }
  }
  *layout = l;
  return true;
}

bool BuildFatVolume(const VolumeWriter& write, uint64_t sectors, const FatVolumeChoice& choice,
                    std::string* error) {
  FatVolumeLayout l;
  if (!PlanFatVolume(sectors, choice, &l, error)) return false;
  bool fat32 = l.fatBits == 32;
  std::string name = choice.label.substr(0, 11);
  name.resize(11, ' ');

  std::vector<uint8_t> boot(kSector, 0);
  uint8_t* b = boot.data();
  b[0] = 0xEB;
  b[1] = fat32 ? 0x58 : 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSWIN4.1", 8);
  PutLe16(b + 11, kSector);
  b[13] = static_cast<uint8_t>(l.sectorsPerCluster);
  PutLe16(b + 14, l.reservedSectors);
  b[16] = 2;
  PutLe16(b + 17, fat32 ? 0 : kRootEntries);
  // The sector count goes into the 16-bit field when it fits there, otherwise into the 32-bit one;
  // the unused field stays zero.
  if (!fat32 && sectors < 0x10000) {
    PutLe16(b + 19, static_cast<uint32_t>(sectors));
  } else {
    PutLe32(b + 32, static_cast<uint32_t>(sectors));
  }
  b[21] = 0xF8;
  if (!fat32) PutLe16(b + 22, l.fatSectors);
  PutLe16(b + 24, 63);
  PutLe16(b + 26, 255);
  PutLe32(b + 28, choice.hiddenSectors);
  // The extended block: at 36 for FAT12/16, at 64 after FAT32's fields.
  uint8_t* ext = b + (fat32 ? 64 : 36);
  if (fat32) {
    PutLe32(b + 36, l.fatSectors);
    PutLe32(b + 44, 2);  // the root folder's cluster
    PutLe16(b + 48, 1);  // FSInfo sector
    PutLe16(b + 50, 6);  // backup boot sector
  }
  ext[0] = 0x80;
  ext[2] = 0x29;
  PutLe32(ext + 3, choice.volumeId);
  // Without a label the boot sector says "NO NAME", and the root folder gets no label entry
  // further down.
  std::memcpy(ext + 7, choice.label.empty() ? "NO NAME    " : name.c_str(), 11);
  std::memcpy(ext + 18, fat32 ? "FAT32   " : l.fatBits == 12 ? "FAT12   " : "FAT16   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;

  // Reserved area, both FATs and the root folder, cleared.
  uint64_t rootStart = uint64_t{l.reservedSectors} + 2ull * l.fatSectors;
  // The root folder directly follows the FATs in either form: a fixed area for FAT12/16, the first
  // data cluster for FAT32. Data clusters beyond it keep their old contents.
  uint64_t clearEnd = (rootStart + (fat32 ? l.sectorsPerCluster : l.rootSectors)) * kSector;
  std::vector<uint8_t> zeros(kSector * 64, 0);
  bool ok = true;
  for (uint64_t p = 0; ok && p < clearEnd; p += zeros.size()) {
    ok =
        write(p, zeros.data(), static_cast<size_t>(std::min<uint64_t>(zeros.size(), clearEnd - p)));
  }
  ok = ok && write(0, boot.data(), kSector);
  if (fat32) {
    std::vector<uint8_t> info(kSector, 0);
    PutLe32(info.data(), 0x41615252);
    PutLe32(info.data() + 484, 0x61417272);
    PutLe32(info.data() + 488, l.clusters - 1);
    PutLe32(info.data() + 492, 3);
    PutLe32(info.data() + 508, 0xAA550000);
    ok = ok && write(kSector, info.data(), kSector) && write(6 * kSector, boot.data(), kSector) &&
         write(7 * kSector, info.data(), kSector);
  }
  uint8_t entries[12] = {};
  size_t entryBytes = 0;
  // The first two entries are reserved and fill 3, 4 or 8 bytes by width; FAT32 adds the end mark
  // of the root folder's chain.
  if (l.fatBits == 12) {
    entries[0] = 0xF8;
    entries[1] = entries[2] = 0xFF;
    entryBytes = 3;
  } else if (l.fatBits == 16) {
    PutLe16(entries, 0xFFF8);
    PutLe16(entries + 2, 0xFFFF);
    entryBytes = 4;
  } else {
    PutLe32(entries, 0x0FFFFFF8);
    PutLe32(entries + 4, 0x0FFFFFFF);
    PutLe32(entries + 8, 0x0FFFFFFF);  // the root folder's one cluster
    entryBytes = 12;
  }
  for (uint32_t f = 0; ok && f < 2; ++f) {
    ok = write((uint64_t{l.reservedSectors} + uint64_t{l.fatSectors} * f) * kSector, entries,
               entryBytes);
  }
  if (ok && !choice.label.empty()) {
    uint8_t entry[32] = {};
    std::memcpy(entry, name.data(), 11);
    entry[11] = 0x08;  // volume label
    ok = write(rootStart * kSector, entry, sizeof entry);
  }
  if (!ok) return fail(error, "the new file system could not be written");
  return true;
}

}  // namespace sim
