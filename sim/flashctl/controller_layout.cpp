#include "sim/flashctl/controller_layout.h"

#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace ctl = trellon::controller;

Layout Layout::FromProfile(const FlashProfile& p) {
  Layout l;
  l.zones = p.zones;
  l.blocksPerZone = p.blocksPerZone;
  for (int i = 0; i < 2; ++i) {
    l.dataBlocks[i] = p.dataBlocks[i];
    l.reserveBound[i] = p.reserveBound[i];
  }
  return l;
}

bool IsBanked(const FlashProfile& p) {
  return p.layoutCode == 0xAD || p.layoutCode == 0xDD;
}

uint32_t ChipSizeMB(uint8_t code) {
  switch (code) {
    case 0x6B:
    case 0xE3:
    case 0xE5:
      return 4;
    case 0xE6:
      return 8;
    case 0x73:
      return 16;
    case 0x75:
      return 32;
    case 0x66:
    case 0x76:
    case 0x9E:
      return 64;
    case 0x01:
    case 0x79:
    case 0xA1:
    case 0xC1:
    case 0xF1:
      return 128;
    case 0x71:
    case 0xCA:
    case 0xDA:
      return 256;
    case 0x29:
    case 0xCC:
    case 0xDC:
      return 512;
    case 0xB3:
    case 0xC3:
    case 0xD3:
      return 1024;
    case 0xB5:
    case 0xC5:
    case 0xD5:
      return 2048;
    case 0xB7:
    case 0xD7:
      return 4096;
    default:
      return 0;
  }
}

uint32_t LogicalSectors(const FlashProfile& p, const Layout& l) {
  if (!p.rdValid) {
    uint32_t mb = ChipSizeMB(p.readId[0]);
    bool old = p.modelWord == ctl::W01 || p.modelWord == ctl::W02 || p.modelWord == ctl::W03 ||
               p.modelWord == ctl::W04;
    uint32_t kbPerMb = (old && mb <= 32) ? 1000 : 992;
    return mb * kbPerMb * 2 * p.chipCount;
  }
  if (p.sw2) {
    if (IsBanked(p)) {
      uint32_t blocks = l.dataBlocks[0] + (p.chipCount == 2 ? l.dataBlocks[1] : 0);
      return blocks * p.sectorsPerBlock;
    }
    return uint32_t{l.dataBlocks[0]} * p.chipCount * p.sectorsPerBlock;
  }
  return uint32_t{l.zones} * l.blocksPerZone * p.sectorsPerBlock;
}

uint16_t DataBlocksForBound(const FlashProfile& p, int bank, uint16_t bound) {
  uint32_t factoryData = p.dataBlocks[bank];
  uint32_t total =
      p.reserveBound[bank] + factoryData + SpareBlocks(factoryData, p.physBlocksPerZone);
  if (bound >= total) return 0;
  uint32_t room = total - bound;
  // The largest count whose blocks and spares fit in the room.
  uint32_t lo = 0, hi = room;
  while (lo < hi) {
    uint32_t mid = (lo + hi + 1) / 2;
    if (mid + SpareBlocks(mid, p.physBlocksPerZone) <= room) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<uint16_t>(lo > 0xFFFF ? 0xFFFF : lo);
}

namespace {

// A unit over `sectors` logical sectors of the flash from sector `first`.
LunPlan Disk(uint8_t typeByte, uint32_t first, uint32_t sectors) {
  LunPlan plan;
  plan.typeByte = typeByte;
  plan.config.type = LunType::kDisk;
  plan.config.sectorCount = sectors;
  plan.config.imageName = kLogicalImage;
  plan.config.imageOffset = uint64_t{first} * 512;
  return plan;
}

}  // namespace

std::vector<LunPlan> PlanLuns(uint8_t mode, uint32_t logical, uint32_t hidden, uint32_t boundary) {
  uint32_t total = hidden < logical ? logical - hidden : 0;
  // A boundary that leaves no room on either side splits 2048 sectors off the end.
  uint32_t split =
      (boundary > 0 && boundary < total) ? boundary : (total > 2048 ? total - 2048 : 0);
  std::vector<LunPlan> luns;
  switch (mode) {
    case 8:
      luns.push_back(Disk(10, 0, total));
      break;
    case 4: {
      uint32_t publicSectors = total > kFloppySectors ? total - kFloppySectors : 0;
      luns.push_back(Disk(6, 0, publicSectors));
      LunPlan floppy = Disk(7, publicSectors, kFloppySectors);
      floppy.config.type = LunType::kFloppy;
      luns.push_back(floppy);
      break;
    }
    case 7:
    case 12:
    case 26:
      // The first unit holds the privacy area behind the boundary, the second
      // the public area below it: what the host wrote there through the
      // single unit before the split is their content after it.
      luns.push_back(Disk(6, split, total - split));
      luns.push_back(Disk(10, 0, split));
      break;
    case 14:
    case 21: {
      // The CD-ROM unit holds the sectors below the boundary, in 2048-byte blocks.
      LunPlan cd = Disk(11, 0, split / 4);
      cd.config.type = LunType::kCdRom;
      cd.config.sectorSize = 2048;
      cd.config.writeProtected = true;
      luns.push_back(cd);
      luns.push_back(Disk(6, split, total - split));
      break;
    }
    default:
      luns.push_back(Disk(6, 0, total));
      break;
  }
  return luns;
}

}  // namespace sim::flashctl
