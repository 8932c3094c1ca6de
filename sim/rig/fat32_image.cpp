/*
 * Lays down the on-disk structures of a partitioned FAT32 card through SparseImage writes.
 * FormatFat32 first settles cluster size and FAT size by arithmetic alone, then prepares the boot
 * and information sectors in memory and writes them over a freshly cleared metadata area.
 * WritePartitionTable writes sector 0 independently, so a caller has to give both the same first
 * and count.
 */
#include "sim/rig/fat32_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs/byte_order.h"

namespace sim {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kReserved = 32;
constexpr uint32_t kMinClusters = 65525;

using plat::fs::PutLe16;
using plat::fs::PutLe32;

bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Cylinder-head-sector address of an LBA on a 255-head, 63-sector geometry,
// or the "beyond CHS" marker.
void chs(uint8_t* p, uint64_t lba) {
  // LBA 2048 gives cylinder 0, head 32 and sector 33, since 32 * 63 = 2016 and sectors count from
  // 1.
  uint64_t c = lba / (255 * 63);
  // The cylinder has ten bits, so the marker starts at LBA 1024 * 16065 = 16450560.
  if (c > 1023) {
    p[0] = 0xFE;
    p[1] = 0xFF;
    p[2] = 0xFF;
    return;
  }
  uint64_t h = (lba / 63) % 255;
  uint64_t s = lba % 63 + 1;
  p[0] = static_cast<uint8_t>(h);
  // The sector needs six bits; the top two carry bits 8 and 9 of the cylinder.
  p[1] = static_cast<uint8_t>(s | ((c >> 2) & 0xC0));
  p[2] = static_cast<uint8_t>(c);
}

}  // namespace

bool FormatFat32(SparseImage& image, uint64_t first, uint64_t count, const std::string& label,
                 uint32_t volumeId, std::string* error) {
  if (count > 0xFFFFFFFFull || (first + count) * kSector > image.SizeBytes()) {
    return fail(error, "the FAT32 volume does not fit the image");
  }
  uint32_t total = static_cast<uint32_t>(count);
  uint32_t perCluster = total <= (8ull << 30) / kSector    ? 8
                        : total <= (16ull << 30) / kSector ? 16
                        : total <= (32ull << 30) / kSector ? 32
                                                           : 64;
  uint32_t fat = 0, clusters = 0;
  // The FAT size depends on the cluster count and the count on the FAT size, so the inner loop
  // grows the FAT until it covers the clusters left over. The outer loop halves the cluster while
  // there are too few. For 131072 sectors it goes from 8 sectors per cluster (16348 clusters) down
  // to 1, ending with a FAT of 1024 sectors and 128992 clusters.
  for (;;) {
    fat = 1;
    for (int i = 0; i < 64; ++i) {
      if (total <= kReserved + 2 * fat) break;
      clusters = (total - kReserved - 2 * fat) / perCluster;
      // Four bytes per entry, rounded up to sectors; the two extra entries are the reserved ones
      // before cluster 2.
      uint32_t need = ((clusters + 2) * 4 + kSector - 1) / kSector;
      if (need <= fat) break;
      fat = need;
    }
    if (clusters >= kMinClusters + 16 || perCluster == 1) break;
    perCluster /= 2;
  }
  if (clusters < kMinClusters + 16) return fail(error, "the volume is too small for FAT32");

  std::vector<uint8_t> boot(kSector, 0);
  uint8_t* b = boot.data();
  b[0] = 0xEB;
  b[1] = 0x58;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSWIN4.1", 8);
  PutLe16(b + 11, kSector);
  b[13] = static_cast<uint8_t>(perCluster);
  PutLe16(b + 14, kReserved);
  b[16] = 2;
  b[21] = 0xF8;
  PutLe16(b + 24, 63);
  PutLe16(b + 26, 255);
  PutLe32(b + 28, static_cast<uint32_t>(first));
  PutLe32(b + 32, total);
  PutLe32(b + 36, fat);
  PutLe32(b + 44, 2);  // root folder cluster
  PutLe16(b + 48, 1);  // FSInfo sector
  PutLe16(b + 50, 6);  // backup boot sector
  b[64] = 0x80;
  b[66] = 0x29;
  PutLe32(b + 67, volumeId);
  std::string name = label.substr(0, 11);
  name.resize(11, ' ');
  std::memcpy(b + 71, name.data(), 11);
  std::memcpy(b + 82, "FAT32   ", 8);
  b[510] = 0x55;
  b[511] = 0xAA;

  std::vector<uint8_t> info(kSector, 0);
  PutLe32(info.data(), 0x41615252);
  PutLe32(info.data() + 484, 0x61417272);
  // The root folder already occupies cluster 2, so one cluster fewer is free and the search for a
  // free one starts at 3.
  PutLe32(info.data() + 488, clusters - 1);
  PutLe32(info.data() + 492, 3);
  PutLe32(info.data() + 508, 0xAA550000);

  uint64_t at = first * kSector;
  std::vector<uint8_t> zeros(kSector * 64, 0);
  bool ok = true;
  // Reserved area, then both FATs and the root folder's cluster, cleared.
  uint64_t clearEnd = (first + kReserved + 2ull * fat + perCluster) * kSector;
  for (uint64_t p = at; ok && p < clearEnd; p += zeros.size()) {
    ok = image.Write(p, zeros.data(), std::min<uint64_t>(zeros.size(), clearEnd - p));
  }
  // These sectors lie inside the area just cleared, so they must be written after it. Sectors 6
  // and 7 repeat 0 and 1 as the backup that the boot sector points to.
  ok = ok && image.Write(at, boot.data(), kSector) &&
       image.Write(at + kSector, info.data(), kSector) &&
       image.Write(at + 6 * kSector, boot.data(), kSector) &&
       image.Write(at + 7 * kSector, info.data(), kSector);
  uint8_t entries[12];
  PutLe32(entries, 0x0FFFFFF8);
  PutLe32(entries + 4, 0x0FFFFFFF);
  PutLe32(entries + 8, 0x0FFFFFFF);  // the root folder's one cluster
  for (int f = 0; ok && f < 2; ++f) {
    ok = image.Write(at + (kReserved + uint64_t{fat} * f) * kSector, entries, sizeof entries);
  }
  // The volume label as the root folder's first entry.
  uint8_t entry[32] = {};
  std::memcpy(entry, name.data(), 11);
  entry[11] = 0x08;
  ok = ok &&
       (label.empty() || image.Write(at + (kReserved + 2ull * fat) * kSector, entry, sizeof entry));
  if (!ok) return fail(error, "cannot write the FAT32 volume to " + image.Path());
  return true;
}

bool WritePartitionTable(SparseImage& image, uint64_t first, uint64_t count, uint8_t type,
                         uint32_t diskSignature, std::string* error) {
  if (first + count > image.SizeBytes() / kSector || first + count > 0xFFFFFFFFull) {
    return fail(error, "the partition does not fit the image");
  }
  std::vector<uint8_t> mbr(kSector, 0);
  PutLe32(mbr.data() + 440, diskSignature);
  uint8_t* e = mbr.data() + 446;
  chs(e + 1, first);
  e[4] = type;
  // The end address is inclusive, hence the minus one.
  chs(e + 5, first + count - 1);
  PutLe32(e + 8, static_cast<uint32_t>(first));
  PutLe32(e + 12, static_cast<uint32_t>(count));
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  if (!image.Write(0, mbr.data(), kSector)) {
    return fail(error, "cannot write the partition table to " + image.Path());
  }
  return true;
}

}  // namespace sim
