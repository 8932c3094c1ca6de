#include "pelloria/pages/recovery/fat_geometry.h"

#include "platform/fs/byte_order.h"
namespace pelloria {
namespace {

using plat::fs::Le16;
using plat::fs::Le32;

constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;

}  // namespace

std::optional<FatGeometry> ParseFatBootSector(const uint8_t* s, uint32_t cardSectors) {
  if (s[0] != 0xEB || s[2] != 0x90 || Le16(s + 11) != 512) return std::nullopt;
  FatGeometry g;
  g.sectorsPerCluster = s[13];
  g.reservedSectors = Le16(s + 14);
  g.fatCount = s[16];
  g.rootEntries = Le16(s + 17);
  g.sectorsPerFat = Le16(s + 22);
  g.totalSectors = Le16(s + 19) ? Le16(s + 19) : Le32(s + 32);
  uint32_t spc = g.sectorsPerCluster;
  // A cluster of no sectors, or of a size no FAT has, would make every
  // cluster address meaningless; a volume without a FAT (FAT32 keeps its
  // size elsewhere) or without a root folder is no FAT12/16 volume.
  if (spc == 0 || (spc & (spc - 1)) != 0 || g.reservedSectors == 0 || g.fatCount == 0 ||
      g.rootEntries < 16 || g.sectorsPerFat == 0) {
    return std::nullopt;
  }
  g.rootStart = g.reservedSectors + g.fatCount * g.sectorsPerFat;
  g.rootSectors = g.rootEntries / 16;
  g.dataStart = g.rootStart + g.rootSectors;
  if (g.totalSectors <= g.dataStart || g.dataStart >= cardSectors) return std::nullopt;
  uint32_t clusters = (g.totalSectors - g.dataStart) / spc;
  if (clusters == 0 || clusters > kMaxFat16Clusters) return std::nullopt;
  g.fat12 = clusters <= kMaxFat12Clusters;
  // Clusters the FAT has no entry for, or that lie past the card, hold
  // nothing that can be found.
  uint64_t fatBytes = uint64_t{g.sectorsPerFat} * 512;
  uint64_t entries = g.fat12 ? fatBytes * 2 / 3 : fatBytes / 2;
  uint64_t maxCluster = clusters + 1;
  if (entries < 3) return std::nullopt;
  if (maxCluster > entries - 1) maxCluster = entries - 1;
  uint64_t onCard = (cardSectors - g.dataStart) / spc + 1;
  if (maxCluster > onCard) maxCluster = onCard;
  if (maxCluster < 2) return std::nullopt;
  g.maxCluster = static_cast<uint32_t>(maxCluster);
  return g;
}

uint32_t FatBytesNeeded(const FatGeometry& g) {
  return g.fat12 ? (g.maxCluster + 1) * 3 / 2 + 2 : (g.maxCluster + 1) * 2;
}

uint32_t FatTable::Entry(uint32_t cluster) const {
  if (g_.fat12) {
    size_t at = cluster + cluster / 2;
    if (at + 1 >= bytes_.size()) return 0;
    uint32_t v = Le16(bytes_.data() + at);
    return cluster & 1 ? v >> 4 : v & 0xFFF;
  }
  size_t at = size_t{cluster} * 2;
  if (at + 1 >= bytes_.size()) return 0;
  return Le16(bytes_.data() + at);
}

}  // namespace pelloria
