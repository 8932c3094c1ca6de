/*
 * Turns the platform device's success flag into SectorIo's status: true becomes 0, false the
 * positive ERROR_IO_DEVICE, without a retry.
 */
#include "trellon/format/sector_io.h"

#include "platform/base/win_types.h"

namespace trellon {

int SectorDeviceIo::Read(uint32_t lba, uint32_t count, uint8_t* buffer) {
  return device_.ReadSectors(lba, count, buffer) ? 0 : static_cast<int>(plat::kErrorIoDevice);
}

int SectorDeviceIo::Write(uint32_t lba, uint32_t count, const uint8_t* buffer) {
  return device_.WriteSectors(lba, count, buffer) ? 0 : static_cast<int>(plat::kErrorIoDevice);
}

}  // namespace trellon
