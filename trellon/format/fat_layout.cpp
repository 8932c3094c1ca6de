/*
 * Turns the size of an area and a few settings into a finished FAT layout by plain arithmetic,
 * without touching a device. PlanFatLayout proposes a FAT type from the area size,
 * InitialClusterSize proposes a cluster size for it, and SizeFats works out the FAT size, reserved
 * sectors and cluster count. That count then decides whether the pair stands or the sizing runs
 * again with another type or smaller clusters. The cluster preset is carried through the attempts
 * as a local copy, and the caller's layout is written only on success.
 */
#include "trellon/format/fat_layout.h"

namespace trellon {
namespace {

constexpr uint32_t kFat32Threshold = 4194304;   // sectors (2 GiB): always FAT32
constexpr uint32_t kFat12Threshold = 32680;     // sectors below this: FAT12
constexpr uint32_t kFat32DataAlign = 8192;      // FAT32 data area: multiples of 4 MiB
constexpr uint32_t kFat32BootAreaSectors = 12;  // boot area and its backup

// Stops at 128, so 3 gives 4 but 200 gives 128; zero gives 1.
uint32_t PowerOfTwoAtLeast(uint32_t value) {
  uint32_t p = 1;
  while (p < value && p < 128) p <<= 1;
  return p;
}

// Applies the cluster-size preset: a non-zero preset raises the value, a
// zero one takes it, so a later volume of the slot gets at least this size.
uint32_t ApplyPreset(uint32_t spc, uint8_t& preset) {
  if (preset != 0) {
    uint32_t wanted = PowerOfTwoAtLeast(preset);
    if (wanted > spc) spc = wanted;
  } else {
    // Filling in an automatic preset also affects this plan: a later call after a change of FAT
    // type finds it non-zero and treats it as a minimum.
    preset = static_cast<uint8_t>(spc > 128 ? 128 : spc);
  }
  return spc;
}

uint32_t InitialClusterSize(uint8_t bits, uint32_t volumeSize, bool usePreset, uint8_t& preset) {
  uint32_t spc;
  if (bits == 12 || bits == 16) {
    uint32_t divisor = bits == 12 ? 4085 : 65525;
    // Rounding the quotient up before taking the power of two keeps the count near the type's
    // limit: 1000000 sectors as FAT16 give 16, so 16-sector clusters.
    spc = PowerOfTwoAtLeast((volumeSize + divisor - 1) / divisor);
  } else if (volumeSize < 131072) {
    spc = 1;
  } else if (volumeSize < 262144) {
    spc = 2;
  } else if (volumeSize < 524288) {
    spc = 4;
  } else if (volumeSize < 16777216) {
    spc = 8;
  } else if (volumeSize < 33554432) {
    spc = 16;
  } else if (volumeSize < 67108864) {
    spc = 32;
  } else {
    spc = 64;
  }
  if (usePreset) spc = ApplyPreset(spc, preset);
  // Both the power of two and the preset can reach 128, so the cap has to come last.
  return spc > kMaxSectorsPerCluster ? kMaxSectorsPerCluster : spc;
}

uint32_t RoundUp(uint32_t value, uint32_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Bytes of FAT that `clusters` data clusters need (entries 0 and 1 included).
uint64_t FatBytesNeeded(uint8_t bits, uint32_t clusters) {
  uint64_t entries = uint64_t{clusters} + 2;
  // Two FAT12 entries share three bytes, and an odd count rounds up: 5 entries need 8 bytes.
  if (bits == 12) return (entries * 3 + 1) / 2;
  return entries * (bits / 8);
}

uint32_t ReservedFor(uint8_t bits, uint32_t fatSectors, uint32_t rootSectors) {
  // Pads the reserved area so that the data area starts on a multiple of 8192 sectors from the
  // volume start. With 1000-sector FATs, 8192 - 2000 leaves 6192. An exact multiple yields 8192,
  // so the result is never 0.
  if (bits == 32) return kFat32DataAlign - (2 * fatSectors) % kFat32DataAlign;
  // Makes reserved, FATs and root together a multiple of 8 sectors: 32 root sectors and two
  // 12-sector FATs give 9 - 57 % 8 = 8, and the data starts at sector 64.
  return 9 - (rootSectors + 2 * fatSectors + 1) % 8;
}

uint32_t ClustersFor(uint32_t volumeSize, uint32_t spc, uint32_t reserved, uint32_t fatSectors,
                     uint32_t rootSectors) {
  uint64_t overhead = uint64_t{reserved} + 2ull * fatSectors + rootSectors;
  // Without this test the unsigned subtraction below would wrap; the caller takes 0 clusters as no
  // room.
  if (overhead >= volumeSize) return 0;
  return static_cast<uint32_t>((volumeSize - overhead) / spc);
}

// The station's FAT sizing, then grown until the FAT covers every cluster.
void SizeFats(uint8_t bits, uint32_t volumeSize, uint32_t spc, FatLayout* layout) {
  uint32_t root = bits == 32 ? 0 : kFatRootSectors;
  uint32_t f;
  uint32_t step = 1;
  if (bits == 12) {
    uint32_t t = volumeSize / spc;
    // Sizes the FAT for the whole volume as if it were all clusters, which errs on the large side:
    // 2880 one-sector clusters give 9669 / 1024 = 9 sectors.
    f = ((t + 2) * 3 + 1023) / 1024;
  } else {
    uint32_t perSector = bits == 16 ? 256 : 128;
    uint32_t n =
        bits == 16 ? (volumeSize > root + 1 ? volumeSize - root - 1 : 0)
                   : (volumeSize > kFat32BootAreaSectors ? volumeSize - kFat32BootAreaSectors : 0);
    // This first estimate ignores the space the FATs take. Each pass below subtracts both FATs
    // from the data sectors and recomputes, until the size stops shrinking.
    f = ((n + spc - 1) / spc + perSector + 1) / perSector;
    for (int i = 0; i < 10; ++i) {
      uint32_t rest = n > 2 * f ? n - 2 * f : 0;
      uint32_t g = (rest / spc + perSector + 1) / perSector;
      if (g >= f) break;
      f = g;
    }
    step = bits == 16 ? 4 : 8;
    f = RoundUp(f == 0 ? 1 : f, step);
  }
  uint32_t reserved = ReservedFor(bits, f, root);
  uint32_t clusters = ClustersFor(volumeSize, spc, reserved, f, root);
  // Rounding and the shrinking passes don't prove coverage, so this check does. A larger FAT also
  // shifts the reserved count, which is why both values are recomputed on each step.
  while (FatBytesNeeded(bits, clusters) > uint64_t{f} * 512) {
    f += step;
    reserved = ReservedFor(bits, f, root);
    clusters = ClustersFor(volumeSize, spc, reserved, f, root);
  }
  layout->fatBits = bits;
  layout->sectorsPerCluster = spc;
  layout->fatSectors = f;
  layout->rootSectors = root;
  layout->reservedSectors = reserved;
  layout->clusterCount = clusters;
}

}  // namespace

// Cylinders round down, so a tail may lie outside the geometry: 100000 sectors give 16 heads and
// 195 cylinders, which cover 99840.
void ComputeDiskGeometry(uint32_t totalSectors, uint8_t* sectorsPerTrack, uint8_t* heads,
                         uint32_t* cylinders) {
  *sectorsPerTrack = 32;
  *heads = totalSectors <= 65536 ? 2 : 16;
  *cylinders = totalSectors / 32 / *heads;
}

bool PlanFatLayout(const FatLayoutRequest& request, FatLayout* layout) {
  FatLayout out;
  ComputeDiskGeometry(request.size, &out.sectorsPerTrack, &out.heads, &out.cylinders);
  if (request.withMbr) {
    if (request.size <= kFatMbrAreaSectors) return false;
    out.volumeStart = request.sector + kFatMbrAreaSectors;
    out.volumeSize = request.size - kFatMbrAreaSectors;
    if (request.wholeCylinder && request.size <= 524288) {
      // For a 100000-sector area the whole cylinders end at 99840, which leaves a volume of 99808
      // sectors after the MBR area.
      uint32_t whole = 32u * out.heads * out.cylinders;
      if (whole <= kFatMbrAreaSectors) return false;
      out.volumeSize = whole - kFatMbrAreaSectors;
    }
    out.partitionSectors = out.volumeSize;
  } else {
    out.volumeStart = request.sector;
    out.volumeSize = request.size;
  }
  // The type is chosen from the size of the whole area, MBR area included, while clusters are
  // computed from the volume size.
  const uint32_t size = request.size;
  uint8_t bits;
  if (size >= kFat32Threshold) {
    bits = 32;
  } else if (size < kFat12Threshold) {
    bits = 12;
  } else if ((request.fileSystem2 == 2 && request.modeInG1to5 && request.sector > 63 &&
              size > 65536) ||
             (request.fileSystem1 == 2 && request.sector == 0 && size > 65536)) {
    bits = 32;
  } else {
    bits = 16;
  }

  // The preset counts for FAT12/16 in mode group 0 and for FAT32 always.
  uint8_t preset = request.clusterPreset;
  auto usesPreset = [&](uint8_t b) { return b == 32 || request.modeInG0; };
  uint32_t spc = InitialClusterSize(bits, out.volumeSize, usesPreset(bits), preset);
  // Once FAT32 has been given up for too few clusters, FAT16 may not switch back to it; otherwise
  // the two types could alternate.
  bool leftFat32 = false;
  for (int attempt = 0; attempt < 32; ++attempt) {
    SizeFats(bits, out.volumeSize, spc, &out);
    uint32_t clusters = out.clusterCount;
    if (clusters == 0) return false;
    if (bits == 12 && clusters > kFat12MaxClusters) {
      bits = 16;
      spc = InitialClusterSize(bits, out.volumeSize, usesPreset(bits), preset);
      continue;
    }
    // A preset in force is a size the check of the volume demands later:
    // it is never halved away. Too few clusters at that size leave FAT16
    // for FAT12, and FAT32 for no layout at all.
    const bool held = request.clusterPreset != 0 && usesPreset(bits) &&
                      spc <= PowerOfTwoAtLeast(request.clusterPreset);
    if (bits == 16 && clusters < kFat16MinClusters && held) {
      bits = 12;
      spc = InitialClusterSize(bits, out.volumeSize, usesPreset(bits), preset);
      continue;
    }
    if (bits == 32 && clusters < kFat32MinClusters && held) return false;
    if (bits == 16 && clusters < kFat16MinClusters) {
      if (spc > 1) {
        spc /= 2;
      } else {
        bits = 12;
        spc = InitialClusterSize(bits, out.volumeSize, usesPreset(bits), preset);
      }
      continue;
    }
    if (bits == 16 && clusters > kFat16MaxClusters && !leftFat32) {
      // Happens just below the FAT32 threshold: 4194303 sectors without an MBR make 65527 clusters
      // of 64 sectors, three more than FAT16 may have.
      bits = 32;
      spc = InitialClusterSize(bits, out.volumeSize, true, preset);
      continue;
    }
    if (bits == 32 && clusters < kFat32MinClusters) {
      if (spc > 1) {
        // Halving roughly doubles the count. A 135000-sector volume has 63404 clusters at 2
        // sectors each, too few for FAT32, and 126808 at 1.
        spc /= 2;
      } else {
        bits = 16;
        leftFat32 = true;
        spc = InitialClusterSize(bits, out.volumeSize, usesPreset(bits), preset);
      }
      continue;
    }
    if (bits == 16 && (clusters < kFat16MinClusters || clusters > kFat16MaxClusters)) return false;
    out.floppy = bits == 12 && !request.withMbr && size == 2880;
    out.clusterPreset = preset;
    *layout = out;
    return true;
  }
  return false;
}

}  // namespace trellon
