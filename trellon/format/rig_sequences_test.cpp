// The production and quality-check sequences end to end through Start on
// simulated drives: a drive goes from its parameter file to a pass in MP and
// then in QC, each injected fault ends with its message, and the volumes
// the production run wrote pass fsck.fat and read back in mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/string_table.h"
#include "platform/base/sync.h"
#include "platform/fs/fs_test_support.h"
#include "platform/profile/profile.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using testing::FlashRig;

class RigSequencesTest : public ::testing::Test {
 protected:
  RigSequencesTest() {
    RegisterTrellonStrings();
    std::string error;
    EXPECT_TRUE(LoadFlashPartTables(FT_SOURCE_DIR "/trellon/res/flash_parts.txt", &error)) << error;
  }

  // One test job: the scan's record, then Start; the slot's result.
  int RunJob(FlashRig& rig, const std::string& name, bool qc, CSlotDevice& dev, uint8_t mode = 3,
             uint8_t clusterPreset = 0) {
    DriveRecord record;
    int r = testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record);
    if (r != 0) return 100000 + r;
    // The station's scan takes the configured mode from [Extra] "Mode" and
    // the cluster-size preset from [Configuration] "Cluster Size".
    record.head.configuredMode = mode;
    record.head.clusterPreset = clusterPreset;
    record.qcFlag = qc ? 1 : 0;
    record.optionFlag = qc ? 1 : 0;
    dev.LoadDriveRecord(record);
    dev.m_SlotIndex = 0;
    dev.RunStart(&lock);
    return dev.m_Error;
  }

  // The drive's sectors in an image file, for fsck.fat and mtools.
  std::string DumpDrive(FlashRig& rig, const std::string& name) {
    CSlotDevice dev;
    char letter = rig.Letter(name);
    uint8_t cap[8] = {};
    EXPECT_EQ(dev.ReadCapacity(letter, cap), 0);
    uint32_t count = (uint32_t{cap[0]} << 24 | cap[1] << 16 | cap[2] << 8 | cap[3]) + 1;
    std::string path = rig.File(name + ".img");
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> buffer(128 * 512);
    for (uint32_t lba = 0; lba < count; lba += 128) {
      uint16_t n = static_cast<uint16_t>(count - lba < 128 ? count - lba : 128);
      EXPECT_EQ(dev.ReadWrite10(letter, lba, n, buffer.data(), true), 0);
      out.write(reinterpret_cast<const char*>(buffer.data()), n * 512);
    }
    return path;
  }

  // A content folder of mixed names and sizes.
  std::string MakeContent(FlashRig& rig) {
    std::string root = rig.File("content");
    fsys::create_directories(root + "/Manuals/deep");
    plat::fs::test::WriteHostFile(root + "/readme.txt", "Welcome to the drive.\n");
    plat::fs::test::WriteHostFile(root + "/Product Catalogue 2025.pdf",
                                  plat::fs::test::Pattern(150000, 9));
    plat::fs::test::WriteHostFile(root + "/Manuals/Größe.txt", "non-ASCII name\n");
    plat::fs::test::WriteHostFile(root + "/Manuals/deep/empty.dat", "");
    return root;
  }

  std::string Parameters(const std::string& content, const std::string& extra = "") {
    return "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n"
           "String Manufacturer Name = ACME\nString Product Name = FlashStick\n"
           "[Misc]\nMake Report = 1\nSource Folder = " +
           content +
           "\nVolume Label = PRODUCT\n"
           "[Extra]\nMode = 3\n"
           "[QC]\nUSB VID = 4660\nUSB PID = 22136\n" +
           extra;
  }

  plat::ScopedFakeClock clock;
  plat::CriticalSection lock;
};

