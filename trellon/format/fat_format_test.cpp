// The FAT builder against fsck.fat and mtools over a sweep of volume sizes
// around every threshold, with and without MBR and cluster presets.
#include "trellon/format/fat_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "trellon/format/fat_test_support.h"

namespace trellon {
namespace {

using plat::fs::test::Fsck;
using plat::fs::test::RunTool;
using plat::fs::test::TempDir;
using test::Get16;
using test::Get32;
using test::ReadSector;
using test::SplitImage;

// One volume to build and the plan expected for it. `size` counts the whole area, including the
// MBR area when `mbr` is set.
struct SweepCase {
  uint32_t size;
  bool mbr;
  uint8_t preset;
  bool group0;
  int fileSystem1;
  uint8_t expectBits;
  uint32_t expectSpc;  // 0: not checked
};

class FatSweep : public ::testing::TestWithParam<SweepCase> {};

// Checks each volume from two sides: the returned layout against the limits of its FAT type, and
// the written sectors through tools that know nothing of the planner.
TEST_P(FatSweep, BuildsAVolumeFsckAndMtoolsAccept) {
  const SweepCase& c = GetParam();
  TempDir dir;
  // SplitImage keeps the MBR area apart from the volume, so the volume file begins at the boot
  // sector, where fsck.fat and mtools expect it.
  uint32_t split = c.mbr ? kFatMbrAreaSectors : 0;
  SplitImage image(dir.File("vol.img"), split, c.size - split);
  FatFormatRequest request;
  request.layout.size = c.size;
  request.layout.clusterPreset = c.preset;
  request.layout.modeInG0 = c.group0;
  request.layout.fileSystem1 = c.fileSystem1;
  // 14 is boot area plus FATs and root; 15 adds the MBR.
  request.flags = c.mbr ? 15 : 14;
  request.label = "Trellon";
  request.serialSeed = 1234;
  FatLayout layout;
  uint32_t hint = 0;
  ASSERT_EQ(0, FormatFatVolume(image, request, &layout, &hint));
  EXPECT_EQ(c.expectBits, layout.fatBits);
  if (c.expectSpc != 0) {
    EXPECT_EQ(c.expectSpc, layout.sectorsPerCluster);
  }
  EXPECT_LE(layout.sectorsPerCluster, kMaxSectorsPerCluster);
  EXPECT_EQ(layout.fatBits == 32 ? 3u : 2u, hint);
  if (layout.fatBits == 32) {
    // The data area starts on a multiple of 8192 sectors (4 MB) for FAT32 and of 8 sectors (4 KB)
    // below.
    EXPECT_EQ(0u, layout.DataStart() % 8192);
    EXPECT_GE(layout.clusterCount, kFat32MinClusters);
  } else {
    EXPECT_EQ(0u, layout.DataStart() % 8);
  }
  if (layout.fatBits == 16) {
    // Readers tell the FAT type by the cluster count, so a count outside these limits would have
    // the entries read at the wrong width.
    EXPECT_GE(layout.clusterCount, kFat16MinClusters);
    EXPECT_LE(layout.clusterCount, kFat16MaxClusters);
  }

  auto fsck = Fsck(image.VolumePath());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  // fsck derives its count from the written volume, so a difference means the boot sector does not
  // describe the planned layout.
  EXPECT_EQ(layout.clusterCount, fsck.totalClusters);
  EXPECT_EQ(layout.fatBits == 32 ? 1u : 0u, fsck.usedClusters);  // the FAT32 root cluster
  auto label = RunTool({"mlabel", "-s", "-i", image.VolumePath(), "::"});
  // The label was given as "Trellon", so this also covers the upper-casing.
  EXPECT_NE(std::string::npos, label.output.find("TRELLON")) << label.output;
  auto dirList = RunTool({"mdir", "-i", image.VolumePath(), "::/"});
  EXPECT_EQ(0, dirList.exitCode) << dirList.output;

  if (c.mbr) {
    uint8_t mbr[512];
    ASSERT_TRUE(image.Head().ReadSectors(0, 1, mbr));
    EXPECT_EQ(0x55, mbr[510]);
    EXPECT_EQ(0xAA, mbr[511]);
    // The partition entry is at 446: its type is at +4 (450), its start at +8 (454) and its length
    // at +12 (458).
    EXPECT_EQ(32u, Get32(mbr + 454));
    EXPECT_EQ(layout.volumeSize, Get32(mbr + 458));
    EXPECT_EQ(layout.fatBits == 12 ? 0x01 : layout.fatBits == 16 ? 0x0E : 0x0C, mbr[450]);
    auto boot = ReadSector(image.VolumePath(), 0);
    EXPECT_EQ(0u, Get32(boot.data() + 28));  // hidden sectors
  }
}

// Sizes come in neighbours around a switch: 32679 is still FAT12 and 32680 is FAT16, while 65535
// to 65537 straddle the 16-bit sector total. The preset of 64 on 100000 sectors shows the group 0
// rule: in force it gives FAT12 with 64 sectors per cluster, otherwise FAT16 with 2. A preset of
// 128 comes out as 64, the largest the sweep expects.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FatSweep,
    ::testing::Values(
        SweepCase{2880, false, 0, false, 0, 12, 1}, SweepCase{2880, true, 0, false, 0, 12, 0},
        SweepCase{4084, false, 0, false, 0, 12, 0}, SweepCase{4086, false, 0, false, 0, 12, 0},
        SweepCase{20000, false, 8, true, 0, 12, 8}, SweepCase{32679, false, 0, false, 0, 12, 0},
        SweepCase{32679, true, 0, false, 0, 12, 0}, SweepCase{32680, false, 0, false, 0, 16, 1},
        SweepCase{32712, true, 0, false, 0, 16, 0}, SweepCase{65535, false, 0, false, 0, 16, 2},
        SweepCase{65536, false, 0, false, 0, 16, 2}, SweepCase{65537, false, 0, false, 0, 16, 0},
        // "File System 1" = 2 asks FAT32, which needs 65525 clusters: too few here.
        SweepCase{65537, false, 0, false, 2, 16, 0}, SweepCase{65569, true, 0, false, 2, 16, 0},
        SweepCase{200000, false, 0, false, 2, 32, 2},
        // A preset that leaves too few FAT16 clusters is lowered.
        SweepCase{100000, false, 64, true, 0, 12, 64},  // the preset holds: FAT12
        SweepCase{131072, true, 64, true, 0, 12, 64}, SweepCase{100000, false, 64, false, 0, 16, 2},
        SweepCase{1048576, false, 0, false, 0, 16, 32},
        SweepCase{4194303, false, 0, false, 0, 32, 8},  // FAT16 would need 64 KB clusters
        SweepCase{4194304, false, 0, false, 0, 32, 8}, SweepCase{4194304, true, 0, false, 0, 32, 8},
        SweepCase{4194304, false, 32, false, 0, 32, 32},
        SweepCase{8388608, false, 128, false, 0, 32, 64}));

// 2880 sectors without an MBR select the floppy values. The null output pointers check that both
// results are optional.
TEST(FatFormat, FloppyVolumeTakesTheFloppyGeometry) {
  TempDir dir;
  SplitImage image(dir.File("fd.img"), 0, 2880);
  FatFormatRequest request;
  request.layout.size = 2880;
  ASSERT_EQ(0, FormatFatVolume(image, request, nullptr, nullptr));
  auto boot = ReadSector(image.VolumePath(), 0);
  EXPECT_EQ(0xF0, boot[21]);
  EXPECT_EQ(18u, Get16(boot.data() + 24));
  EXPECT_EQ(2u, Get16(boot.data() + 26));
  EXPECT_EQ(0, std::memcmp(boot.data() + 54, "FAT12   ", 8));
  EXPECT_EQ(0, std::memcmp(boot.data() + 43, "NO NAME    ", 11));
  // The reserved count at offset 14 is also the sector where the first FAT starts.
  auto fat = ReadSector(image.VolumePath(), Get16(boot.data() + 14));
  EXPECT_EQ(0xF0, fat[0]);  // the media byte
  EXPECT_EQ(0xFF, fat[1]);
  EXPECT_TRUE(Fsck(image.VolumePath()).clean);
}

// 10032 sectors are the 32 of the MBR area plus the 10000 of the volume file.
TEST(FatFormat, WithoutBootAreaFlagStopsAfterTheMbr) {
  TempDir dir;
  SplitImage image(dir.File("v.img"), 32, 10000);
  FatFormatRequest request;
  request.layout.size = 10032;
  request.flags = 1;
  EXPECT_EQ(kFormatNoBootArea, FormatFatVolume(image, request, nullptr, nullptr));
  uint8_t mbr[512];
  ASSERT_TRUE(image.Head().ReadSectors(0, 1, mbr));
  EXPECT_EQ(0xAA, mbr[511]);
  // No 0x55 at the end of sector 0: the boot area was not written.
  EXPECT_EQ(0u, ReadSector(image.VolumePath(), 0)[510]);
}

TEST(FatFormat, MbrCarriesActivationVersionRecordAndWholeCylinderPartition) {
  TempDir dir;
  SplitImage image(dir.File("v.img"), 32, 524288 - 32);
  FatFormatRequest request;
  request.layout.size = 524288;
  request.layout.wholeCylinder = true;
  request.flags = 15;
  request.activatePartition = true;
  // 18 characters and the closing zero.
  std::memcpy(request.versionRecord.data(), "1.89.00 2007-10-04", 19);
  FatLayout layout;
  ASSERT_EQ(0, FormatFatVolume(image, request, &layout, nullptr));
  uint8_t mbr[1024];
  // Two sectors, because the version record sits in the second one: 512 + 16 = 528.
  ASSERT_TRUE(image.Head().ReadSectors(0, 2, mbr));
  EXPECT_EQ(0x80, mbr[446]);
  EXPECT_EQ(0, std::memcmp(mbr + 440, "\x18\x2E\x07\xC3", 4));
  EXPECT_EQ(0, std::memcmp(mbr + 528, "1.89.00 2007-10-04", 19));
  // 16 heads, 1024 cylinders: 32 x 16 x 1024 - 32 sectors.
  EXPECT_EQ(32u * 16 * 1024 - 32, Get32(mbr + 458));
  // The volume fills the partition exactly: 524288 - 32 = 524256 sectors.
  EXPECT_EQ(Get32(mbr + 458), layout.volumeSize);
  EXPECT_TRUE(Fsck(image.VolumePath()).clean);
}

// The 15 characters are cut to 11, which leaves "PRODUCTION" and the blank after it.
TEST(FatFormat, LabelIsUpperCasedCutAndAgreesInBootSectorAndRoot) {
  TempDir dir;
  SplitImage image(dir.File("v.img"), 0, 50000);
  FatFormatRequest request;
  request.layout.size = 50000;
  request.label = "production disk";
  FatLayout layout;
  ASSERT_EQ(0, FormatFatVolume(image, request, &layout, nullptr));
  auto boot = ReadSector(image.VolumePath(), 0);
  EXPECT_EQ(0, std::memcmp(boot.data() + 43, "PRODUCTION ", 11));
  // The root follows the reserved sectors and both FATs.
  auto root = ReadSector(image.VolumePath(), layout.reservedSectors + 2 * layout.fatSectors);
  EXPECT_EQ(0, std::memcmp(root.data(), "PRODUCTION ", 11));
  EXPECT_EQ(0x28, root[11]);
  EXPECT_TRUE(Fsck(image.VolumePath()).clean);
}

TEST(FatFormat, NoLabelTextWritesNoLabelEntry) {
  TempDir dir;
  SplitImage image(dir.File("v.img"), 0, 50000);
  FatFormatRequest request;
  request.layout.size = 50000;
  request.label = "UNKNOW_X";
  FatLayout layout;
  ASSERT_EQ(0, FormatFatVolume(image, request, &layout, nullptr));
  auto root = ReadSector(image.VolumePath(), layout.reservedSectors + 2 * layout.fatSectors);
  // A zero first byte means the directory ends at once, so no label entry was made.
  EXPECT_EQ(0, root[0]);
  EXPECT_TRUE(Fsck(image.VolumePath()).clean);
}

// The device's own status, 1117 (ERROR_IO_DEVICE), must come back unchanged.
TEST(FatFormat, FailingWriteEndsTheBuildWithItsStatus) {
  plat::fs::MemorySectorDevice device(50000);
  device.FailSector(40, false, true);
  SectorDeviceIo io(device);
  FatFormatRequest request;
  request.layout.size = 50000;
  EXPECT_EQ(1117, FormatFatVolume(io, request, nullptr, nullptr));
}

// The device holds 64 sectors, more than the 40 asked for, so the refusal comes from the planner
// and not from the end of the device. 87 is ERROR_INVALID_PARAMETER.
TEST(FatFormat, TooSmallAreaIsRefused) {
  plat::fs::MemorySectorDevice device(64);
  SectorDeviceIo io(device);
  FatFormatRequest request;
  request.layout.size = 40;
  EXPECT_EQ(87, FormatFatVolume(io, request, nullptr, nullptr));
}

// With no preset the plan reports the cluster size it chose as the preset. Outside group 0 a
// preset of 32 is still reported, but the volume gets 2 sectors per cluster.
TEST(FatLayout, PresetIsStoredWhenZeroAndIgnoredOutsideGroup0ForFat16) {
  FatLayoutRequest r;
  r.size = 100000;
  r.modeInG0 = true;
  FatLayout layout;
  ASSERT_TRUE(PlanFatLayout(r, &layout));
  EXPECT_EQ(layout.sectorsPerCluster, layout.clusterPreset);
  r.modeInG0 = false;
  r.clusterPreset = 32;
  ASSERT_TRUE(PlanFatLayout(r, &layout));
  EXPECT_EQ(2u, layout.sectorsPerCluster);
  EXPECT_EQ(32, layout.clusterPreset);
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

// A cluster-size preset in force is honoured exactly where some FAT type
// can hold the volume with it, and refused (no layout) where none can.
TEST(FatLayout, PresetIsHonouredWhereALegalLayoutExists) {
  // The size divided by the preset bounds the cluster count and so the type: 131072 / 16 = 8192
  // suits FAT16, 131072 / 64 = 2048 only FAT12, 16777216 / 64 = 262144 only FAT32. On 4194304
  // sectors two FAT32 tables alone take 1024 sectors, or 16 clusters, leaving at most 65520 of
  // 65536, below the 65525 that FAT32 needs.
  struct Case {
    uint32_t size;
    uint8_t preset;
    int fileSystem1;
    bool fits;
    uint8_t bits;
  } cases[] = {
      {131072, 16, 0, true, 16},  // 8K on 64 MB: FAT16
      {126976, 16, 0, true, 16},
      {131072, 64, 0, true, 12},  // 32K on 64 MB: FAT12 holds 2048 clusters
      {126976, 64, 0, true, 12},
      {100000, 32, 0, true, 12},
      {16777216, 64, 0, true, 32},  // 32K on 8 GB: FAT32
      {2097152, 64, 2, false, 0},   // FAT32 asked on 1 GB: too few 32K clusters
      {4194304, 64, 0, false, 0},   // 2 GB: FAT32 too few, FAT16 too many
  };
  for (const Case& c : cases) {
    FatLayoutRequest r;
    r.size = c.size;
    r.modeInG0 = true;
    r.clusterPreset = c.preset;
    r.fileSystem1 = c.fileSystem1;
    FatLayout layout;
    ASSERT_EQ(PlanFatLayout(r, &layout), c.fits) << c.size << " " << int(c.preset);
    // A refused plan has no layout to compare.
    if (!c.fits) continue;
    EXPECT_EQ(layout.sectorsPerCluster, c.preset) << c.size << " " << int(c.preset);
    EXPECT_EQ(layout.fatBits, c.bits) << c.size << " " << int(c.preset);
  }
}

}  // namespace
}  // namespace trellon
