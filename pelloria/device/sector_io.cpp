#include "pelloria/device/sector_io.h"

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/scsi_pass_through.h"

namespace pelloria {
namespace {

int fail(uint32_t error) {
  plat::SetLastError(error);
  return 0;
}

// The byte count of a transfer, or 0 when it does not fit 32 bits.
uint32_t transferBytes(uint32_t count, uint32_t sectorSize) {
  uint64_t bytes = uint64_t{count} * sectorSize;
  return bytes > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(bytes);
}

// The volume's length in bytes; false with the last error set when it has
// none to tell (no medium, a device that is gone).
bool volumeBytes(plat::HANDLE volume, uint64_t* size) {
  int64_t length = 0;
  uint32_t returned = 0;
  if (plat::DeviceIoControl(volume, plat::kIoctlDiskGetLengthInfo, nullptr, 0, &length,
                            sizeof length, &returned)) {
    *size = length > 0 ? static_cast<uint64_t>(length) : 0;
    return true;
  }
  return plat::GetLastError() == plat::kErrorInvalidFunction && plat::GetFileSizeEx(volume, size);
}

// False (last error set) when `count` sectors from `first` reach past the
// end of the volume.
bool inside(plat::HANDLE volume, uint64_t first, uint32_t count, uint32_t sectorSize) {
  uint64_t size = 0;
  if (!volumeBytes(volume, &size)) return false;
  if ((first + count) * sectorSize > size) {
    plat::SetLastError(plat::kErrorSectorNotFound);
    return false;
  }
  return true;
}

}  // namespace

int SeekSector(plat::HANDLE volume, uint32_t sector, uint32_t sectorSize) {
  int64_t offset = static_cast<int64_t>(uint64_t{sector} * sectorSize);
  return plat::SetFilePointerEx(volume, offset, nullptr, plat::kFileBegin) ? 1 : 0;
}

int ReadSequential(plat::HANDLE volume, uint32_t count, uint32_t sectorSize, void* buffer) {
  uint32_t bytes = transferBytes(count, sectorSize);
  if (!bytes) return fail(plat::kErrorInvalidParameter);
  uint32_t done = 0;
  if (!plat::ReadFile(volume, buffer, bytes, &done)) return 0;
  // A read that stops at the end of the volume is short: that is a failure.
  if (done != bytes) return fail(plat::kErrorSectorNotFound);
  return 1;
}

int WriteSequential(plat::HANDLE volume, uint32_t count, uint32_t sectorSize, const void* buffer) {
  uint32_t bytes = transferBytes(count, sectorSize);
  if (!bytes) return fail(plat::kErrorInvalidParameter);
  uint32_t done = 0;
  if (!plat::WriteFile(volume, buffer, bytes, &done)) return 0;
  if (done != bytes) return fail(plat::kErrorWriteFault);
  return 1;
}

int ReadSectors(plat::HANDLE volume, uint32_t first, uint32_t count, uint32_t sectorSize,
                void* buffer) {
  if (!inside(volume, first, count, sectorSize)) return 0;
  if (!SeekSector(volume, first, sectorSize)) return 0;
  return ReadSequential(volume, count, sectorSize, buffer);
}

int WriteSectors(plat::HANDLE volume, uint32_t first, uint32_t count, uint32_t sectorSize,
                 const void* buffer) {
  if (!inside(volume, first, count, sectorSize)) return 0;
  if (!SeekSector(volume, first, sectorSize)) return 0;
  return WriteSequential(volume, count, sectorSize, buffer);
}

uint32_t GetScanStartSector(plat::HANDLE volume) {
  uint8_t sector[512];
  ReadSectors(volume, 0, 1, sizeof sector, sector);
  return 0;
}

uint64_t VolumeSectors(plat::HANDLE volume, uint32_t sectorSize) {
  uint64_t size = 0;
  if (!sectorSize || !volumeBytes(volume, &size)) return 0;
  return size / sectorSize;
}

bool IsMediumGone(uint32_t error) {
  switch (error) {
    case plat::kErrorNotReady:
    case plat::kErrorNoMediaInDrive:
    case plat::kErrorMediaChanged:
    case plat::kErrorDeviceNotConnected:
    case plat::kErrorInvalidHandle:
      return true;
    default:
      return false;
  }
}

}  // namespace pelloria