class RigProfilesTest : public RigSequencesTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(RigProfilesTest, DrivePassesProductionThenQualityCheck) {
  FlashRig rig({{"drive", GetParam(), ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::string content = MakeContent(rig);
  rig.WriteParameters(Parameters(content));
  {
    CSlotDevice dev;
    ASSERT_EQ(RunJob(rig, "drive", false, dev), 0) << dev.m_MessageText << rig.Report();
  }
  rig.Replug("drive");
  std::string image = DumpDrive(rig, "drive");
  auto fsck = plat::fs::test::Fsck(image);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  auto label = plat::fs::test::RunTool({"mlabel", "-s", "-i", image, "::"});
  EXPECT_NE(label.output.find("PRODUCT"), std::string::npos) << label.output;
  EXPECT_EQ(plat::fs::test::MtoolsRead(image, "/readme.txt"), "Welcome to the drive.\n");

  CSlotDevice qc;
  EXPECT_EQ(RunJob(rig, "drive", true, qc), 0) << qc.m_MessageText << rig.Report();
  EXPECT_EQ(qc.m_SlotText, std::string(qc.ident.usbSerial));
}

// Drives of the controller models and flash kinds the sequences tell apart.
INSTANTIATE_TEST_SUITE_P(Profiles, RigProfilesTest,
                         ::testing::Values("qx7150-small", "qx7120", "qx7140", "qx7160", "qx7170"));

// The file-system check finds the volume behind the master boot record.
TEST_F(RigSequencesTest, DriveWithAMasterBootRecordPassesProductionThenQualityCheck) {
  struct Case {
    const char* extra;
    uint8_t clusterPreset;
  };
  for (const Case& c : {Case{"[Configuration]\nMBR = 1\n", 0},
                        Case{"[Configuration]\nMBR = 1\nCluster Size = 8\n", 8}}) {
    SCOPED_TRACE(c.extra);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string content = MakeContent(rig);
    rig.WriteParameters(Parameters(content, c.extra));
    {
      CSlotDevice dev;
      ASSERT_EQ(RunJob(rig, "drive", false, dev, 3, c.clusterPreset), 0)
          << dev.m_MessageText << rig.Report();
    }
    rig.Replug("drive");
    // The volume starts 32 sectors into the drive.
    std::string image = DumpDrive(rig, "drive");
    EXPECT_EQ(plat::fs::test::MtoolsRead(image + "@@16384", "/readme.txt"),
              "Welcome to the drive.\n");
    CSlotDevice qc;
    EXPECT_EQ(RunJob(rig, "drive", true, qc, 3, c.clusterPreset), 0)
        << qc.m_MessageText << rig.Report();
  }
}

TEST_F(RigSequencesTest, QualityCheckFailsAtEachCheckWithItsMessage) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::string content = MakeContent(rig);
  rig.WriteParameters(Parameters(content));
  {
    CSlotDevice dev;
    ASSERT_EQ(RunJob(rig, "drive", false, dev), 0) << dev.m_MessageText << rig.Report();
  }
  rig.Replug("drive");
  struct Fault {
    std::string extra;       // further parameter lines
    std::string changeFile;  // a reference file changed after production
    int message;
  };
  const std::vector<Fault> faults = {
      {"", "readme.txt", msg::kCompareFolderError},
      {"[QC]\nUSB VID = 4661\n", "", msg::kIncorrectUsbVid},
      {"[QC]\nUSB PID = 1\n", "", msg::kIncorrectUsbPid},
      {"[Misc]\nVolume Label = OTHER\n", "", msg::kCheckLabelError},
      {"[QC]\nUSB Manufacturer String = NOTACME\n", "", msg::kIncorrectUsbManufacturer},
      {"[Configuration]\nFlash Pieces = 3\n", "", msg::kIncorrectFlashCount},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.message);
    std::string saved;
    if (!f.changeFile.empty()) {
      saved = plat::fs::test::ReadHostFile(content + "/" + f.changeFile);
      plat::fs::test::WriteHostFile(content + "/" + f.changeFile, saved + "changed");
    }
    std::string text = Parameters(content);
    // Later sections of the same name add to the first one.
    rig.WriteParameters(text + f.extra);
    if (!f.extra.empty()) {
      std::string section = f.extra.substr(1, f.extra.find(']') - 1);
      std::string line = f.extra.substr(f.extra.find('\n') + 1);
      std::string key = line.substr(0, line.find(" = "));
      std::string value = line.substr(line.find(" = ") + 3);
      value.pop_back();
      plat::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(),
                                      rig.ParamPath().c_str());
    }
    CSlotDevice qc;
    EXPECT_EQ(RunJob(rig, "drive", true, qc), f.message) << qc.m_MessageText << rig.Report();
    if (!f.changeFile.empty()) plat::fs::test::WriteHostFile(content + "/" + f.changeFile, saved);
  }
  // The drive still holds the customer's content after the failed runs.
  rig.WriteParameters(Parameters(content));
  CSlotDevice qc;
  EXPECT_EQ(RunJob(rig, "drive", true, qc), 0) << qc.m_MessageText << rig.Report();
}

TEST_F(RigSequencesTest, ProductionFailsAtEachFaultWithItsMessage) {
  struct Fault {
    const char* keys;    // the drive's fault
    const char* extra;   // further parameter lines
    const char* source;  // another source folder
    int message;
  };
  const Fault faults[] = {
      {"fault_flash_id = -1\n", "", nullptr, msg::kHardwareError},
      {"fault_drop_on = 06\n", "", nullptr, msg::kWriteInfoBlockError},
      {"", "[Configuration]\nFlash Pieces = 3\n", nullptr, msg::kIncorrectFlashCount},
      {"", "", "/nonexistent/content", msg::kCopySourceFailed},
      {"lock_switch = 1\n", "", nullptr, msg::kWriteError},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(std::string(f.keys) + f.extra);
    FlashRig rig({{"drive", "qx7150-small", f.keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string content = f.source != nullptr ? std::string(f.source) : MakeContent(rig);
    rig.WriteParameters(Parameters(content) + f.extra);
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev), f.message) << dev.m_MessageText << rig.Report();
    // The report carries the failure's line, whatever later steps wrote.
    EXPECT_NE(rig.Report().find(plat::LoadString(f.message)), std::string::npos) << rig.Report();
  }
}

// The report holds whole lines, also of the messages formed without a line
// end, and a negative result is printed with its sign.
TEST_F(RigSequencesTest, ReportLinesAreWholeAndResultsKeepTheirSign) {
  struct Case {
    const char* keys;    // the drive's fault
    const char* source;  // another source folder
    int message;
    const char* line;  // how the report's line ends
  };
  const Case cases[] = {
      {"", "/nonexistent/content", msg::kCopySourceFailed, "Copy source failed.\r\n"},
      {"write_errors = 0\n", nullptr, msg::kFormatFileSystemError,
       "Format File System Error, returned -3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FlashRig rig({{"drive", "qx7150-small", c.keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string content = c.source != nullptr ? std::string(c.source) : MakeContent(rig);
    rig.WriteParameters(Parameters(content));
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev), c.message) << dev.m_MessageText << rig.Report();
    const std::string report = rig.Report();
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    EXPECT_EQ(report.back(), '\n') << report;
  }
}

