/*
 * Implements the test sector device, whose two backing stores look like one range of sectors, and
 * the small helpers that create image files and decode bytes read back from them.
 */
#include "trellon/format/fat_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace trellon::test {

void MakeSparseFile(const std::string& path, uint64_t sectors) {
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
  if (fd < 0) return;
  if (::ftruncate(fd, static_cast<off_t>(sectors * 512)) != 0) {
    ::close(fd);
    return;
  }
  ::close(fd);
}

// The memory device gets one sector even when the split is 0; no transfer reaches it then, because
// no sector number is below 0.
SplitImage::SplitImage(const std::string& volumePath, uint32_t split, uint32_t volumeSectors)
    : path_(volumePath), split_(split), head_(split == 0 ? 1 : split) {
  MakeSparseFile(path_, volumeSectors);
  volume_ = plat::fs::FileSectorDevice::Open(path_, true);
}

int SplitImage::Read(uint32_t lba, uint32_t count, uint8_t* buffer) {
  for (uint32_t i = 0; i < count; ++i) {
    // Choosing the store per sector lets a read cross the split without special handling. A volume
    // file that failed to open shows up here as status 1117.
    uint32_t s = lba + i;
    bool ok = s < split_ ? head_.ReadSectors(s, 1, buffer + i * 512)
                         : volume_ && volume_->ReadSectors(s - split_, 1, buffer + i * 512);
    if (!ok) return 1117;
  }
  return 0;
}

int SplitImage::Write(uint32_t lba, uint32_t count, const uint8_t* buffer) {
  // Counted before any transfer, so a write that crosses the split counts once with its full
  // length, and failed writes count too.
  ++writes;
  if (count > largestWrite) largestWrite = count;
  uint32_t i = 0;
  while (i < count && lba + i < split_) {
    if (!head_.WriteSectors(lba + i, 1, buffer + i * 512)) return 1117;
    ++i;
  }
  if (i < count) {
    if (!volume_ || !volume_->WriteSectors(lba + i - split_, count - i, buffer + i * 512)) {
      return 1117;
    }
  }
  return 0;
}

std::vector<uint8_t> ReadSector(const std::string& path, uint64_t lba) {
  // The buffer starts zeroed, so a file that can't be read yields zeros.
  std::vector<uint8_t> s(512, 0);
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(lba * 512));
  f.read(reinterpret_cast<char*>(s.data()), 512);
  return s;
}

// Low byte first: 0x55, 0xAA gives 0xAA55.
uint32_t Get16(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8;
}
uint32_t Get32(const uint8_t* p) {
  return Get16(p) | Get16(p + 2) << 16;
}

}  // namespace trellon::test
