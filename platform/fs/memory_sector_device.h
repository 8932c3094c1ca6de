// A drive held in memory, for tests: sectors start zeroed, and a test can
// write around the interface (a raw write) and fail given sectors.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "platform/fs/sector_device.h"

namespace plat::fs {

class MemorySectorDevice : public SectorDevice {
 public:
  MemorySectorDevice(uint64_t sectorCount, uint32_t sectorSize = 512);
  // Takes the bytes of an image; a trailing partial sector is dropped.
  explicit MemorySectorDevice(std::vector<uint8_t> image, uint32_t sectorSize = 512);

  uint32_t SectorSize() const override { return sectorSize_; }
  uint64_t SectorCount() const override { return sectorCount_; }
  bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) override;
  bool WriteSectors(uint64_t lba, uint32_t count, const void* buffer) override;
  uint64_t ChangeCounter() const override;

  // Writes bytes at a byte offset without going through WriteSectors, as a raw
  // device command would, and bumps the change counter.
  void RawWrite(uint64_t byteOffset, const void* data, size_t size);
  // Reads and writes touching `lba` fail from now on.
  void FailSector(uint64_t lba, bool reads, bool writes);
  std::vector<uint8_t> Bytes() const;

 private:
  bool Touches(const std::set<uint64_t>& bad, uint64_t lba, uint32_t count) const;

  mutable std::mutex mutex_;
  uint32_t sectorSize_;
  uint64_t sectorCount_;
  std::vector<uint8_t> data_;
  std::set<uint64_t> badReads_;
  std::set<uint64_t> badWrites_;
  uint64_t changes_ = 0;
};

}  // namespace plat::fs
