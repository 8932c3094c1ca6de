// Whole-sector transfers of the FAT builder and the content copier. Each call
// answers the device command status of the slot device: 0 done, 1 no
// handle, a positive Windows error, or a negative SCSI status or sense key.
#pragma once

#include <cstdint>

#include "platform/fs/sector_device.h"

namespace trellon {

constexpr uint32_t kSectorBytes = 512;

class SectorIo {
 public:
  virtual ~SectorIo() = default;
  virtual int Read(uint32_t lba, uint32_t count, uint8_t* buffer) = 0;
  virtual int Write(uint32_t lba, uint32_t count, const uint8_t* buffer) = 0;
};

// Sectors of a platform sector device (an image file, memory): a failed
// transfer answers ERROR_IO_DEVICE.
class SectorDeviceIo : public SectorIo {
 public:
  explicit SectorDeviceIo(plat::fs::SectorDevice& device) : device_(device) {}
  int Read(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t lba, uint32_t count, const uint8_t* buffer) override;

 private:
  plat::fs::SectorDevice& device_;
};

}  // namespace trellon
