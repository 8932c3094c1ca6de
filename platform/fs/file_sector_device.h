// Sectors of an image file (or of a block device node), optionally starting at
// a byte offset inside it, e.g. a partition of a whole-disk image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fs/sector_device.h"

namespace plat::fs {

class FileSectorDevice : public SectorDevice {
 public:
  // Opens `path`; `sectorCount` 0 means up to the end of the file. Returns null
  // when the file cannot be opened or is shorter than the offset.
  static std::unique_ptr<FileSectorDevice> Open(const std::string& path, bool writable,
                                                uint64_t byteOffset = 0, uint64_t sectorCount = 0,
                                                uint32_t sectorSize = 512);
  ~FileSectorDevice() override;
  FileSectorDevice(const FileSectorDevice&) = delete;
  FileSectorDevice& operator=(const FileSectorDevice&) = delete;

  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t SectorCount() const override { return sectorCount_; }
  bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) override;
  bool WriteSectors(uint64_t lba, uint32_t count, const void* buffer) override;

 private:
  FileSectorDevice(int fd, bool writable, uint64_t byteOffset, uint64_t sectorCount,
                   uint32_t sectorSize);

  int fd_;
  bool writable_;
  uint64_t byteOffset_;
  uint64_t sectorCount_;
  uint32_t sectorSize_;
};

}  // namespace plat::fs
