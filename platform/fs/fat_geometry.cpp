/*
 * Turns boot sector bytes into a checked volume layout and finds where on the drive the volume
 * starts. LocateVolume tries sector 0 as a boot sector, then takes that same sector as a partition
 * table if it has the signature. ParseBootSector fills a local geometry and hands it out only when
 * all checks pass, so a failure leaves the caller's copy alone. Positions in the result are
 * relative to volumeStart, which only LocateVolume sets.
 */
#include "platform/fs/fat_geometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs/byte_order.h"

namespace plat::fs {

uint32_t FatGeometry::EndOfChainMark() const {
  switch (type) {
    case FatType::kFat12:
      return 0xFFF;
    case FatType::kFat16:
      return 0xFFFF;
    case FatType::kFat32:
      return 0x0FFFFFFF;
  }
  return 0;
}

// Chains may end in other values than EndOfChainMark, so an end is recognised by this lower bound.
uint32_t FatGeometry::EndOfChainMin() const {
  switch (type) {
    case FatType::kFat12:
      return 0xFF8;
    case FatType::kFat16:
      return 0xFFF8;
    case FatType::kFat32:
      return 0x0FFFFFF8;
  }
  return 0;
}

// Needs at least 512 bytes at b. kNotFat means the fields do not describe a FAT volume; kCorrupt
// means they do, but point outside the drive or the data area.
FsError ParseBootSector(const uint8_t* b, uint32_t deviceSectorSize, uint64_t availableSectors,
                        FatGeometry& out) {
  FatGeometry g;
  if (b[510] != 0x55 || b[511] != 0xAA) return FsError::kNotFat;
  if (b[0] != 0xEB && b[0] != 0xE9) return FsError::kNotFat;
  g.bytesPerSector = Le16(b + 11);
  g.sectorsPerCluster = b[13];
  g.reservedSectors = Le16(b + 14);
  g.fatCount = b[16];
  g.rootEntryCount = Le16(b + 17);
  // The 32-bit count is used only when the 16-bit one is zero.
  g.totalSectors = Le16(b + 19) != 0 ? Le16(b + 19) : Le32(b + 32);
  g.media = b[21];
  uint32_t fat16Size = Le16(b + 22);
  g.fatSectors = fat16Size != 0 ? fat16Size : Le32(b + 36);

  const uint32_t bps = g.bytesPerSector;
  if (bps != deviceSectorSize || (bps != 512 && bps != 1024 && bps != 2048 && bps != 4096)) {
    return FsError::kNotFat;
  }
  const uint32_t spc = g.sectorsPerCluster;
  if (spc == 0 || (spc & (spc - 1)) != 0) return FsError::kNotFat;
  if (g.reservedSectors == 0 || g.fatCount == 0 || g.fatSectors == 0 || g.totalSectors == 0) {
    return FsError::kNotFat;
  }
  // Rounds up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512 bytes.
  g.rootDirSectors = (g.rootEntryCount * 32 + bps - 1) / bps;
  // Summed in 64 bits, since a damaged FAT size times the FAT count could overflow 32.
  uint64_t meta =
      uint64_t{g.reservedSectors} + uint64_t{g.fatCount} * g.fatSectors + g.rootDirSectors;
  if (meta >= g.totalSectors) return FsError::kNotFat;
  if (g.totalSectors > availableSectors) return FsError::kCorrupt;  // larger than its drive
  g.firstDataSector = static_cast<uint32_t>(meta);
  // Sectors left over after the last whole cluster are not used.
  g.clusterCount = (g.totalSectors - g.firstDataSector) / spc;
  if (g.clusterCount == 0) return FsError::kNotFat;
  // The FAT type follows from the cluster count alone.
  if (g.clusterCount < 4085) {
    g.type = FatType::kFat12;
  } else if (g.clusterCount < 65525) {
    g.type = FatType::kFat16;
  } else {
    g.type = FatType::kFat32;
  }
  uint64_t fatBits = uint64_t{g.fatSectors} * bps * 8;
  uint64_t entryBits = g.type == FatType::kFat12 ? 12 : g.type == FatType::kFat16 ? 16 : 32;
  uint64_t entries = fatBits / entryBits;
  if (entries < 3) return FsError::kNotFat;
  // Clusters without a FAT entry are cut off, after the type has been chosen from the full count.
  // A one-sector FAT16 table has 256 entries, the first two reserved, so at most 254 clusters
  // remain.
  if (entries - 2 < g.clusterCount) g.clusterCount = static_cast<uint32_t>(entries - 2);

  const uint8_t* ext = b + 36;
  if (g.type == FatType::kFat32) {
    if (g.rootEntryCount != 0 || fat16Size != 0) return FsError::kNotFat;
    g.rootCluster = Le32(b + 44);
    // Must follow the cut above, because IsDataCluster relies on the final cluster count.
    if (!g.IsDataCluster(g.rootCluster)) return FsError::kCorrupt;
    uint32_t fsInfo = Le16(b + 48);
    // A sector number outside the reserved area is treated as absent, not as an error.
    g.fsInfoSector = (fsInfo != 0 && fsInfo != 0xFFFF && fsInfo < g.reservedSectors) ? fsInfo : 0;
    // The FAT32 fields push the extended record from offset 36 to 64.
    ext = b + 64;
  } else if (g.rootEntryCount == 0) {
    return FsError::kNotFat;
  }
  // Extended boot record: drive number, reserved, signature, serial, label, type.
  if (ext[2] == 0x29 || ext[2] == 0x28) {
    g.hasSerial = true;
    g.serial = Le32(ext + 3);
  }
  if (ext[2] == 0x29) {
    std::memcpy(g.bootLabel.data(), ext + 7, 11);
    static const char kNoName[] = "NO NAME    ";
    g.hasBootLabel = std::memcmp(g.bootLabel.data(), kNoName, 11) != 0;
  }
  out = g;
  return FsError::kOk;
}

FsError LocateVolume(SectorDevice& device, FatGeometry& out) {
  const uint32_t ss = device.SectorSize();
  const uint64_t count = device.SectorCount();
  // The 512-byte minimum also keeps the fixed offsets up to 511 inside the sector buffers.
  if (ss < 512 || count == 0) return FsError::kNotReady;
  std::vector<uint8_t> sector(ss);
  if (!device.ReadSectors(0, 1, sector.data())) return FsError::kIoError;
  FsError direct = ParseBootSector(sector.data(), ss, count, out);
  if (direct == FsError::kOk) {
    out.volumeStart = 0;
    return FsError::kOk;
  }
  if (sector[510] != 0x55 || sector[511] != 0xAA) return direct;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = sector.data() + 446 + 16 * i;
    uint8_t type = e[4];
    uint32_t start = Le32(e + 8), size = Le32(e + 12);
    if (type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || type == 0xEE) continue;
    if (start == 0 || size == 0 || start >= count) continue;
    // A partition is cut at the end of the drive: one starting at 2048 with size 10000 on an
    // 8192-sector drive has 6144 available.
    uint64_t available = std::min<uint64_t>(size, count - start);
    std::vector<uint8_t> boot(ss);
    if (!device.ReadSectors(start, 1, boot.data())) return FsError::kIoError;
    FsError e2 = ParseBootSector(boot.data(), ss, available, out);
    if (e2 == FsError::kOk) out.volumeStart = start;
    // The first entry not skipped decides, even when its boot sector is bad; later ones are not
    // tried.
    return e2;
  }
  return direct;
}

}  // namespace plat::fs
