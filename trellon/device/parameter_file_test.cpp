/*
 * Checks how a CSlotDevice turns the text of a parameter file into its fields, covering defaults,
 * unit conversion, refusals and the station's serial counter. The fixture's Load writes the text,
 * points the device at it and calls LoadParameters, after which a test compares the fields. Values
 * that steer the result, such as m_QcFlag or totalSectors, are set before the load. The station
 * file path and station names are set through free functions, outside the device, so they outlast
 * it and are cleared again afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

class ParameterFileTest : public testing::ReportFolderTest {
 protected:
  ParameterFileTest() {
    SetStationFilePath(dir.File("PC1.txt"));
    ini = dir.File("slot.ini");
  }
  ~ParameterFileTest() override { SetStationFilePath(""); }
  void Load(CSlotDevice& dev, const std::string& text) {
    testing::WriteAll(ini, text);
    dev.m_ParamPath = ini;
    dev.LoadParameters();
  }
  // An absent file or key gives the default -1, returned as 0xFFFFFFFF, so it cannot pass for a
  // counter of 0.
  uint32_t StationCounter() {
    return plat::GetPrivateProfileInt("Customize Info", "Serial Number", -1,
                                      dir.File("PC1.txt").c_str());
  }
  // Time moves only when a test advances it, which lets the daily reset be tested without waiting.
  plat::ScopedFakeClock clock;
  std::string ini;
};

// A bare name gets ".\" in front, while a drive letter, "\\" or ".\" at the start leaves the path
// alone. "..\x.ini" starts with two dots, so it is completed too. None of these files exists,
// hence error 146 for each.
TEST_F(ParameterFileTest, PathCompletion) {
  struct Case {
    const char* given;
    const char* used;
  } cases[] = {{"x.ini", ".\\x.ini"},
               {"C:\\p\\x.ini", "C:\\p\\x.ini"},
               {"\\\\srv\\x.ini", "\\\\srv\\x.ini"},
               {".\\x.ini", ".\\x.ini"},
               {"..\\x.ini", ".\\..\\x.ini"}};
  for (const Case& c : cases) {
    CSlotDevice dev;
    dev.m_ParamPath = c.given;
    dev.LoadParameters();
    EXPECT_STREQ(dev.m_ParamPathText, c.used);
    EXPECT_EQ(dev.m_ParamFileMissing, 1);
    EXPECT_EQ(dev.m_Error, 146);
    EXPECT_EQ(dev.m_MessageText, "Parameter file not found!!!\r\n");
  }
}

TEST_F(ParameterFileTest, DefaultsAndAbsentKeyMarkers) {
  CSlotDevice dev;
  dev.ident.totalSectors = 1000000;
  Load(dev, "[Misc]\nMake Report=0\n");
  EXPECT_EQ(dev.m_ParamFileMissing, 0);
  const SlotParameters& p = dev.m_Params;
  EXPECT_EQ(p.makeReport, 0);
  // The default leaves 2048 sectors free and rounds down to an even number: 1000000 gives 997952.
  EXPECT_EQ(p.partitionBoundary, (1000000u - 2048u) / 2u * 2u);
  EXPECT_EQ(p.expectedClusterSize, 0);
  EXPECT_EQ(p.bsVolumeLabel, 1);
  EXPECT_EQ(p.xceFlashClock, 1);
  EXPECT_EQ(p.iniMode, 3);
  EXPECT_STREQ(p.volumeLabel, "");
  EXPECT_EQ(p.agAndCheck, 0);
  EXPECT_EQ(dev.m_SerialPrefixLength, 0);
  // QC keys are not read in a production run.
  EXPECT_EQ(p.qcVid, 0);
}

// A boundary of 5000 is doubled to 10000. 1000 would double to 2000 and is raised to the minimum
// of 2048, while 999999999 is kept undoubled.
TEST_F(ParameterFileTest, BoundaryAndClusterRules) {
  struct Case {
    const char* boundary;
    uint32_t expected;
  } boundaries[] = {{"5000", 10000}, {"1000", 2048}, {"999999999", 999999999}};
  for (const Case& c : boundaries) {
    CSlotDevice dev;
    Load(dev, std::string("[Configuration]\nPartition Boundary=") + c.boundary + "\n");
    EXPECT_EQ(dev.m_Params.partitionBoundary, c.expected) << c.boundary;
  }
  // A plain number counts sectors and a K suffix counts kilobytes, so "4K" is 8 sectors of 512
  // bytes. The suffix may be lower case and follow a space. "3" is rounded up to the next power of
  // two, and 0 stays 0.
  struct Cluster {
    const char* value;
    uint8_t expected;
  } clusters[] = {{"16", 16}, {"4K", 8}, {"4 k", 8}, {"3", 4}, {"32K", 64}, {"0", 0}};
  for (const Cluster& c : clusters) {
    CSlotDevice dev;
    Load(dev, std::string("[Configuration]\nCluster Size=") + c.value + "\n");
    EXPECT_EQ(dev.m_Params.expectedClusterSize, c.expected) << c.value;
  }
  // No FAT volume of ours has clusters above 32 KB: such a size refuses the file.
  for (const char* value : {"200", "128", "64K"}) {
    CSlotDevice dev;
    Load(dev, std::string("[Configuration]\nCluster Size=") + value + "\n");
    // A refused value raises the same flag as a missing file, so the message has to name the key
    // to tell the two apart.
    EXPECT_EQ(dev.m_ParamFileMissing, 1) << value;
    EXPECT_NE(dev.m_MessageText.find("\"Cluster Size\""), std::string::npos) << value;
  }
}

TEST_F(ParameterFileTest, QcTextsFirmwareAndMode) {
  CSlotDevice dev;
  dev.m_QcFlag = 1;
  Load(dev,
       "[QC]\nInquiry Version=1.0\nInquiry Vendor ID=ABCDEFGHIJK\nFirmware Version=1.10.05\n"
       "Year=8\n");
  // Texts are brought to a fixed width: "1.0" is padded to 4 characters, the vendor is cut to 8,
  // and the absent product becomes a padded "NOCMP".
  EXPECT_STREQ(dev.m_Params.qcInquiryRevision, "1.0 ");
  EXPECT_STREQ(dev.m_Params.qcInquiryVendor, "ABCDEFGH");
  EXPECT_STREQ(dev.m_Params.qcProduct, "NOCMP           ");
  // The digits of each version part are read as hexadecimal, so "10" is stored as 0x10 and not as
  // 10. Year stays decimal, and the entry without a key reads 255.
  EXPECT_EQ(dev.m_QcVersion[0], 0x01);
  EXPECT_EQ(dev.m_QcVersion[1], 0x10);
  EXPECT_EQ(dev.m_QcVersion[2], 0x05);
  EXPECT_EQ(dev.m_QcVersion[3], 8);
  EXPECT_EQ(dev.m_QcVersion[4], 255);
  EXPECT_EQ(dev.ident.configuredMode, 0);
  EXPECT_EQ(dev.m_Params.qcVid, controller::VID_B);

  CSlotDevice absent;
  absent.m_QcFlag = 1;
  Load(absent, "[QC]\n");
  EXPECT_EQ(absent.m_QcVersion[0], 0xFF);
  EXPECT_EQ(absent.m_QcVersion[2], 0xFF);

  // Mode 21 is not accepted and falls back to 3, the value an absent key gives.
  for (auto [mode, kept] : {std::pair{14, 14}, {21, 3}, {8, 8}}) {
    CSlotDevice mp;
    Load(mp, "[Extra]\nMode=" + std::to_string(mode) + "\n");
    EXPECT_EQ(mp.m_Params.iniMode, kept) << mode;
  }
}

TEST_F(ParameterFileTest, PrefixAndLabels) {
  // The prefix is upper-cased, ends at the first character that is not a hex digit and holds at
  // most 12. "g12" gives an empty prefix, which shows that reading stops there and does not skip
  // ahead.
  struct Case {
    const char* prefix;
    const char* kept;
  } cases[] = {{"ab12-x", "AB12"}, {"0123456789abcdef", "0123456789AB"}, {"g12", ""}};
  for (const Case& c : cases) {
    CSlotDevice dev;
    Load(dev, std::string("[Customize Info]\nPrefix=") + c.prefix +
                  "\n[Misc]\nVolume Label=UNKNOW_X\nPrivacy Volume Label=\"DATA   \"\n");
    EXPECT_STREQ(dev.m_SerialPrefix, c.kept);
    EXPECT_EQ(dev.m_SerialPrefixLength, static_cast<int>(std::strlen(c.kept)));
    EXPECT_STREQ(dev.m_Params.volumeLabel, "");
    EXPECT_STREQ(dev.m_Params.privacyLabel, "DATA");
  }
}

// The index file is searched by line name as section and PC name as key. PC07 finds 0x21; PC08 has
// no key, so the device keeps the 5 it had.
TEST_F(ParameterFileTest, PcIndexFile) {
  SetStationNames("PC07", "LINE2");
  testing::WriteAll(dir.File("pcs.ini"), "[LINE2]\nPC07=0x21\n");
  CSlotDevice dev;
  dev.m_PcIndex = 5;
  Load(dev, "[Configuration]\nPC Index file=" + dir.File("pcs.ini") + "\n");
  EXPECT_EQ(dev.m_PcIndex, 0x21u);
  SetStationNames("PC08", "LINE2");
  CSlotDevice other;
  other.m_PcIndex = 5;
  Load(other, "[Configuration]\nPC Index file=" + dir.File("pcs.ini") + "\n");
  EXPECT_EQ(other.m_PcIndex, 5u);
  SetStationNames("", "");
}

TEST_F(ParameterFileTest, StationCounterKeptInStep) {
  {
    // The start number only raises the counter: 0x100 leaves 0x120 and its text untouched, 0x200
    // replaces it. Of 0x10300 the low 16 bits remain, 0x300.
    CSlotDevice dev;
    plat::WritePrivateProfileString("Customize Info", "Serial Number", "0x120",
                                    dir.File("PC1.txt").c_str());
    Load(dev, "[Customize Info]\nStart Serial Number=0x100\n");
    EXPECT_EQ(StationCounter(), 0x120u);
    EXPECT_EQ(plat::GetPrivateProfileString("Customize Info", "Serial Number", "",
                                            dir.File("PC1.txt").c_str()),
              "0x120");
    Load(dev, "[Customize Info]\nStart Serial Number=0x200\n");
    EXPECT_EQ(StationCounter(), 0x200u);
    Load(dev, "[Customize Info]\nStart Serial Number=0x10300\n");
    EXPECT_EQ(StationCounter(), 0x300u);
  }
  // Daily reset.
  CSlotDevice dev;
  // With no timestamp stored yet, the reset applies at once and lowers the counter from 0x300 to
  // 0x40, which a start number alone would not do.
  std::string slot = "[Configuration]\nReset Serial Number=1\n[Customize Info]\nSerial Number=7\n";
  Load(dev, slot + "Start Serial Number=0x40\n");
  EXPECT_EQ(StationCounter(), 0x40u);
  EXPECT_NE(plat::GetPrivateProfileInt("Update", "timestamp", 0, dir.File("PC1.txt").c_str()), 0u);
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "0x55",
                                  dir.File("PC1.txt").c_str());
  Load(dev, slot + "Start Serial Number=0x40\n");
  EXPECT_EQ(StationCounter(), 0x55u);  // same day: left alone
  clock->Advance(24ull * 3600 * 1000);
  Load(dev, slot);
  EXPECT_EQ(StationCounter(), 7u);  // next day, no start: the slot file's own value
}

// The setting is read straight from the file at m_ParamPath, without LoadParameters, so rewriting
// the file is enough to change the next answer.
TEST_F(ParameterFileTest, FingerprintSensorSetting) {
  uint8_t block[512] = {};
  CSlotDevice dev;
  testing::WriteAll(ini, "[Configuration]\nFingerPrint Sensor=2\n");
  dev.m_ParamPath = ini;
  dev.ident.modelWord = controller::W15;
  dev.ident.idPage[154] = 0xFF;
  dev.ident.idPage[155] = 1;
  dev.m_Firmware[0] = 1;
  dev.m_Firmware[1] = 0x10;
  EXPECT_EQ(dev.ReadFingerprintSensorSetting(block), 0);
  // The value is stored beside its complement: 2 at 279 and 0xFD at 278.
  EXPECT_EQ(block[278], 0xFD);
  EXPECT_EQ(block[279], 2);
  dev.ident.modelWord = controller::W13;
  // The 7 is a marker: a refused model must leave the block as it was.
  block[278] = 7;
  EXPECT_EQ(dev.ReadFingerprintSensorSetting(block), -258);
  EXPECT_EQ(block[278], 7);
  testing::WriteAll(ini, "[Configuration]\n");
  // Without the key the same model is no error, and both bytes are cleared.
  EXPECT_EQ(dev.ReadFingerprintSensorSetting(block), 0);
  EXPECT_EQ(block[278], 0);
  EXPECT_EQ(block[279], 0);
}

}  // namespace
}  // namespace trellon
