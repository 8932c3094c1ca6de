// Page-aligned, zero-filled buffers for direct I/O. A test can make the next
// allocations fail to reach the callers' out-of-memory paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

constexpr size_t kPageSize = 4096;

class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  // Allocates `size` bytes aligned to a page; ok() is false on failure.
  explicit AlignedBuffer(size_t size);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& other) noexcept;
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  bool ok() const { return data_ != nullptr; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // Reallocates to `size` zeroed bytes; false (buffer empty) on failure.
  bool Reset(size_t size);
  void Free();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Page-aligned zeroed memory, or null. Free with FreeAligned.
void* AllocateAligned(size_t size);
void FreeAligned(void* p);

// The next `count` allocations through this file fail (test hook).
void FailNextAllocations(int count);

}  // namespace plat
