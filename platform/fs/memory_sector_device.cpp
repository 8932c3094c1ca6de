/*
 * Keeps a drive's sectors in one byte vector and serves whole-sector transfers by copying. Every
 * access to the bytes, the failure sets and the change counter takes the same mutex, while the
 * sizes are fixed at construction and read without it.
 */
#include "platform/fs/memory_sector_device.h"

#include <cstring>

namespace plat::fs {

MemorySectorDevice::MemorySectorDevice(uint64_t sectorCount, uint32_t sectorSize)
    : sectorSize_(sectorSize),
      sectorCount_(sectorCount),
      data_(static_cast<size_t>(sectorCount * sectorSize)) {}

// sectorCount_ is declared before data_, so the size is read before the image is moved. An image
// of 1300 bytes with 512-byte sectors gives 2 sectors and is cut to 1024 bytes.
MemorySectorDevice::MemorySectorDevice(std::vector<uint8_t> image, uint32_t sectorSize)
    : sectorSize_(sectorSize), sectorCount_(image.size() / sectorSize), data_(std::move(image)) {
  data_.resize(static_cast<size_t>(sectorCount_ * sectorSize_));
}

bool MemorySectorDevice::Touches(const std::set<uint64_t>& bad, uint64_t lba,
                                 uint32_t count) const {
  // Finds the first bad sector at or after lba. With sector 5 bad, a transfer of 2 from 3 passes
  // and one of 3 fails.
  auto it = bad.lower_bound(lba);
  return it != bad.end() && *it < lba + count;
}

bool MemorySectorDevice::ReadSectors(uint64_t lba, uint32_t count, void* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing with the remaining sectors avoids an overflow in lba + count. A refused transfer
  // copies nothing.
  if (lba > sectorCount_ || count > sectorCount_ - lba || Touches(badReads_, lba, count)) {
    return false;
  }
  std::memcpy(buffer, data_.data() + lba * sectorSize_, size_t{count} * sectorSize_);
  return true;
}

bool MemorySectorDevice::WriteSectors(uint64_t lba, uint32_t count, const void* buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lba > sectorCount_ || count > sectorCount_ - lba || Touches(badWrites_, lba, count)) {
    return false;
  }
  std::memcpy(data_.data() + lba * sectorSize_, buffer, size_t{count} * sectorSize_);
  return true;
}

uint64_t MemorySectorDevice::ChangeCounter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changes_;
}

void MemorySectorDevice::RawWrite(uint64_t byteOffset, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A write that does not fit entirely is dropped and leaves the counter alone.
  if (byteOffset > data_.size() || size > data_.size() - byteOffset) return;
  std::memcpy(data_.data() + byteOffset, data, size);
  ++changes_;
}

void MemorySectorDevice::FailSector(uint64_t lba, bool reads, bool writes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reads) badReads_.insert(lba);
  if (writes) badWrites_.insert(lba);
}

std::vector<uint8_t> MemorySectorDevice::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

}  // namespace plat::fs
