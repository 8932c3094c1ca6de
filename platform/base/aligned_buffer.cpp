/*
 * Hands out zeroed, page-aligned memory and wraps it in a buffer with a single owner. The
 * constructor and Reset share one allocation path, where a counter can force failures; a move
 * empties its source, so no block is freed twice.
 */
#include "platform/base/aligned_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace plat {
namespace {
std::atomic<int> g_failures{0};
}

void FailNextAllocations(int count) {
  g_failures.store(count);
}

void* AllocateAligned(size_t size) {
  int f = g_failures.load();
  while (f > 0) {
    // A failed exchange reloads f, so threads allocating at once use up each forced failure
    // exactly once.
    if (g_failures.compare_exchange_weak(f, f - 1)) return nullptr;
  }
  if (size == 0) size = 1;
  // aligned_alloc wants a multiple of the alignment: 5000 bytes become 8192, while size 0 was
  // raised to 1 and becomes 4096.
  size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
  void* p = std::aligned_alloc(kPageSize, rounded);
  if (p) std::memset(p, 0, rounded);
  return p;
}

void FreeAligned(void* p) {
  std::free(p);
}

AlignedBuffer::AlignedBuffer(size_t size) {
  Reset(size);
}
AlignedBuffer::~AlignedBuffer() {
  Free();
}

AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool AlignedBuffer::Reset(size_t size) {
  // The old block goes first, so its contents are lost even when the new allocation fails.
  Free();
  data_ = static_cast<uint8_t*>(AllocateAligned(size));
  size_ = data_ ? size : 0;
  return data_ != nullptr;
}

void AlignedBuffer::Free() {
  FreeAligned(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace plat