// A W17 drive of firmware 1.1 whose bad-block table has reached the
// reserve block fails production before any other check.
TEST_F(RigSequencesTest, FullBadBlockTableFailsProduction) {
  for (const char* keys : {"", "fault_bbt_full = 1\n"}) {
    SCOPED_TRACE(keys);
    FlashRig rig({{"drive", "qx7170", keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(Parameters(MakeContent(rig)));
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev), keys[0] == 0 ? 0 : msg::kTooMuchBadBlocks)
        << dev.m_MessageText << rig.Report();
  }
}

// Start turns away drives with newer firmware than the station accepts and
// drives on a USB 1.1 port; the limits themselves pass.
TEST_F(RigSequencesTest, StartRejectsNewFirmwareAndSlowPorts) {
  struct Case {
    const char* what;
    std::function<void(DriveRecord&)> change;
    int error;
  };
  auto dated = [](uint8_t y, uint8_t m, uint8_t d) {
    return [=](DriveRecord& r) {
      r.firmware[3] = y;
      r.firmware[4] = m;
      r.firmware[5] = d;
    };
  };
  auto port = [](uint16_t version) {
    return [=](DriveRecord& r) {
      r.head.pageVersion = version;
      r.head.usbLevel = 0x20;
      r.head.idPage[245] = 0x11;
    };
  };
  const Case cases[] = {
      {"firmware of 2008-03-31", dated(8, 3, 31), 0},
      {"firmware of 2008-03-32", dated(8, 3, 32), msg::kApplicationUpdate},
      {"firmware of 2008-04-01", dated(8, 4, 1), msg::kApplicationUpdate},
      {"firmware of 2009-01-01", dated(9, 1, 1), msg::kApplicationUpdate},
      {"USB 1.1 port", port(0x0105), msg::kNotUsb20Port},
      {"USB 1.1 port of an older page", port(0x0104), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(Parameters(MakeContent(rig)));
    DriveRecord record;
    ASSERT_EQ(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
    record.head.configuredMode = 3;
    c.change(record);
    CSlotDevice dev;
    dev.LoadDriveRecord(record);
    dev.m_SlotIndex = 0;
    dev.RunStart(&lock);
    EXPECT_EQ(dev.m_Error, c.error) << dev.m_MessageText << rig.Report();
    EXPECT_EQ(dev.devHandle, plat::kInvalidHandleValue);  // closed on every way out
  }
}

TEST_F(RigSequencesTest, ParameterFileMissingFailsBeforeAnyCommand) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  DriveRecord record;
  ASSERT_EQ(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
  dev.LoadDriveRecord(record);
  fsys::remove(rig.ParamPath());
  rig.ClearLog("drive");
  dev.RunStart(&lock);
  // The parameter reader records the missing file first; Start adds its own line.
  EXPECT_EQ(dev.m_Error, msg::kParameterFileNotFound);
  EXPECT_EQ(dev.m_MessageText, plat::LoadString(msg::kLoadFilesInAdvance));
  EXPECT_TRUE(rig.Rig().CommandLog("drive").empty());
}

TEST_F(RigSequencesTest, PasswordDriveRunsTheChecksWithThePasswordSetAndLeavesItDisabled) {
  FlashRig rig({{"drive", "qx7150-secure", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::string content = MakeContent(rig);
  rig.WriteParameters(Parameters(content));
  {
    // The drive's first unit carries its volume already; this pass checks it.
    CSlotDevice prep;
    prep.devHandle = prep.OpenVolumeHandle(rig.Letter("drive"));
    prep.ident.letter = static_cast<uint8_t>(rig.Letter("drive") - 'A');
    ASSERT_EQ(prep.FormatVolume(prep.Letter(), 0, 64000, 14, "PRODUCT"), 0);
    prep.CloseVolumeHandle(&prep.devHandle);
  }
  CSlotDevice dev;
  EXPECT_EQ(RunJob(rig, "drive", false, dev), 0) << dev.m_MessageText << rig.Report();
  EXPECT_EQ(dev.m_PasswordState, 3);
  uint8_t status[8] = {};
  ASSERT_EQ(dev.GetSecurityStatus(rig.Letter("drive"), 0, 0, status), 0);
  EXPECT_EQ(status[0], 0xA0);  // no password in force
}

}  // namespace
}  // namespace trellon
