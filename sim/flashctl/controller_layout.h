// The controller's current flash layout (what its RD page states), the
// logical size that follows from it, and the logical units a mode and an
// information block give the drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/flashctl/flash_profile.h"
#include "sim/storage/device_emulation.h"

namespace sim::flashctl {

// The parts of the layout that preformat and the information block's
// bounds change; the rest stays as the profile has it.
struct Layout {
  uint8_t zones = 0;
  uint16_t blocksPerZone = 0;
  uint16_t dataBlocks[2] = {};
  uint16_t reserveBound[2] = {};

  static Layout FromProfile(const FlashProfile& p);
  bool operator==(const Layout&) const = default;
};

bool IsBanked(const FlashProfile& p);

// Logical sectors of the flash, computed as the station computes its
// expected size: from the RD layout, or without an RD page from the chip
// size of the device code (992 KB per MB, 1000 for W01-W04 parts up to
// 32 MB) times two times the chip count.
uint32_t LogicalSectors(const FlashProfile& p, const Layout& layout);
// Chip size in MB by flash device code; 0 for a code the controller does not know.
uint32_t ChipSizeMB(uint8_t deviceCode);

// SW2 layout: a new reserve bound for a bank keeps the bank's blocks
// (reserve + data + their spares) and gives the data blocks that remain.
uint16_t DataBlocksForBound(const FlashProfile& p, int bank, uint16_t bound);

// One logical unit of the drive with its type byte on the system page
// (6 public flash disk, 7 flash-backed floppy, 10 secure flash disk,
// 11 CD-ROM).
struct LunPlan {
  uint8_t typeByte = 6;
  LunConfig config;
};

// The image of the flash's logical sectors. The units of every mode are
// windows into it, and the hidden area is its last sectors, so a split or a
// hidden size shows what the host wrote there before it took effect.
inline constexpr const char* kLogicalImage = "public.img";

// The units for a mode, the logical size, the hidden sectors and the
// partition boundary (both in sectors).
std::vector<LunPlan> PlanLuns(uint8_t mode, uint32_t logicalSectors, uint32_t hidden,
                              uint32_t boundary);

inline constexpr uint32_t kFloppySectors = 2880;

}  // namespace sim::flashctl
