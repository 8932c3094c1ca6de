// The production and quality-check sequences end to end through Start on
// simulated drives: a drive goes from its parameter file to a pass in MP and
// then in QC, each injected fault ends with its message, and the volumes
// the production run wrote pass fsck.fat and read back in mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/string_table.h"
#include "platform/base/sync.h"
#include "platform/fs/fs_test_support.h"
#include "platform/profile/profile.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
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
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
  }

  // One test job: the scan's record of a unit of the drive, with what
  // `configure` sets as the station's scan would, then Start; the slot's result.
  int RunScanned(FlashRig& rig, const std::string& name, uint8_t lun, bool qc, CSlotDevice& dev,
                 const std::function<void(DriveRecord&)>& configure) {
    DriveRecord record;
    int r = testing::ScanLetter(rig.Letter(name, lun), rig.ParamPath(), &record);
    if (r != 0) return 100000 + r;
    configure(record);
    record.qcFlag = qc ? 1 : 0;
    record.optionFlag = qc ? 1 : 0;
    dev.LoadDriveRecord(record);
    dev.m_SlotIndex = 0;
    dev.RunStart(&lock);
    return dev.m_Error;
  }

  // The test job of the drive's first unit.
  int RunJob(FlashRig& rig, const std::string& name, bool qc, CSlotDevice& dev, uint8_t mode = 3,
             uint8_t clusterPreset = 0) {
    return RunScanned(rig, name, 0, qc, dev, [&](DriveRecord& record) {
      // The station's scan takes the configured mode from [Extra] "Mode" and
      // the cluster-size preset from [Configuration] "Cluster Size".
      record.head.configuredMode = mode;
      record.head.clusterPreset = clusterPreset;
    });
  }

  // The test job of a unit of the drive (the station's second pass for unit 1).
  int RunUnitJob(FlashRig& rig, const std::string& name, uint8_t lun, bool qc, CSlotDevice& dev,
                 uint8_t mode) {
    return RunScanned(rig, name, lun, qc, dev, [&](DriveRecord& record) {
      record.head.configuredMode = mode;
      // The station's scan tells the units apart by their system pages.
      record.head.secondLunPass = lun;
    });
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
    return testing::StationParameters(content, extra);
  }

  // Parameters with the lines of `extra` in their sections: a key goes into
  // the file's first section of its name, where the reader finds it.
  std::string Merged(const std::string& content, const std::string& extra) {
    std::string text = Parameters(content);
    std::string section;
    std::istringstream lines(extra);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (line.front() == '[') {
        section = line;
        continue;
      }
      size_t at = text.find(section + "\n");
      if (at == std::string::npos) {
        text += section + "\n" + line + "\n";
      } else {
        text.insert(at + section.size() + 1, line + "\n");
      }
    }
    return text;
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

