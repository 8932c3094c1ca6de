/*
 * Serves fixed-size sectors from a window of an image file or block device. Open measures the
 * file, fits the window inside it and hands the descriptor to the object, which closes it on
 * destruction. Reads and writes check the range, then use positioned I/O, so no shared file offset
 * is involved.
 */
#include "platform/fs/file_sector_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <linux/fs.h>
#endif

namespace plat::fs {

namespace {

// Moves `size` bytes at `offset`, riding out interrupted and partial transfers.
template <typename Fn>
bool TransferAll(Fn fn, uint64_t offset, size_t size) {
  // `fn` gets the bytes already done, the file position and the bytes left. If 4096 bytes are
  // wanted and 1000 arrive, the next call asks for 3096 at offset + 1000.
  size_t done = 0;
  while (done < size) {
    ssize_t n = fn(done, static_cast<off_t>(offset + done), size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means no progress, such as the end of the file; failing here keeps the loop from
    // running forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<FileSectorDevice> FileSectorDevice::Open(const std::string& path, bool writable,
                                                         uint64_t byteOffset, uint64_t sectorCount,
                                                         uint32_t sectorSize) {
  if (sectorSize == 0) return nullptr;
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  uint64_t bytes = 0;
  // st_size gives the length of regular files only; a block device is asked through ioctl.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
  } else {
#ifdef BLKGETSIZE64
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
#endif
  }
  // Must come before the subtraction below, which would wrap around in unsigned arithmetic.
  if (bytes < byteOffset) {
    ::close(fd);
    return nullptr;
  }
  // Rounds down: 1000 bytes past the offset make one 512-byte sector, and the last 488 bytes stay
  // out of reach.
  uint64_t available = (bytes - byteOffset) / sectorSize;
  if (sectorCount == 0 || sectorCount > available) sectorCount = available;
  return std::unique_ptr<FileSectorDevice>(
      new FileSectorDevice(fd, writable, byteOffset, sectorCount, sectorSize));
}

FileSectorDevice::FileSectorDevice(int fd, bool writable, uint64_t byteOffset, uint64_t sectorCount,
                                   uint32_t sectorSize)
    : fd_(fd),
      writable_(writable),
      byteOffset_(byteOffset),
      sectorCount_(sectorCount),
      sectorSize_(sectorSize) {}

FileSectorDevice::~FileSectorDevice() {
  ::close(fd_);
}

bool FileSectorDevice::ReadSectors(uint64_t lba, uint32_t count, void* buffer) {
  // Subtracting avoids overflow in lba + count. With 100 sectors, lba 98 allows a count of 2 but
  // not 3.
  if (lba > sectorCount_ || count > sectorCount_ - lba) return false;
  auto* out = static_cast<char*>(buffer);
  return TransferAll(
      [&](size_t done, off_t at, size_t left) { return ::pread(fd_, out + done, left, at); },
      byteOffset_ + lba * sectorSize_, size_t{count} * sectorSize_);
}

bool FileSectorDevice::WriteSectors(uint64_t lba, uint32_t count, const void* buffer) {
  if (!writable_ || lba > sectorCount_ || count > sectorCount_ - lba) return false;
  const auto* in = static_cast<const char*>(buffer);
  return TransferAll(
      [&](size_t done, off_t at, size_t left) { return ::pwrite(fd_, in + done, left, at); },
      byteOffset_ + lba * sectorSize_, size_t{count} * sectorSize_);
}

}  // namespace plat::fs
