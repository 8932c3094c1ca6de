// Sector reads and writes on a card's volume handle. Every transfer is
// checked in full: a call that moves fewer bytes than asked, or that would
// reach past the end of the volume, fails, and the last error says why.
#pragma once

#include <cstdint>

#include "platform/device/handle.h"

namespace pelloria {

// Positioned transfers of `count` sectors from `first`: 1 on success, 0 on
// failure.
int ReadSectors(plat::HANDLE volume, uint32_t first, uint32_t count, uint32_t sectorSize,
                void* buffer);
int WriteSectors(plat::HANDLE volume, uint32_t first, uint32_t count, uint32_t sectorSize,
                 const void* buffer);
// Moves the handle's position to `sector`; 1 on success, 0 when it failed.
int SeekSector(plat::HANDLE volume, uint32_t sector, uint32_t sectorSize);
// Transfers at the handle's current position.
int ReadSequential(plat::HANDLE volume, uint32_t count, uint32_t sectorSize, void* buffer);
int WriteSequential(plat::HANDLE volume, uint32_t count, uint32_t sectorSize, const void* buffer);
// Reads sector 0 (the result does not matter) and answers 0, the first
// sector the error scan tests.
uint32_t GetScanStartSector(plat::HANDLE volume);
// Sectors of `sectorSize` bytes that the volume holds; 0 when unknown.
uint64_t VolumeSectors(plat::HANDLE volume, uint32_t sectorSize);
// True for the errors of a card or drive that is no longer there, as
// opposed to a sector that fails.
bool IsMediumGone(uint32_t error);

}  // namespace pelloria
