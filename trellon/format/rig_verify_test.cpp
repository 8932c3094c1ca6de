// The compares and the read/write self-test on a simulated drive: folder
// trees against the drive root, image files against its sectors, and the
// self-test that leaves every point it wrote as it found it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/unicode_text.h"
#include "sim/storage/device_faults.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using plat::fs::test::Pattern;
using plat::fs::test::WriteHostFile;
using testing::FlashRig;

// Each test calls Load() first, because the constructor only plugs in the simulated drive and
// leaves dev without a record, parameters or handle. A test that loads again closes the handle
// itself beforehand, since Load() overwrites devHandle. The destructor closes the last handle
// while rig and dev still exist.
class RigVerifyTest : public ::testing::Test {
 protected:
  RigVerifyTest() : rig({{"drive", "qx7150-small", ""}}) {
    RegisterTrellonStrings();
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
  }
  // Follows the order of a real slot: the scan fills the record, the record and parameters go into
  // dev, then the volume is opened. The qc flag is set before the record is handed over, as dev
  // takes its mode from there. A failed scan leaves this method early, with no handle opened.
  void Load(bool qc = false) {
    DriveRecord record;
    ASSERT_EQ(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
    record.qcFlag = qc ? 1 : 0;
    dev.LoadDriveRecord(record);
    dev.LoadParameters();
    dev.devHandle = dev.OpenVolumeHandle(dev.Letter());
  }
  ~RigVerifyTest() override { dev.CloseVolumeHandle(&dev.devHandle); }
  std::u16string Wide(const std::string& s) {
    std::u16string w;
    plat::fs::Utf8ToUtf16(s, w);
    return w;
  }
  // Reads through the letter instead of a test shortcut into the simulation. A failed read is
  // recorded as a test failure, yet the buffer is still returned.
  std::vector<uint8_t> Sectors(uint32_t lba, uint16_t count) {
    std::vector<uint8_t> data(count * 512u);
    EXPECT_EQ(dev.ReadWrite10(dev.Letter(), lba, count, data.data(), true), 0);
    return data;
  }

  // Declaration order matters: the fake clock is in place before the rig and the device are built,
  // and goes away after both.
  plat::ScopedFakeClock clock;
  FlashRig rig;
  CSlotDevice dev;
};

TEST_F(RigVerifyTest, FolderCompareFindsMissingAndChangedFilesOnEitherSide) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Load();
  std::string source = rig.File("src");
  fsys::create_directories(source + "/sub");
  WriteHostFile(source + "/a.txt", "alpha");
  WriteHostFile(source + "/sub/b.bin", Pattern(32769, 1));  // two pieces
  WriteHostFile(source + "/zero", "");
  ASSERT_EQ(dev.FormatVolume(dev.Letter(), 0, 64000, 14, "COMPARE"), 0);
  ASSERT_EQ(dev.CopySourceToVolume(dev.Letter(), 0, source.c_str()), 0);
  std::u16string root = {static_cast<char16_t>(dev.Letter()), u':'};
  EXPECT_EQ(dev.CompareFolderTree(Wide(source), root), 0);
  EXPECT_EQ(dev.CompareFolderTree(root, Wide(source)), 0);
  // The compare walks its first tree and looks for each entry in the second. An extra PC file
  // therefore gives -1 with the PC side first, and 0 with the drive root first.
  WriteHostFile(source + "/extra.txt", "only on the PC");
  EXPECT_EQ(dev.CompareFolderTree(Wide(source), root), -1);
  EXPECT_EQ(dev.CompareFolderTree(root, Wide(source)), 0);
  fsys::remove(source + "/extra.txt");
  // The new text keeps the length of five bytes, so only a compare of the contents can notice it.
  // CompareFile answers -4 here, apart from the -1 of a missing file.
  WriteHostFile(source + "/a.txt", "alphA");
  EXPECT_EQ(dev.CompareFile(Wide(source + "/a.txt"), root + u"\\a.txt"), -4);
  EXPECT_EQ(dev.CompareFolderTree(Wide(rig.File("nowhere")), root), -1);
}

TEST_F(RigVerifyTest, ImageCompareMatchesWhatWasWrittenAndReportsTheFirstDifference) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Load();
  std::string image = rig.File("image.bin");
  // The extra 100 bytes make the image end inside a sector: 6144 full sectors and a part of one
  // more.
  plat::fs::test::WriteHostFile(image, Pattern(3 * 1024 * 1024 + 100, 2));
  ASSERT_EQ(dev.WriteImageFile(0, image.c_str(), 0), 0);
  EXPECT_EQ(dev.CompareImage(0, image.c_str(), false, false), 0);
  std::string changed = Pattern(3 * 1024 * 1024 + 100, 2);
  changed[40000] ^= 0x55;
  plat::fs::test::WriteHostFile(image, changed);
  // The answer is the one-based position of the first difference: the byte at offset 40000 gives
  // 40001, which keeps 0 free for a match.
  EXPECT_EQ(dev.CompareImage(0, image.c_str(), false, false), 40001);
  EXPECT_EQ(dev.CompareImage(0, "", false, false), -1);
  EXPECT_EQ(dev.CompareImage(0, rig.File("missing.bin").c_str(), false, false), -1);
  EXPECT_EQ(dev.m_Error, msg::kBinaryCodeNotFound);
}

