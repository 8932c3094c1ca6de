// CSlotDevice's erase job: sample the flash, and wipe and preformat a drive
// whose flash has too many bad blocks; the erase of all zones.
#include <cstring>
#include <initializer_list>

#include "platform/base/clock.h"
#include "platform/base/trace.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

constexpr int kSamples = 100;
// With 79 bad samples the flash is left alone; from 80 on it is erased. The limit stays the same
// when the flash yields fewer than 100 samples.
constexpr int kBadLimit = 80;

}  // namespace

// Multiplies the flash count by a factor that depends on the cell type. For a base of 2 and type 5
// the result is 16, or 8 when the three page bytes match. Unlisted types keep the base.
int CSlotDevice::GetFlashUnitCount() {
  const int base = ident.flashId.flashCount;
  const int n = CellType();
  const bool sw2 = ident.rdPage[16] == 0x53 && ident.rdPage[17] == 0x57 && ident.rdPage[18] == 2;
  auto in = [n](std::initializer_list<int> set) {
    for (int s : set) {
      if (s == n) return true;
    }
    return false;
  };
  if (sw2) {
    if (in({2, 5, 12, 13})) return base * 4;
    if (in({6, 7, 8, 9, 10, 11})) return base * 2;
    return base;
  }
  if (in({1, 3, 9})) return base * 2;
  if (in({4, 7, 10, 11, 12})) return base * 4;
  if (in({5, 8, 13})) return base * 8;
  return base;
}

void CSlotDevice::EraseAllZones() {
  const uint32_t zones = uint32_t{ident.flashId.zones} * ident.rdPage[35];
  const uint32_t P = ident.rdPage[6] | ident.rdPage[7] << 8;
  // The zone number is sent as one byte, so the loop stops at 256; zone 256 would address zone 0
  // again.
  for (uint32_t z = 0; z < zones && z < 256; ++z) {
    plat::Trace("%c: Erase zone %u\r\n", Letter(), z);
    for (uint32_t b = 0; b < P; ++b) {
      // The result is not used, so one block that fails to erase doesn't stop the rest.
      EraseBlock(Letter(), static_cast<uint8_t>(z), static_cast<uint16_t>(b), 0);
      if ((b + 1) % 256 == 0) plat::Trace("%c: Erase zone %u, block %u\r\n", Letter(), z, b + 1);
    }
    plat::Trace("%c: Erase zone %u returned\r\n", Letter(), z);
  }
}

// Stops at the first failure: -4 when the ID page cannot be read, -8 when a zone cannot be erased.
int CSlotDevice::EraseAllBlocks() {
  plat::Trace("Erase blocks\r\n");
  uint8_t page[528] = {};
  if (ReadFlashIdPage(Letter(), page) != 0) return -4;
  m_EraseZoneCount = page[496];
  for (uint32_t z = 0; z < m_EraseZoneCount; ++z) {
    if (EraseZone(Letter(), static_cast<uint8_t>(z), 0x11) != 0) return -8;
  }
  return 0;
}

void CSlotDevice::EraseBlocksIfNeeded() {
  plat::Trace("Erase blocks\r\n");
  if (GetDeviceInfo(0, 1) != 0) return;
  const uint8_t maker = ident.flashId.maker;
  if (maker != 0x98 && maker != 0xAD) {
    plat::Trace("No need erase blocks\r\n");
    return;
  }
  const int32_t P = ident.rdPage[6] | ident.rdPage[7] << 8;
  int sampled = 0, bad = 0;
  uint8_t page[528];
  // Sampling runs backwards from the last block of the last zone. With 100 or more blocks per
  // zone, all samples come from that zone.
  for (int32_t z = ident.flashId.zones * GetFlashUnitCount() - 1; z >= 0 && sampled < kSamples;
       --z) {
    for (int32_t b = P - 1; b >= 0 && sampled < kSamples; --b) {
      // A read that delivers nothing leaves byte 517 at 0, which counts as bad.
      std::memset(page, 0, sizeof page);
      ReadPhysicalPage(Letter(), static_cast<uint8_t>(z), static_cast<uint16_t>(b), 0, 0x80, false,
                       page);
      if (page[517] != 0xFF) ++bad;
      ++sampled;
    }
  }
  if (bad < kBadLimit) {
    plat::Trace("Not so much bad blocks, no need erase blocks\r\n");
    return;
  }
  EraseAllZones();
  plat::Sleep(1400);
  SlotStatusTable& station = g_SlotStatusTable();
  // When the station flag is already set, the preformat request, the volume lock and m_ErasedFlag
  // are skipped, though the flash has been erased.
  if (station.stationPreformat) return;
  station.erasePreformat = 1;
  LockVolumeForPreformat();
  m_ErasedFlag = 1;
}

}  // namespace trellon
