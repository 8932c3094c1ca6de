/*
 * Presents a raw image file as a card: a volume turns reads and writes into pread and pwrite on
 * one descriptor, and a device backend offers it at a single drive letter. InstallImageCard opens
 * the file, wraps the volume in the backend and registers that. Each open of the letter hands out
 * the same volume object, so all users share one descriptor, closed when the last owner lets go.
 */
#include "bench/pelloria/image_file_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/win_types.h"

namespace pelloria::bench {
namespace {

// Owns the descriptor from construction on. Transfers carry their own offsets, so there is no file
// position to keep.
class ImageVolume : public plat::dev::Volume {
 public:
  ImageVolume(int fd, uint64_t bytes) : fd_(fd), bytes_(bytes) {}
  ~ImageVolume() override { ::close(fd_); }

  plat::dev::ScsiReply PassThrough(const plat::dev::ScsiCommand& c) override {
    plat::dev::ScsiReply r;
    auto* out = static_cast<uint8_t*>(c.buffer);
    if (c.cdb[0] == 0x12 && out) {
      // The INQUIRY reply: 0x80 marks the medium removable, and 31 counts the bytes after the
      // fifth, 36 - 5. The text fills bytes 8 to 35 as vendor (8), product (16) and revision (4),
      // padded with spaces.
      uint8_t inq[36] = {0, 0x80, 0, 0, 31};
      std::memcpy(inq + 8, "BENCH   IMAGE CARD      0100", 28);
      std::memcpy(out, inq, std::min<uint32_t>(c.length, 36));
    } else if (c.cdb[0] == 0x25 && out) {
      // READ CAPACITY reports the last sector's number, not the count, high byte first: 1 GiB has
      // 2097152 sectors, so 2097151 goes out as 00 1F FF FF. The closing 0, 0, 2, 0 is the sector
      // size, 512.
      uint32_t last = static_cast<uint32_t>(bytes_ / 512 - 1);
      uint8_t cap[8] = {
          uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last), 0, 0, 2, 0};
      std::memcpy(out, cap, std::min<uint32_t>(c.length, 8));
    }
    // A command without a branch above also reports its full length, and its buffer stays as it
    // was.
    r.transferred = c.length;
    return r;
  }
  uint64_t SizeBytes() override { return bytes_; }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
              uint32_t* error) override {
    // Direct I/O needs an aligned buffer: bounce through one, as the real
    // backend's volume does.
    plat::AlignedBuffer bounce;
    void* p = buffer;
    if (reinterpret_cast<uintptr_t>(buffer) % 512 != 0) {
      if (!bounce.Reset(length)) return (*error = plat::kErrorReadFault, false);
      p = bounce.data();
    }
    ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
    *done = n > 0 ? static_cast<uint32_t>(n) : 0;
    // A short read fails too, though `done` then holds the bytes that arrived. The caller's
    // unaligned buffer is filled only after a full read.
    if (n != static_cast<ssize_t>(length)) return (*error = plat::kErrorReadFault, false);
    if (p != buffer) std::memcpy(buffer, p, length);
    return true;
  }
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t* error) override {
    plat::AlignedBuffer bounce;
    if (reinterpret_cast<uintptr_t>(buffer) % 512 != 0) {
      if (!bounce.Reset(length)) return (*error = plat::kErrorWriteFault, false);
      // The data must be in the bounce before the transfer; from here on `buffer` names the
      // aligned copy.
      std::memcpy(bounce.data(), buffer, length);
      buffer = bounce.data();
    }
    ssize_t n = ::pwrite(fd_, buffer, length, static_cast<off_t>(offset));
    *done = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (n != static_cast<ssize_t>(length)) return (*error = plat::kErrorWriteFault, false);
    return true;
  }
  uint32_t Flush() override { return ::fsync(fd_) == 0 ? 0u : uint32_t{plat::kErrorWriteFault}; }
  uint32_t Lock() override { return 0; }
  uint32_t Dismount() override { return 0; }
  uint32_t Unlock() override { return 0; }
  bool QueryStorage(plat::dev::StorageProperties& out, uint32_t*) override {
    out.vendorId = "BENCH";
    out.productId = "IMAGE CARD";
    return true;
  }
  bool GetDriveLayout(plat::dev::DriveLayout& out, uint32_t*) override {
    out.partitions.clear();
    return true;
  }

 private:
  int fd_;
  uint64_t bytes_;
};

class OneCard : public plat::dev::DeviceBackend {
 public:
  OneCard(char letter, std::shared_ptr<plat::dev::Volume> v) : letter_(letter), v_(std::move(v)) {}
  std::string Name() const override { return "sim bench"; }
  bool IsSimulated() const override { return true; }
  // One bit per letter, A lowest: E gives 1 << 4, or 0x10.
  uint32_t LogicalDrives() override { return 1u << (letter_ - 'A'); }
  uint32_t DriveType(char) override { return plat::dev::kDriveRemovable; }
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t, uint32_t,
                                                uint32_t* error) override {
    if (letter != letter_) return (*error = plat::kErrorFileNotFound, nullptr);
    return v_;
  }
  bool ResolveDriveRoot(char, plat::fs::DriveRoot&) override { return false; }
  std::shared_ptr<const plat::topo::UsbWorld> Topology() override { return nullptr; }
  int AddNoticeListener(plat::dev::NoticeListener) override { return 0; }
  void RemoveNoticeListener(int) override {}

 private:
  char letter_;
  std::shared_ptr<plat::dev::Volume> v_;
};

}  // namespace

std::shared_ptr<plat::dev::Volume> OpenImageVolume(const std::string& path, uint64_t bytes,
                                                   bool* direct) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0644);
  *direct = fd >= 0;
  // Where O_DIRECT is refused, a second, buffered open is tried; `direct` keeps the result of the
  // first.
  if (fd < 0) fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  // The blocks are allocated up front, so no run pays for growing the file.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
      ::posix_fallocate(fd, 0, static_cast<off_t>(bytes)) != 0) {
    // No ImageVolume owns the descriptor yet, so it is closed here.
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_shared<ImageVolume>(fd, bytes);
}

std::shared_ptr<plat::dev::DeviceBackend> SingleCardBackend(char letter,
                                                            std::shared_ptr<plat::dev::Volume> v) {
  return std::make_shared<OneCard>(letter, std::move(v));
}

bool InstallImageCard(const std::string& path, uint64_t bytes, bool* direct) {
  auto volume = OpenImageVolume(path, bytes, direct);
  if (!volume) {
    std::fprintf(stderr, "cannot create %s\n", path.c_str());
    return false;
  }
  plat::dev::SetBackend(SingleCardBackend('E', volume));
  return true;
}

}  // namespace pelloria::bench