// Mode 14: the CD-ROM image at sector 0, the HDD image behind it and a FAT
// volume filled from "Privacy Folder", or from "Source Folder" when that is
// empty ("Source Folder 2" does not stand in here).
TEST_F(RigVerifyTest, HddImageLayoutFillsItsVolumeFromThePrivacyOrTheSourceFolder) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const std::string cd = rig.File("cd.img"), hdd = rig.File("hdd.img");
  WriteHostFile(cd, Pattern(3000, 5));
  WriteHostFile(hdd, Pattern(5000, 6));
  for (const char* name : {"public", "second", "privacy"}) {
    fsys::create_directories(rig.File(name));
    WriteHostFile(rig.File(name) + "/" + name + ".txt", name);
  }
  struct Case {
    std::string folders;
    std::string expected;  // the file the volume holds
  };
  // The first case has no "Privacy Folder" and must fall back to "Source Folder"; the second sets
  // both, and the privacy folder must win.
  const Case cases[] = {
      {"Source Folder = " + rig.File("public") + "\nSource Folder 2 = " + rig.File("second") + "\n",
       "public"},
      {"Source Folder = " + rig.File("public") + "\nPrivacy Folder = " + rig.File("privacy") + "\n",
       "privacy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders);
    rig.WriteParameters("[Misc]\nCDROM Image = " + cd + "\nHDD Image = " + hdd + "\n" + c.folders);
    dev.CloseVolumeHandle(&dev.devHandle);
    Load();
    ASSERT_EQ(dev.GetDeviceInfo(0, 1), 0);
    dev.ident.configuredMode = 14;
    dev.ident.deviceMode = 3;
    ASSERT_EQ(dev.PrepareContent(0), 0) << dev.m_MessageText;
    // Both images round up to 2048 sectors: the volume starts at 4096.
    EXPECT_EQ(dev.m_Params.partitionBoundary, 4096u);
    // 3000 bytes need six sectors, or 3072 bytes; the last 72 lie past the image and are left out
    // of the compare.
    std::vector<uint8_t> head = Sectors(0, 6);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 3000), Pattern(3000, 5));
    std::string image = rig.File("volume.img");
    {
      std::ofstream out(image, std::ios::binary);
      // Copies the volume into a host file in pieces of 64 sectors, the last one cut at X_Size.
      // Starting at 4096 puts the volume's first sector at offset 0, where mtools looks for it.
      // The enclosing block closes the stream, so the file is complete before it is read.
      for (uint32_t lba = 4096; lba < dev.X_Size; lba += 64) {
        std::vector<uint8_t> part =
            Sectors(lba, static_cast<uint16_t>(dev.X_Size - lba < 64 ? dev.X_Size - lba : 64));
        out.write(reinterpret_cast<const char*>(part.data()), static_cast<long>(part.size()));
      }
    }
    EXPECT_EQ(plat::fs::test::MtoolsRead(image, "/" + c.expected + ".txt"), c.expected);
    // The first case names the second folder in its parameters, so this shows that the setting is
    // ignored.
    EXPECT_NE(plat::fs::test::MtoolsRead(image, "/second.txt").find("not found"),
              std::string::npos);
  }
}

TEST_F(RigVerifyTest, SelfTestInProductionLeavesZerosAndInQualityCheckTheContent) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Load();
  // A production run zero-fills its points.
  std::vector<uint8_t> data(64 * 512, 0xAB);
  ASSERT_EQ(dev.ReadWrite10(dev.Letter(), 1152, 64, data.data(), false), 0);
  EXPECT_EQ(dev.RunReadWriteTest(0), 0) << dev.m_MessageText;
  EXPECT_EQ(Sectors(1152, 64), std::vector<uint8_t>(64 * 512, 0));

  // A quality check restores the customer's data.
  dev.CloseVolumeHandle(&dev.devHandle);
  Load(true);
  std::string source = rig.File("qc");
  fsys::create_directories(source);
  WriteHostFile(source + "/big.bin", Pattern(600000, 3));
  ASSERT_EQ(dev.FormatVolume(dev.Letter(), 0, 64000, 14, "QC"), 0);
  ASSERT_EQ(dev.CopySourceToVolume(dev.Letter(), 0, source.c_str()), 0);
  uint32_t start = dev.GetFirstFreeDataSector();
  ASSERT_NE(start, 0u);
  // In a quality check the watched range is counted from the first free data sector, not from
  // sector 0 as in the production run above. Its content is taken after the copy and just before
  // the self-test, so any change comes from the self-test.
  std::vector<uint8_t> before = Sectors(start + 1152, 64);
  std::vector<uint8_t> early = Sectors(200, 64);
  EXPECT_EQ(dev.RunReadWriteTest(0), 0) << dev.m_MessageText;
  EXPECT_EQ(Sectors(start + 1152, 64), before);
  EXPECT_EQ(Sectors(200, 64), early);
  // big.bin fills 1172 sectors, so this compare also shows that the self-test left the files and
  // the FAT structures readable.
  std::u16string root = {static_cast<char16_t>(dev.Letter()), u':'};
  EXPECT_EQ(dev.CompareFolderTree(Wide(source), root), 0);
}

