// The slot device's sector commands behind the FAT code's sector interface:
// the builder writes through NT_readwrite_sectors on the current handle, the
// copier through READ/WRITE(10) with the slot's letter.
#pragma once

#include "trellon/device/slot_device.h"
#include "trellon/format/sector_io.h"

namespace trellon {

class HandleSectorIo : public SectorIo {
 public:
  explicit HandleSectorIo(CSlotDevice& device) : device_(device) {}
  int Read(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t lba, uint32_t count, const uint8_t* buffer) override;

 private:
  CSlotDevice& device_;
};

class ReadWrite10SectorIo : public SectorIo {
 public:
  explicit ReadWrite10SectorIo(CSlotDevice& device) : device_(device) {}
  int Read(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t lba, uint32_t count, const uint8_t* buffer) override;

 private:
  CSlotDevice& device_;
};

}  // namespace trellon
