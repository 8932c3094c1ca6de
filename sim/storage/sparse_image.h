// A unit's logical sectors in a sparse image file: created with ftruncate,
// so a 64 GiB unit takes no disk space until it is written, and reached with
// pread/pwrite at the byte offset, without a cache of our own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class SparseImage {
 public:
  // Opens `path`, creating it when missing, and grows it to `sizeBytes` when
  // it is shorter (a longer file keeps its size and contents). Null with
  // *error when the file cannot be opened or sized.
  static std::unique_ptr<SparseImage> Open(const std::string& path, uint64_t sizeBytes,
                                           std::string* error);
  ~SparseImage();
  SparseImage(const SparseImage&) = delete;
  SparseImage& operator=(const SparseImage&) = delete;

  const std::string& Path() const { return path_; }
  uint64_t SizeBytes() const { return size_; }
  // Whole transfers inside SizeBytes(); false on an error or a short transfer.
  bool Read(uint64_t offset, void* buffer, size_t length) const;
  bool Write(uint64_t offset, const void* buffer, size_t length);
  bool Sync();

 private:
  SparseImage(int fd, std::string path, uint64_t size);
  int fd_;
  std::string path_;
  uint64_t size_;
};

// Creates `path` and every missing folder above it; false with *error.
bool MakeFolders(const std::string& path, std::string* error);

}  // namespace sim