// The configured cluster size is what the volume gets, where some FAT type
// can have it: the small drive's 64000 sectors take 8K and 32K clusters as
// FAT12, and the check of the quality run finds them.
TEST_F(RigSequencesTest, ConfiguredClusterSizeIsWhatTheVolumeGets) {
  struct Case {
    const char* value;
    uint8_t sectors;
  } cases[] = {{"8K", 16}, {"32K", 64}, {"16", 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(Parameters(
        MakeContent(rig), std::string("[Configuration]\nCluster Size = ") + c.value + "\n"));
    {
      CSlotDevice dev;
      ASSERT_EQ(RunJob(rig, "drive", false, dev, 3, c.sectors), 0)
          << dev.m_MessageText << rig.Report();
    }
    rig.Replug("drive");
    std::string image = DumpDrive(rig, "drive");
    auto fsck = plat::fs::test::Fsck(image);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    std::ifstream in(image, std::ios::binary);
    char boot[512] = {};
    in.read(boot, sizeof boot);
    EXPECT_EQ(static_cast<uint8_t>(boot[13]), c.sectors);
    EXPECT_EQ(plat::fs::test::MtoolsRead(image, "/readme.txt"), "Welcome to the drive.\n");
    CSlotDevice qc;
    EXPECT_EQ(RunJob(rig, "drive", true, qc, 3, c.sectors), 0) << qc.m_MessageText << rig.Report();
  }
}

// A cluster size that no FAT volume of the drive can have stops the run
// before anything is written, with a message that says why.
TEST_F(RigSequencesTest, ClusterSizeNoVolumeCanHaveIsRefusedBeforeTheDriveIsTouched) {
  FlashRig rig({{"drive", "qx7150", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(
      Parameters(MakeContent(rig), "[Configuration]\nFile System 1 = 2\nCluster Size = 32K\n"));
  CSlotDevice dev;
  rig.ClearLog("drive");
  EXPECT_EQ(RunJob(rig, "drive", false, dev, 3, 64), msg::kIncorrectClusterSize);
  EXPECT_NE(dev.m_MessageText.find("\"Cluster Size\" of 64 sectors fits no FAT volume"),
            std::string::npos)
      << dev.m_MessageText;
  for (const sim::CommandRecord& r : rig.Rig().CommandLog("drive")) {
    EXPECT_NE(r.Opcode(), 0x2A);  // no WRITE(10)
  }
}

// Labels: the quality run compares the label as production wrote it (upper
// case), and the boot sector names the root's label.
TEST_F(RigSequencesTest, LabelsPassProductionThenQualityCheckAsWritten) {
  struct Case {
    const char* label;
    const char* extra;
    const char* written;  // the 11 bytes of the boot sector's label field
  } cases[] = {
      {"My Label", "", "MY LABEL   "},
      {"PRODUCT", "[Configuration]\nBS volume label = 0\n", "PRODUCT    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string text = Parameters(MakeContent(rig), c.extra);
    text.replace(text.find("Volume Label = PRODUCT"), 22, std::string("Volume Label = ") + c.label);
    rig.WriteParameters(text);
    {
      CSlotDevice dev;
      ASSERT_EQ(RunJob(rig, "drive", false, dev), 0) << dev.m_MessageText << rig.Report();
    }
    rig.Replug("drive");
    std::string image = DumpDrive(rig, "drive");
    std::ifstream in(image, std::ios::binary);
    char boot[512] = {};
    in.read(boot, sizeof boot);
    EXPECT_EQ(std::string(boot + 43, 11), c.written);
    auto fsck = plat::fs::test::Fsck(image);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    CSlotDevice qc;
    EXPECT_EQ(RunJob(rig, "drive", true, qc), 0) << qc.m_MessageText << rig.Report();
  }
}

TEST_F(RigSequencesTest, LabelAVolumeCannotHoldRefusesTheFile) {
  for (const char* label : {"My.Label", "M\xC3\xBCnchen"}) {
    SCOPED_TRACE(label);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string text = Parameters(MakeContent(rig));
    text.replace(text.find("Volume Label = PRODUCT"), 22, std::string("Volume Label = ") + label);
    rig.WriteParameters(text);
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev), msg::kParameterFileNotFound);
    EXPECT_NE(rig.Report().find(std::string("[Misc] \"Volume Label\" = ") + label +
                                " cannot name a FAT volume"),
              std::string::npos)
        << rig.Report();
  }
}

// Source names a FAT volume cannot keep apart or keep at all stop the copy,
// naming the file.
TEST_F(RigSequencesTest, SourceNamesAVolumeCannotHoldFailTheCopy) {
  struct Case {
    const char* first;
    const char* second;  // "" for none
    const char* named;
  } cases[] = {{"Readme.txt", "README.TXT", "README.TXT"},
               {"notes.", "", "notes."},
               {"Manuals/trailing ", "", "trailing "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string root = rig.File("source");
    fsys::create_directories(root + "/Manuals");
    plat::fs::test::WriteHostFile(root + "/" + c.first, "one\n");
    if (*c.second) plat::fs::test::WriteHostFile(root + "/" + c.second, "two\n");
    rig.WriteParameters(Parameters(root));
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev), msg::kCopySourceFailed) << rig.Report();
    const std::string report = rig.Report();
    // The case clash is found at whichever of the two names comes second.
    if (*c.second) {
      EXPECT_TRUE(report.find("README.TXT\"") != std::string::npos ||
                  report.find("Readme.txt\"") != std::string::npos)
          << report;
    } else {
      EXPECT_NE(report.find(std::string(c.named) + "\""), std::string::npos) << report;
    }
  }
}

// A unit the scan found without the flash-LUN flag is held to the size of
// the flash it lies on, as the flash disk unit is.
TEST_F(RigSequencesTest, UnitWithoutTheFlashLunFlagIsHeldToTheFlashSize) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(MakeContent(rig)));
  DriveRecord record;
  ASSERT_EQ(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
  ASSERT_EQ(record.head.flashLun, 1);
  record.head.flashLun = 0;
  record.head.configuredMode = 3;
  CSlotDevice dev;
  dev.LoadDriveRecord(record);
  dev.m_SlotIndex = 0;
  dev.RunStart(&lock);
  EXPECT_EQ(dev.m_Error, 0) << dev.m_MessageText << rig.Report();
  EXPECT_GE(dev.X_Size, dev.m_SectorCount);
  EXPECT_NE(dev.m_SectorCount, 0u);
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

// Modes with a second volume or a hidden area: production lays the volumes
// down through the single unit of a fresh drive, the drive comes back split
// as the block says, and the quality check passes on every unit.
struct SplitCase {
  uint8_t mode;
  // Further parameter lines; %PRIVACY% names the privacy folder, %HIDDEN%
  // the hidden image.
  const char* extra;
  int units;
  bool publicContent;  // the public volume is filled from the source folder
};

class RigSplitModesTest : public RigSequencesTest,
                          public ::testing::WithParamInterface<SplitCase> {};

TEST_P(RigSplitModesTest, DrivePassesProductionThenQualityCheckOnEveryUnit) {
  const SplitCase& c = GetParam();
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::string content = MakeContent(rig);
  // The privacy volume gets a folder of its own.
  std::string privacy = rig.File("privacy");
  fsys::create_directories(privacy);
  plat::fs::test::WriteHostFile(privacy + "/secret.txt", "for the second volume\n");
  std::string extra = c.extra;
  if (size_t at = extra.find("%PRIVACY%"); at != std::string::npos) extra.replace(at, 9, privacy);
  std::string hidden = rig.File("hidden.bin");
  plat::fs::test::WriteHostFile(hidden, plat::fs::test::Pattern(40000, 11));
  if (size_t at = extra.find("%HIDDEN%"); at != std::string::npos) extra.replace(at, 8, hidden);
  std::string text = Merged(c.publicContent ? content : "", extra);
  text.replace(text.find("Mode = 3"), 8, "Mode = " + std::to_string(c.mode));
  rig.WriteParameters(text);
  {
    CSlotDevice dev;
    ASSERT_EQ(RunJob(rig, "drive", false, dev, c.mode), 0) << dev.m_MessageText << rig.Report();
  }
  rig.Replug("drive");
  for (uint8_t lun = 0; lun < c.units; ++lun) {
    SCOPED_TRACE(lun);
    ASSERT_NE(rig.Letter("drive", lun), 0);
    CSlotDevice qc;
    EXPECT_EQ(RunUnitJob(rig, "drive", lun, true, qc, c.mode), 0)
        << qc.m_MessageText << rig.Report();
  }
  EXPECT_EQ(rig.Letter("drive", static_cast<uint8_t>(c.units)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RigSplitModesTest,
    ::testing::Values(SplitCase{7,
                                "[Configuration]\nPartition Boundary = 10240\n"
                                "[Misc]\nPrivacy Folder = %PRIVACY%\n"
                                "Privacy Volume Label = PRIVATE\n",
                                2, true},
                      SplitCase{12,
                                "[Configuration]\nPartition Boundary = 10240\n"
                                "[Misc]\nPrivacy Folder = %PRIVACY%\n",
                                2, true},
                      SplitCase{3, "[Configuration]\nHidden Size = 2\n", 1, true},
                      // The hidden image is compared through the vendor's raw reads.
                      SplitCase{3, "[Configuration]\nHidden Size = 2\nHidden Source = %HIDDEN%\n",
                                1, true},
                      // The public volume of mode 23 stays empty.
                      SplitCase{23, "[Configuration]\nHidden Size = 2\n", 1, false}));

// A step of the content that fails (a volume format, an image dump, an image
// that is missing) records its message and fails the drive, whatever the
// retry of the step and the later checks find.
TEST_F(RigSequencesTest, FailedContentStepFailsProduction) {
  struct Case {
    const char* what;
    uint8_t mode;
    std::string extra;
    int64_t errorFromEnd;  // a write error this many sectors before the end; -1 none
    int64_t errorAt;       // a write error at this sector; -1 none
    int message;
  };
  const std::string boundary = "[Configuration]\nPartition Boundary = 10240\n";
  const std::string hidden = "[Configuration]\nHidden Size = 2\n";
  const Case cases[] = {
      {"privacy boot sector of mode 7", 7, boundary, -1, 20480, msg::kFormatFileSystemError},
      {"privacy boot sector of mode 12", 12, boundary, -1, 20480, msg::kFormatFileSystemError},
      {"hidden volume", 3, hidden, 4096, -1, msg::kFormatFileSystemError},
      {"hidden image", 3, hidden + "Hidden Source = %IMAGE%\n", 4096, -1, msg::kDumpHiddenImage},
      {"missing CD-ROM image", 21, boundary + "[Misc]\nCDROM Image = /nonexistent/cd.iso\n", -1, -1,
       msg::kBinaryCodeNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string content = MakeContent(rig);
    std::string image = rig.File("hidden.bin");
    plat::fs::test::WriteHostFile(image, plat::fs::test::Pattern(5000, 3));
    std::string extra = c.extra;
    if (size_t at = extra.find("%IMAGE%"); at != std::string::npos) extra.replace(at, 7, image);
    std::string text = Merged(content, extra);
    text.replace(text.find("Mode = 3"), 8, "Mode = " + std::to_string(c.mode));
    rig.WriteParameters(text);
    CSlotDevice probe;
    uint8_t cap[8] = {};
    ASSERT_EQ(probe.ReadCapacity(rig.Letter("drive"), cap), 0);
    const uint64_t total = (uint64_t{cap[0]} << 24 | cap[1] << 16 | cap[2] << 8 | cap[3]) + 1;
    if (c.errorFromEnd >= 0) {
      rig.Rig().Storage("drive")->AddWriteError(0, total - static_cast<uint64_t>(c.errorFromEnd));
    }
    if (c.errorAt >= 0)
      rig.Rig().Storage("drive")->AddWriteError(0, static_cast<uint64_t>(c.errorAt));
    CSlotDevice dev;
    EXPECT_EQ(RunJob(rig, "drive", false, dev, c.mode), c.message)
        << dev.m_MessageText << rig.Report();
    EXPECT_NE(rig.Report().find(plat::LoadString(c.message)), std::string::npos) << rig.Report();
  }
}

// The write-protect round after the unlock reads the switch with MODE
// SENSE; a switch that cannot be read fails the drive.
TEST_F(RigSequencesTest, UnreadableSwitchFailsTheWriteProtectTest) {
  for (const char* profile : {"qx7140", "qx7170"}) {
    SCOPED_TRACE(profile);
    for (bool fault : {false, true}) {
      FlashRig rig({{"drive", profile, fault ? "fault_mode_sense = -1\n" : ""}});
      ASSERT_TRUE(rig.ok()) << rig.Error();
      DriveRecord record;
      ASSERT_EQ(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
      CSlotDevice dev;
      dev.LoadDriveRecord(record);
      dev.CheckWriteProtect();
      EXPECT_EQ(dev.m_Error, fault ? msg::kModeSenseError : kNoResult);
    }
  }
}

}  // namespace
}  // namespace trellon