TEST_F(RigVerifyTest, SelfTestThatFailsHalfwayStillRestoresEveryPointItWrote) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Load(true);
  std::string source = rig.File("qc");
  fsys::create_directories(source);
  WriteHostFile(source + "/data.bin", Pattern(200000, 4));
  ASSERT_EQ(dev.FormatVolume(dev.Letter(), 0, 64000, 14, "QC"), 0);
  ASSERT_EQ(dev.CopySourceToVolume(dev.Letter(), 0, source.c_str()), 0);
  uint32_t start = dev.GetFirstFreeDataSector();
  ASSERT_NE(start, 0u);
  // Two points 0x8000 sectors apart: the first takes its write, the second is made to fail. The
  // assertion below keeps both inside the formatted 64000 sectors.
  const uint32_t first = start + 1152, second = start + 0x8000 + 1152;
  ASSERT_LT(second + 64, 64000u);
  std::vector<uint8_t> data(64 * 512);
  // The bytes wrap at 256, so i = 37 gives 259 and is stored as 3. With varied data at the first
  // point, a zero fill left behind would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(dev.ReadWrite10(dev.Letter(), first, 64, data.data(), false), 0);
  sim::DeviceFaults faults;
  faults.writeErrors.insert({0, second});
  rig.Rig().Storage("drive")->SetFaults(faults);
  EXPECT_EQ(dev.RunReadWriteTest(0), -1);
  EXPECT_EQ(dev.m_Error, msg::kWriteError);
  // The fault is lifted before the drive is read back, so the checks below judge only what the
  // failed run left there.
  rig.Rig().Storage("drive")->SetFaults(sim::DeviceFaults{});
  EXPECT_EQ(Sectors(first, 64), data);
  std::u16string root = {static_cast<char16_t>(dev.Letter()), u':'};
  EXPECT_EQ(dev.CompareFolderTree(Wide(source), root), 0);
}

// The hidden-area compare reads the area the block names; a block without
// the signature names none, and the image then does not match.
TEST_F(RigVerifyTest, HiddenAreaCompareNeedsTheSignature) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Load();
  ASSERT_EQ(dev.ReadNamedPage(dev.Letter(), "INFO", dev.m_InfoBlock), 0);
  dev.m_InfoBlock[502] = controller::SIG2[0];
  dev.m_InfoBlock[503] = controller::SIG2[1];
  const uint8_t hidden[4] = {0, 0, 0, 128};
  std::memcpy(dev.m_InfoBlock + 504, hidden, 4);
  ASSERT_EQ(dev.WriteInfoBlock(dev.Letter()), 0);
  // The patched block was written to the drive; the replug and the second Load() make the device
  // start over from it, on a fresh handle.
  dev.CloseVolumeHandle(&dev.devHandle);
  rig.Replug("drive");
  Load();
  std::string content = Pattern(40000, 5);
  // 40000 bytes take 78 full sectors and 64 bytes of a 79th, so 79 are written, with zeros behind
  // the content.
  std::vector<uint8_t> sectors(79 * 512, 0);
  std::memcpy(sectors.data(), content.data(), content.size());
  ASSERT_EQ(dev.RawSectorIo(dev.Letter(), 0, 79, sectors.data(), false), 0);
  std::string image = rig.File("hidden.bin");
  WriteHostFile(image, content);
  EXPECT_EQ(dev.CompareImage(0, image.c_str(), false, true), 0);
  std::string changed = content;
  // Changes the last byte, in the partly filled sector, so a compare that stopped at the last full
  // sector would miss it. The hidden compare answers a plain -1, not a position.
  changed[39999] ^= 1;
  WriteHostFile(image, changed);
  EXPECT_EQ(dev.CompareImage(0, image.c_str(), false, true), -1);
  // The matching image is put back first, leaving the signature as the only reason to fail. It is
  // cleared just in the device's copy of the block, not on the drive.
  WriteHostFile(image, content);
  dev.ident.infoPage[502] = 0;  // the block lost its signature
  EXPECT_EQ(dev.CompareImage(0, image.c_str(), false, true), -1);
  EXPECT_EQ(dev.m_Error, kNoResult);  // the caller reports the failed compare
}

}  // namespace
}  // namespace trellon
