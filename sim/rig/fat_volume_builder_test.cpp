/*
 * Runs the planner and the builder over a table of sizes and choices and compares the resulting
 * layout with the expected one. Accepted volumes are built in memory, saved to a temporary file
 * and handed to fsck.fat and mdir where those tools are installed. A second test gives the builder
 * a writer that fails.
 */
#include "sim/rig/fat_volume_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "sim/rig/shell_command_for_test.h"
#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

using testing::HaveTool;
using testing::RunCommand;

struct Case {
  const char* name;
  uint64_t sectors;
  bool fat32;
  uint32_t clusterBytes;
  int fatBits;  // 0: refused
  uint32_t sectorsPerCluster;
};

TEST(FatVolumeBuilder, BuildsWhatFsckAndMtoolsAccept) {
  // The small card lands on FAT12 because one-sector clusters leave 4039 of them, under the limit
  // of 4084. 64 MB as FAT32 with 1 KB units fails because fewer than 65525 clusters fit.
  const Case cases[] = {
      {"small card", 4096, false, 0, 12, 1},
      {"64 MB as FAT", 131072, false, 0, 16, 2},
      {"64 MB as FAT with 8 KB units", 131072, false, 8192, 16, 16},
      {"64 MB as FAT32", 131072, true, 0, 32, 1},
      {"128 MB as FAT32 with 1 KB units", 262144, true, 1024, 32, 2},
      {"64 MB as FAT32 with 1 KB units: too few clusters", 131072, true, 1024, 0, 0},
      {"FAT32 too small", 4096, true, 0, 0, 0},
      {"FAT12 units too large for the count", 131072, false, 512, 0, 0},
      {"a unit off the list", 131072, false, 3000, 0, 0},
      {"8 GB as FAT", 16777216, false, 0, 0, 0},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    FatVolumeChoice choice;
    choice.fat32 = c.fat32;
    choice.clusterBytes = c.clusterBytes;
    choice.label = "MYCARD";
    choice.volumeId = 0x12345678;
    FatVolumeLayout layout;
    std::string error;
    bool planned = PlanFatVolume(c.sectors, choice, &layout, &error);
    ASSERT_EQ(planned, c.fatBits != 0) << c.name << ": " << error;
    if (!planned) {
      EXPECT_FALSE(error.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(layout.fatBits, c.fatBits) << c.name;
    EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster) << c.name;
    // The non-zero fill makes a metadata sector that the builder forgot to clear show up as
    // garbage.
    std::vector<uint8_t> image(c.sectors * 512, 0xE5);
    auto write = [&](uint64_t offset, const void* data, size_t length) {
      // A write past the volume's end fails the build instead of overrunning the buffer.
      if (offset + length > image.size()) return false;
      std::memcpy(image.data() + offset, data, length);
      return true;
    };
    ASSERT_TRUE(BuildFatVolume(write, c.sectors, choice, &error)) << c.name << ": " << error;
    std::string path = folder.Path() + "/volume.img";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(image.size()));
    }
    if (HaveTool("fsck.fat")) {
      std::string out;
      EXPECT_EQ(RunCommand("fsck.fat -n " + path, &out), 0) << c.name << "\n" << out;
    }
    if (HaveTool("mdir")) {
      std::string out;
      EXPECT_EQ(RunCommand("mdir -i " + path + " ::", &out), 0) << c.name << "\n" << out;
      EXPECT_NE(out.find("MYCARD"), std::string::npos) << c.name << "\n" << out;
    }
  }
}

TEST(FatVolumeBuilder, AFailedWriteIsReported) {
  std::string error;
  auto write = [](uint64_t, const void*, size_t) { return false; };
  // The default choice is valid for 4096 sectors, so the failure comes from the writer and not
  // from the plan.
  EXPECT_FALSE(BuildFatVolume(write, 4096, FatVolumeChoice{}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace sim
