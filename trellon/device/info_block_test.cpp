/*
 * Builds INFO blocks against a scripted drive and checks the bytes that reach it, then checks the
 * flash part table parser and loader. The fixture prepares a W15 device whose commands go to
 * InfoScript, which stores a written block and hands it back on the next read. A typical block
 * test writes the ini text, adjusts the device identity, calls PrepareInfoData and then looks at
 * the stored block, the write count and the error fields. The table tests need no drive: they
 * parse short texts or load files, and the loader test changes the tables in use and has to put
 * them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/profile/profile.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using testing::Good;

// A controller that keeps the INFO block it is given and returns it.
struct InfoScript {
  // Only the first byte is 0xA5; the others are 0.
  uint8_t rd[528] = {0xA5};
  uint8_t info[528] = {};
  int infoWrites = 0;
  plat::dev::ScsiReply operator()(const plat::dev::ScsiCommand& c) {
    auto* d = static_cast<uint8_t*>(c.buffer);
    // The write stores 512 of the 528 bytes, so the tail of info stays 0. The counter lets a test
    // prove that a refused pass sent nothing.
    if (c.cdb[0] == 0x06 && c.cdb[1] == 0x06 && c.cdb[2] == 0x01) {
      std::memcpy(info, d, 512);
      ++infoWrites;
    } else if (c.cdb[0] == 0x06 && c.cdb[1] == 0x05) {
      // Comparing three bytes takes in the zero after "RD", so a longer name starting with RD does
      // not match. Other reads of this kind return the stored block.
      std::memcpy(d, std::memcmp(c.cdb + 2, "RD", 3) == 0 ? rd : info, 528);
    } else if (c.direction == plat::dev::kDataIn && d) {
      // Other commands that read data get zeros, so the caller does not work with an unset buffer.
      std::memset(d, 0, c.length);
    }
    return Good(c.length);
  }
};

class InfoBlockTest : public testing::ReportFolderTest {
 protected:
  InfoBlockTest() {
    SetStationFilePath(dir.File("PC1.txt"));
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
    drive = backend->Add('E');
    // Calls the member through this instead of handing over a copy, so the tests see the stored
    // block and the counter in script.
    drive->SetHandler([this](const plat::dev::ScsiCommand& c) { return script(c); });
    // A W15 drive with one Samsung part, firmware 1.10.
    dev.ident.letter = 'E' - 'A';
    dev.ident.modelWord = W15;
    // The model word is held in two places. EarlyModelsKeepTheTemplateDescriptor changes both.
    PutLe16(dev.ident.idPage + 382, W15);
    dev.ident.flashLun = 1;
    dev.ident.totalSectors = 2000000;
    dev.ident.deviceMode = 3;
    FlashIdRecord& f = dev.ident.flashId;
    f.maker = 0xEC;
    const uint8_t id[8] = {0xDA, 0x10, 0x95, 0x44};
    std::memcpy(f.readId, id, 8);
    f.deviceCode = 0xDA;
    f.flashCount = 1;
    dev.m_FlashCount = 1;
    // The first two bytes are the version, with 0x10 for the 10. Byte 6 is 0, so SetFixedTiming
    // stops after the power byte.
    const uint8_t fw[8] = {1, 0x10, 2, 8, 3, 1, 0, 0};
    std::memcpy(dev.m_Firmware, fw, 8);
    ini = dir.File("slot.ini");
    dev.m_ParamPath = ini;
  }
  // Drops the path set in the constructor, which points into this test's folder.
  ~InfoBlockTest() override { SetStationFilePath(""); }
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  testing::ScopedFakeBackend backend;
  std::shared_ptr<testing::FakeDrive> drive;
  InfoScript script;
  // Declared after backend, drive and script, so it is destroyed before them.
  CSlotDevice dev;
  plat::CriticalSection cs;
  std::string ini;
};

TEST_F(InfoBlockTest, FullPathSerialPass) {
  testing::WriteAll(ini,
                    "[Customize Info]\nString Manufacturer Name=ACME\nString Product Name=Stick\n"
                    "Inquiry Vendor ID=UNKNOWN\n[Extra]\nMode=3\n");
  // The serial number comes from the station file, not the ini. 26 is 0x1A, which gives the "001A"
  // at the end of the slot text below.
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "26",
                                  dir.File("PC1.txt").c_str());
  ASSERT_EQ(dev.PrepareInfoData(2, 1, &cs, 0), 0) << dev.m_MessageText;
  const uint8_t* b = script.info;
  EXPECT_EQ(script.infoWrites, 1);
  // The start of the block follows the USB device descriptor: USB version at 2, packet size at 7,
  // vendor id at 8, product id at 10 and the index of the serial string at 16.
  EXPECT_EQ(Le16(b + 2), 0x0200);
  EXPECT_EQ(b[7], 64);
  EXPECT_EQ(Le16(b + 8), VID_A);
  // A low byte of 0x00 also shows that bytes 174, 175 and 189 were 0xFF, as SetModeProductId would
  // otherwise give 0x80.
  EXPECT_EQ(b[10], 0x00);  // mode 3 product id low byte
  EXPECT_EQ(b[11], 0x1E);  // W15
  EXPECT_EQ(b[16], 3);
  EXPECT_EQ(b[44], 18);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 46), 24), "ACME" + std::string(20, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 176), 8), "ACME    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 156), 16), "Stick           ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 184), 4), "1.13");
  EXPECT_EQ(b[155], 1);  // mode code of mode 3
  EXPECT_EQ(b[172], 3);
  EXPECT_EQ(std::memcmp(b + 196, SIG6, 6), 0);
  EXPECT_EQ(b[202], 0);
  EXPECT_EQ(b[203], 7);
  EXPECT_EQ(b[141], 0x00);
  EXPECT_EQ(b[142], 0x89);
  EXPECT_EQ(b[143], 0x01);
  // Timing from the W15/W17 table row of this part; a W15 has no EPROM speed.
  EXPECT_EQ(b[244], 0x4C);
  EXPECT_EQ(b[245], 0x80);
  EXPECT_EQ(b[260], 0);
  EXPECT_EQ(b[255], 50);
  EXPECT_EQ(b[267], 1);
  // The ini disables neither kind of wear levelling, so both bytes hold their "on" values.
  EXPECT_EQ(b[282], 0xEE);
  EXPECT_EQ(b[288], 0xEC);
  EXPECT_EQ(b[96], 26);
  EXPECT_EQ(dev.m_SlotText.size(), 12u);
  EXPECT_EQ(dev.m_SlotText.substr(8), "001A");
  // After a good pass the device's own copy of the page must match what the drive received.
  EXPECT_EQ(std::memcmp(dev.ident.infoPage, b, 512), 0);
  EXPECT_TRUE(dev.m_MessageText.empty());
}

// The customer code counts only together with a vendor id from the ini; in the other cases the
// serial starts with "90".
TEST_F(InfoBlockTest, CustomerCodeGivesTheFirstTwoSerialCharacters) {
  struct Case {
    const char* vid;
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"0x1234", "0x3C", "3C"},
      {"0x1234", "-1", "FF"},  // a negative code still gives two hex digits
      {"0x1234", nullptr, "90"},
      {nullptr, "0x3C", "90"},  // default vendor ids keep "90"
  };
  // The same device runs all the cases, so this also shows that a code does not stick: after "FF"
  // the next case must return to "90".
  for (const Case& c : cases) {
    std::string text = "[Extra]\nMode=3\n[Customize Info]\n";
    if (c.vid) text += std::string("USB VID=") + c.vid + "\n";
    if (c.code) text += std::string("Customer Code=") + c.code + "\n";
    testing::WriteAll(ini, text);
    ASSERT_EQ(dev.PrepareInfoData(0, 1, &cs, 0), 0) << dev.m_MessageText;
    EXPECT_EQ(dev.m_SlotText.substr(0, 2), c.expected) << text;
  }
}

TEST_F(InfoBlockTest, PassWithoutSerial) {
  testing::WriteAll(ini, "[Extra]\nMode=13\n");
  ASSERT_EQ(dev.PrepareInfoData(0, 0, &cs, 0), 0) << dev.m_MessageText;
  const uint8_t* b = script.info;
  // Covers the 26 bytes from 96 to 121. Together with a zero string index in byte 16, the block
  // then announces no serial number.
  for (int i = 96; i < 122; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[16], 0);
  // The expected mode is 3, not the 13 from the ini; it equals the deviceMode set by the fixture.
  EXPECT_EQ(b[172], 3);
}

TEST_F(InfoBlockTest, EarlyModelsKeepTheTemplateDescriptor) {
  testing::WriteAll(ini, "[Extra]\nMode=3\n");
  dev.ident.modelWord = W02;
  PutLe16(dev.ident.idPage + 382, W02);
  ASSERT_EQ(dev.PrepareInfoData(0, 0, &cs, 0), 0) << dev.m_MessageText;
  // A W15 gets 0x0200, 64 and VID_A in these fields, as FullPathSerialPass shows.
  EXPECT_EQ(Le16(script.info + 2), 0x0110);
  EXPECT_EQ(script.info[7], 8);
  EXPECT_EQ(Le16(script.info + 8), VID_B);
}

// Names longer than their fields are cut on character boundaries: a UTF-8
// character that does not fit whole is left out, not split.
TEST_F(InfoBlockTest, NamesAreCutOnCharacterBoundaries) {
  // The first name is 7 bytes plus a two-byte character, one too many for 8, so a space takes its
  // place. The second reaches 15 bytes with its first two-byte character; the next would make 17
  // of 16. The final e is written as \x65 because a plain e would be read as another hex digit of
  // \x9F.
  testing::WriteAll(ini,
                    "[Customize Info]\nString Manufacturer Name=ACMEWID\xC3\x9C\n"
                    "String Product Name=FlashStick Gr\xC3\xB6\xC3\x9F\x65\n"
                    "Inquiry Vendor ID=UNKNOWN\n[Extra]\nMode=3\n");
  ASSERT_EQ(dev.PrepareInfoData(2, 1, &cs, 0), 0) << dev.m_MessageText;
  const uint8_t* b = script.info;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 176), 8), "ACMEWID ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 46), 8), "ACMEWID ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 156), 16), "FlashStick Gr\xC3\xB6 ");
}

TEST_F(InfoBlockTest, UnknownFlashPartIsIncorrectTiming) {
  testing::WriteAll(ini, "[Extra]\nMode=3\n");
  // No table row fits this ID byte, so the pass ends before a block is written. The return value
  // and m_Error carry different numbers, and both are checked.
  dev.ident.flashId.readId[0] = 0x11;
  EXPECT_EQ(dev.PrepareInfoData(0, 1, &cs, 0), -240);
  EXPECT_EQ(dev.m_Error, 274);
  EXPECT_EQ(dev.m_MessageText, "E: Incorrect flash timing.\r\n");
  EXPECT_EQ(script.infoWrites, 0);
}

TEST_F(InfoBlockTest, ModeChecksAndPcNumber) {
  testing::WriteAll(ini, "[Extra]\nMode=26\n");
  dev.ident.modelWord = W13;
  EXPECT_EQ(dev.PrepareInfoData(0, 1, &cs, 0), -1);
  EXPECT_EQ(dev.m_MessageText, "Mode 26 not supported\r\n");
  // A PC number out of range refuses the parameter file when it is loaded.
  testing::WriteAll(ini, "[Customize Info]\nPC Number=300\n");
  EXPECT_NE(dev.PrepareInfoData(0, 1, &cs, 0), 0);
  EXPECT_EQ(dev.m_Error, 146);
  EXPECT_NE(testing::ReadAll(dir.File("Report.txt")).find("[Customize Info] \"PC Number\" = 300"),
            std::string::npos);
  // Covers both refusals above: neither the unsupported mode nor the bad PC number let a write
  // through.
  EXPECT_EQ(script.infoWrites, 0);
}

TEST_F(InfoBlockTest, ReadBackMismatchIsAWriteError) {
  testing::WriteAll(ini, "[Extra]\nMode=3\n");
  drive->SetHandler([this](const plat::dev::ScsiCommand& c) {
    auto r = script(c);
    // Runs after the script has stored the block, so the read back differs from what was sent. The
    // XOR with 0xFF changes the byte whatever its value.
    if (c.cdb[0] == 0x06 && c.cdb[1] == 0x06) script.info[200] ^= 0xFF;
    return r;
  });
  EXPECT_EQ(dev.PrepareInfoData(0, 0, &cs, 0), -1);
  EXPECT_EQ(dev.m_Error, 196);
}

// Calls the timing step directly, without PrepareInfoData, so the ID bytes and an empty block are
// set up by hand. Byte 267 at 1 shows that a row was applied, while the wear levelling bytes
// remain 0.
TEST_F(InfoBlockTest, W13TableRowLeavesWearLevellingOff) {
  dev.ident.modelWord = W13;
  dev.ident.flashId.readId[0] = 0xDC;
  dev.ident.flashId.readId[3] = 0x54;
  dev.ident.flashId.readId[4] = 0xEC;
  dev.ident.flashId.readId[5] = 0xDC;
  std::memset(dev.m_InfoBlock, 0, 512);
  dev.SelectFlashPartTiming();
  EXPECT_EQ(dev.m_Error, kNoResult);
  EXPECT_EQ(dev.m_InfoBlock[244], 0x4E);
  EXPECT_EQ(dev.m_InfoBlock[282], 0);
  EXPECT_EQ(dev.m_InfoBlock[283], 0);
  EXPECT_EQ(dev.m_InfoBlock[288], 0);
  EXPECT_EQ(dev.m_InfoBlock[267], 1);
}

TEST(FlashPartTableTest, ParserSkipsBrokenRowsWithAWarning) {
  // Ends with a line break, so the cases can join it to other rows and headings.
  const std::string good =
      "EC | K9 | FF FF FF FF | 00 00 00 00 | DC 10 95 54 | 00 00 00 00 | "
      "00 00 00 00 00 00 00 00 00 00 | 0 | 00\n";
  // A good [W13] row stands next to the broken input in the five cases with a warning, so the row
  // count shows that parsing goes on after the fault. Rows under a bad heading are dropped without
  // warnings of their own.
  struct Case {
    std::string text;
    size_t w13Rows;
    std::vector<std::string> warnings;
  } cases[] = {
      {"[W13]\n" + good, 1, {}},
      {good + "[W13]\n" + good, 1, {"line 1: row outside a table, skipped"}},
      {"[W99]\n" + good + "[W13]\n" + good,
       1,
       {"line 1: unknown table \"W99\"; the rows under it are skipped"}},
      {"[W13\n" + good + "[W13]\n# c\n" + good,
       1,
       {"line 1: unterminated table name; the rows under it are skipped"}},
      {"[W13]\nEC | x | FF | 00 00 00 00 | DC 10 95 54 | 00 00 00 00 | 00 | 0 | 00\n" + good,
       1,
       {"line 2: bad low mask, the row is skipped"}},
      {"[W13]\n" + good +
           "EC | x | 00 00 00 00 | 00 00 00 00 | DC 10 95 54 | 00 00 00 00 | "
           "00 00 00 00 00 00 00 00 00 00 | 0 | 00\n" +
           good,
       2,
       {"line 3: empty mask, the row is skipped"}},
  };
  for (const Case& c : cases) {
    FlashPartTables t;
    std::string error;
    std::vector<std::string> warnings;
    // Skipped rows do not make the parse fail as long as a usable row is left.
    ASSERT_TRUE(ParseFlashPartTables(c.text, &t, &error, &warnings)) << c.text << error;
    EXPECT_EQ(t.Of(FlashTable::kW13).size(), c.w13Rows) << c.text;
    EXPECT_EQ(warnings, c.warnings) << c.text;
  }
  FlashPartTables t;
  std::string error;
  // With no usable row the parse fails, whether the table is empty or its rows stand under an
  // unknown heading.
  EXPECT_FALSE(ParseFlashPartTables("[W13]\n# c\n", &t, &error));
  EXPECT_EQ(error, "no flash part row");
  EXPECT_FALSE(ParseFlashPartTables("[W99]\n" + good, &t, &error));
}

TEST(FlashPartTableTest, StationStartLoadNamesTheFileAndTheBadLine) {
  testing::ScratchFolder folder;
  const std::string path = folder.File("flash_parts.txt");
  std::string text = testing::ReadAll(FT_SOURCE_DIR "/trellon/res/flash_parts.txt");
  // A broken row among the shipped ones: its line number in the file.
  size_t at = text.find("\n[W13]\n");
  ASSERT_NE(at, std::string::npos);
  at += 7;
  const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
  // The low mask has two bytes where a good row has four, which is the fault the warning must
  // name.
  text.insert(at, "EC | broken | FF FF | 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 | 0 | 00\n");
  testing::WriteAll(path, text);
  FlashTableLoad load = LoadFlashPartTablesAtStart(path);
  EXPECT_TRUE(load.loaded);
  ASSERT_EQ(load.lines.size(), 1u);
  EXPECT_EQ(load.lines[0],
            path + " line " + std::to_string(line) + ": bad low mask, the row is skipped");
  EXPECT_FALSE(CurrentFlashPartTables()->Of(FlashTable::kW13).empty());

  // A file that cannot be loaded gives one line with its path and no exception or empty table set.
  FlashTableLoad missing = LoadFlashPartTablesAtStart(folder.File("none.txt"));
  EXPECT_FALSE(missing.loaded);
  ASSERT_EQ(missing.lines.size(), 1u);
  EXPECT_NE(missing.lines[0].find(folder.File("none.txt")), std::string::npos);
  // The tables in use stay as they were.
  EXPECT_FALSE(CurrentFlashPartTables()->Of(FlashTable::kW13).empty());
  std::string error;
  // Puts the shipped tables back, since the load above left those of the scratch copy in use.
  EXPECT_TRUE(LoadFlashPartTables(FT_SOURCE_DIR "/trellon/res/flash_parts.txt", &error)) << error;
}

TEST(FlashPartTableTest, ShippedFileHoldsTheTellingRows) {
  FlashPartTables t;
  std::string error;
  ASSERT_TRUE(ParseFlashPartTables(testing::ReadAll(FT_SOURCE_DIR "/trellon/res/flash_parts.txt"),
                                   &t, &error))
      << error;
  // The sizes are asserted first because the comparison below reads three entries from each table.
  ASSERT_EQ(t.Of(FlashTable::kW15W17Second).size(), 3u);
  ASSERT_EQ(t.Of(FlashTable::kW14Second).size(), 3u);
  // Compares whole entries as raw bytes, including padding between fields, so the parser must
  // leave that padding the same in equal rows.
  EXPECT_EQ(std::memcmp(t.Of(FlashTable::kW15W17Second).data(), t.Of(FlashTable::kW14Second).data(),
                        3 * sizeof(FlashPartEntry)),
            0);
  const FlashPartEntry& toshiba = t.Of(FlashTable::kW15W17Second)[0];
  EXPECT_STREQ(toshiba.name, "TH58NVG(70nm)");
  EXPECT_EQ(toshiba.idMaskHigh, 0xFF);
  EXPECT_EQ(toshiba.idLow, 0x64A585D3u);
  // 0x0117 is 279, the same as the default cycle in SetWearLeveling.
  EXPECT_EQ(toshiba.wearLevelCycle, 0x0117);
}

}  // namespace
}  // namespace trellon
