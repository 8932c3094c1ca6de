/*
 * Writes small parameter files and compares the outcome of checking them with the exact message or
 * verdict expected. The fixture gives the station a name and a file in the test folder, because
 * the PC index check builds its key from the station names. The last test goes through a slot
 * object instead, to show that a refusal reaches its error fields.
 */
#include "trellon/device/parameter_check.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/clock.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"

namespace trellon {
namespace {

class ParameterCheckTest : public testing::ReportFolderTest {
 protected:
  ParameterCheckTest() {
    // The station path and names are set through free functions and outlive the fixture, so the
    // destructor clears them for the tests that follow.
    SetStationFilePath(dir.File("PC1.txt"));
    SetStationNames("PC1", "LAB");
    ini = dir.File("slot.ini");
  }
  ~ParameterCheckTest() override {
    SetStationFilePath("");
    SetStationNames("", "");
  }
  // The text goes through a real file, so the profile reader's handling of sections, blanks and
  // values is part of what is tested.
  std::string Check(const std::string& text, bool qc = false) {
    testing::WriteAll(ini, text);
    return CheckParameterValues(ini, qc);
  }
  plat::ScopedFakeClock clock;
  std::string ini;
};

// Several values would look harmless once wrapped or cut. A hidden size of 4194304 MB times 1024
// is 2^32 KB, which is 0 in 32 bits, and so is 0x100000000; a VID of 0x123456 would become 0x3456
// in 16 bits. The whole message is compared, so a change to its wording or to the list of modes
// must be made here too.
TEST_F(ParameterCheckTest, ValuesOutOfRangeNameTheirKeyAndRange) {
  struct Case {
    std::string text;
    bool qc;
    std::string message;  // "" when the file can be used
  } cases[] = {
      {"[Configuration]\nHidden Size KB = 1024\nPartition Boundary = 999999999\n", false, ""},
      {"[Configuration]\nHidden Size = 4194304\n", false,
       "Parameter file: [Configuration] \"Hidden Size\" = 4194304 is out of range; allowed: 0 to "
       "2097151."},
      {"[Configuration]\nHidden Size KB = 0x100000000\n", false,
       "Parameter file: [Configuration] \"Hidden Size KB\" = 0x100000000 is out of range; "
       "allowed: 0 to 2147483647."},
      {"[Configuration]\nPartition Boundary = -5\n", false,
       "Parameter file: [Configuration] \"Partition Boundary\" = -5 is out of range; allowed: 0 "
       "to 2147483647."},
      {"[Configuration]\nPartition Boundary = 99999999999999\n", false,
       "Parameter file: [Configuration] \"Partition Boundary\" = 99999999999999 is out of range; "
       "allowed: 0 to 2147483647."},
      {"[Customize Info]\nUSB VID = 0x123456\n", false,
       "Parameter file: [Customize Info] \"USB VID\" = 0x123456 is out of range; allowed: 0 to "
       "65535."},
      // The keys of the other kind of run are not used, so not checked.
      {"[Customize Info]\nUSB VID = 0x123456\n", true, ""},
      {"[QC]\nUSB PID = 65536\n", true,
       "Parameter file: [QC] \"USB PID\" = 65536 is out of range; allowed: 0 to 65535."},
      {"[Customize Info]\nPC Number = 300\n", false,
       "Parameter file: [Customize Info] \"PC Number\" = 300 is out of range; allowed: 0 to 255."},
      {"[PC Index]\nLAB(PC1) = 256\n", false,
       "Parameter file: [PC Index] \"LAB(PC1)\" = 256 is out of range; allowed: 0 to 255."},
      {"[Extra]\nMode = 14\n", false, ""},
      {"[Extra]\nMode = 21\n", false, ""},
      {"[Extra]\nMode = 99\n", false,
       "Parameter file: [Extra] \"Mode\" = 99 is out of range; allowed: one of the modes 3, 4, 5, "
       "7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 255."},
      {"[Extra]\nMode = -1\n", true,
       "Parameter file: [Extra] \"Mode\" = -1 is out of range; allowed: one of the modes 3, 4, 5, "
       "7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 255."},
      {"[Configuration]\nCluster Size = 32K\n", false, ""},
      {"[Configuration]\nCluster Size = 64\n", false, ""},
      {"[Configuration]\nCluster Size = 64K\n", false,
       "Parameter file: [Configuration] \"Cluster Size\" = 64K is out of range; allowed: 0 to 64 "
       "sectors, or 0K to 32K."},
      {"[Configuration]\nCluster Size = 200\n", false,
       "Parameter file: [Configuration] \"Cluster Size\" = 200 is out of range; allowed: 0 to 64 "
       "sectors, or 0K to 32K."},
  };
  for (const Case& c : cases) EXPECT_EQ(Check(c.text, c.qc), c.message) << c.text;
}

// TWELVE_CHARS is one byte over the limit of 11. The labels with accented or Chinese letters fail
// on their first byte above the ASCII range, and the others on a plus sign or a dot.
TEST_F(ParameterCheckTest, LabelsMustBeLegalFatLabels) {
  struct Case {
    const char* label;
    bool legal;
  } cases[] = {{"PRODUCT", true},     {"My Label", true},      {"M\xC3\xBCnchen", false},
               {"A-B_C!#$%&'", true}, {"UNKNOW_X", true},      {"My.Label", false},
               {"A+B", false},        {"TWELVE_CHARS", false}, {"\xE4\xB8\xAD\xE6\x96\x87", false},
               {"\xFF\xFE", false}};
  for (const Case& c : cases) {
    std::string message = Check(std::string("[Misc]\nVolume Label = ") + c.label + "\n");
    EXPECT_EQ(message.empty(), c.legal) << c.label << ": " << message;
    // An illegal label must be refused for the label itself, so the message has to name its
    // section and key.
    if (!c.legal) {
      EXPECT_NE(message.find("[Misc] \"Volume Label\""), std::string::npos);
    }
  }
  // The second label key goes through the same rules; here the slash is what makes it illegal.
  EXPECT_NE(Check("[Misc]\nPrivacy Volume Label = a/b\n").find("\"Privacy Volume Label\""),
            std::string::npos);
}

TEST_F(ParameterCheckTest, TextsAreCutOnCharacterBoundaries) {
  // "ÄÖÜ-Ä" is 9 bytes of UTF-8: eight end inside the last Ä, so seven are kept.
  EXPECT_EQ(CutOnCharacter("\xC3\x84\xC3\x96\xC3\x9C-\xC3\x84", 8), "\xC3\x84\xC3\x96\xC3\x9C-");
  // The text is ten bytes long. Byte 8 lies inside the last character, so the cut moves back to 7
  // and keeps the first Chinese character whole.
  EXPECT_EQ(CutOnCharacter("ACME\xE4\xB8\xAD\xE6\x96\x87", 8), "ACME\xE4\xB8\xAD");
  EXPECT_EQ(CutOnCharacter("ACME\xE4\xB8\xAD\xE6\x96\x87", 6), "ACME");
  // Byte 8 begins a character of its own, so nothing is given up and all eight bytes are used.
  EXPECT_EQ(CutOnCharacter("ACMEWIDGETS", 8), "ACMEWIDG");
  EXPECT_EQ(CutOnCharacter("short", 8), "short");
  // Not UTF-8: cut where asked.
  EXPECT_EQ(CutOnCharacter("ABCDEFG\xD6\xD0", 8), "ABCDEFG\xD6");
}

TEST_F(ParameterCheckTest, SlotRefusesTheFileBeforeReadingIt) {
  // The mode is legal, so the VID is the only reason for a refusal.
  testing::WriteAll(ini, "[Customize Info]\nUSB VID = 0x123456\n[Extra]\nMode = 3\n");
  CSlotDevice dev;
  dev.m_ParamPath = ini;
  dev.LoadParameters();
  EXPECT_EQ(dev.m_ParamFileMissing, 1);
  // 146 is msg::kParameterFileNotFound, the id a file that cannot be opened gets as well.
  EXPECT_EQ(dev.m_Error, 146);
  EXPECT_EQ(dev.m_MessageText,
            "Parameter file: [Customize Info] \"USB VID\" = 0x123456 is out of range; allowed: 0 "
            "to 65535.\r\n");
}

}  // namespace
}  // namespace trellon
