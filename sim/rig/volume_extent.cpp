/*
 * Works out from a medium's first sector where its volume lies and which partition entries to
 * report. Without the 55 AA signature the whole medium becomes one unrecognized entry, and a boot
 * sector makes it one recognized entry. Otherwise the table slots are checked in order and the
 * first valid one sets the extent.
 */
#include "sim/rig/volume_extent.h"

#include <cstring>

namespace sim {
namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// A partition table sector carries 55 AA as well, so the jump opcode and plausible BPB fields tell
// the two apart. The cluster size must be a power of two: 8 & 7 is 0 and passes, 6 & 5 is 4 and
// fails.
bool isBootSector(const uint8_t* s, uint32_t sectorSize) {
  if (s[0] != 0xEB && s[0] != 0xE9) return false;
  uint16_t bytes = le16(s + 11);
  uint8_t perCluster = s[13];
  return bytes == sectorSize && perCluster != 0 && (perCluster & (perCluster - 1)) == 0 &&
         le16(s + 14) != 0 && s[16] >= 1 && s[16] <= 2;
}

// The partition type a boot sector's file system would carry.
uint8_t typeOfBootSector(const uint8_t* s) {
  if (std::memcmp(s + 82, "FAT32", 5) == 0) return 0x0C;
  if (std::memcmp(s + 54, "FAT16", 5) == 0) return 0x06;
  if (std::memcmp(s + 54, "FAT12", 5) == 0) return 0x01;
  return 0x06;
}

bool recognized(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return true;
    default:
      return false;
  }
}

}  // namespace

VolumeExtent ExamineMedium(const uint8_t* s, uint32_t sectorSize, uint64_t total) {
  VolumeExtent x;
  x.sectorCount = total;
  uint64_t bytes = total * sectorSize;
  bool signature = s[510] == 0x55 && s[511] == 0xAA;
  auto whole = [&](uint8_t type, bool known) {
    plat::dev::PartitionEntry e;
    e.length = bytes;
    e.partitionNumber = 1;
    e.partitionType = type;
    e.recognized = known;
    x.layout.partitions = {e};
  };
  if (!signature) {
    whole(0, false);
    return x;
  }
  if (isBootSector(s, sectorSize)) {
    whole(typeOfBootSector(s), true);
    return x;
  }
  plat::dev::PartitionEntry entries[4];
  bool any = false;
  uint32_t number = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = s + 446 + 16 * i;
    uint8_t status = p[0];
    uint8_t type = p[4];
    uint64_t start = le32(p + 8);
    uint64_t count = le32(p + 12);
    // Both values come from 32-bit fields, so their 64-bit sum cannot overflow.
    if ((status != 0x00 && status != 0x80) || type == 0 || start == 0 || count == 0 ||
        start + count > total) {
      continue;
    }
    // An entry stays in its table slot, but numbers count valid slots only: with slots 0 and 2
    // valid they get numbers 1 and 2, and slot 1 stays default.
    plat::dev::PartitionEntry& e = entries[i];
    e.startingOffset = start * sectorSize;
    e.length = count * sectorSize;
    e.hiddenSectors = static_cast<uint32_t>(start);
    e.partitionNumber = ++number;
    e.partitionType = type;
    e.bootIndicator = status == 0x80;
    e.recognized = recognized(type);
    if (!any) {
      x.firstSector = start;
      x.sectorCount = count;
    }
    any = true;
  }
  if (!any) {
    whole(0, false);
    return x;
  }
  x.layout.signature = le32(s + 440);
  x.layout.partitions.assign(entries, entries + 4);
  return x;
}

}  // namespace sim
