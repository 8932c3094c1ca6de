// Test helpers of the FAT builder and copier: sparse image files behind the
// sector interface, a view that keeps the MBR area apart from the volume so
// the volume file can be handed to fsck.fat and mtools as it stands, and
// small readers of what was written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/file_sector_device.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/memory_sector_device.h"
#include "trellon/format/sector_io.h"

namespace trellon::test {

// Sectors below `split` go to a memory device (the MBR area), the rest to a
// sparse file that starts at `split`; writes that cross the split are split.
class SplitImage : public SectorIo {
 public:
  SplitImage(const std::string& volumePath, uint32_t split, uint32_t volumeSectors);
  int Read(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t lba, uint32_t count, const uint8_t* buffer) override;
  plat::fs::MemorySectorDevice& Head() { return head_; }
  const std::string& VolumePath() const { return path_; }
  // Counts of commands, for checks of the transfer sizes.
  int writes = 0;
  uint32_t largestWrite = 0;

 private:
  std::string path_;
  uint32_t split_;
  plat::fs::MemorySectorDevice head_;
  std::unique_ptr<plat::fs::FileSectorDevice> volume_;
};

// Creates a sparse file of `sectors` sectors.
void MakeSparseFile(const std::string& path, uint64_t sectors);

// One sector of a file.
std::vector<uint8_t> ReadSector(const std::string& path, uint64_t lba);

uint32_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

}  // namespace trellon::test
