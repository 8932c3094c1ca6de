/*
 * Checks CSlotDevice with no device opened: the state its constructor leaves, how SetError keeps
 * codes and writes the report, the mode masks and the version record. The fixture supplies
 * scripted message boxes and a report folder, so the tests can read back what a device showed or
 * wrote. Devices built within one test share that folder's Report.txt, which matters where a test
 * makes several of them.
 */
#include "trellon/device/slot_device.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

class SlotDeviceTest : public testing::ReportFolderTest {
 protected:
  plat::ScriptedMessageBoxes boxes;
};

TEST_F(SlotDeviceTest, ConstructionState) {
  CSlotDevice dev;
  EXPECT_EQ(dev.m_Error, kNoResult);
  EXPECT_EQ(dev.devHandle, plat::kInvalidHandleValue);
  EXPECT_EQ(dev.MyHandle, plat::kInvalidHandleValue);
  ASSERT_NE(dev.m_InfoBlock, nullptr);
  ASSERT_NE(dev.m_DataBuffer, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(dev.m_InfoBlock) % plat::kPageSize, 0u);
  // Entry 0 holds 17, the index of the last model, so the models themselves are indexed from 1.
  EXPECT_EQ(dev.m_ModelTable[0], 17);
  EXPECT_EQ(dev.m_ModelTable[1], controller::W01);
  EXPECT_EQ(dev.m_ModelTable[17], controller::W17);
  EXPECT_EQ(dev.m_SerialPrefixLength, 0);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SlotDeviceTest, InformationBlockTemplate) {
  CSlotDevice dev;
  const uint8_t* t = dev.m_InfoTemplate;
  // VID_B is stored low byte first: a value of 0x1234 would give 0x34, then 0x12.
  const uint8_t head[18] = {0x12,
                            0x01,
                            0x10,
                            0x01,
                            0,
                            0,
                            0,
                            8,
                            static_cast<uint8_t>(controller::VID_B & 0xFF),
                            static_cast<uint8_t>(controller::VID_B >> 8),
                            0x00,
                            0x01,
                            0x00,
                            0x01,
                            1,
                            2,
                            3,
                            1};
  EXPECT_EQ(std::memcmp(t, head, 18), 0);
  const uint8_t lang[4] = {4, 3, 9, 4};
  EXPECT_EQ(std::memcmp(t + 18, lang, 4), 0);
  EXPECT_EQ(t[44], 4);
  EXPECT_EQ(t[53], 0);
  EXPECT_EQ(t[52], ' ');
  EXPECT_EQ(t[69], ' ');
  EXPECT_EQ(t[96], 26);
  EXPECT_EQ(t[98], '0');
  EXPECT_EQ(t[99], 0);
  EXPECT_EQ(t[120], '9');
  // The 26 at offset 96 is the length of its run: two leading bytes and 12 two-byte characters,
  // the last starting at 120. The same run must follow at once, at 122 to 147.
  EXPECT_EQ(std::memcmp(t + 96, t + 122, 26), 0);
}

TEST_F(SlotDeviceTest, BufferAllocationFailureShowsItsBoxes) {
  // Has to precede the constructor, which makes both allocations. The second is still tried after
  // the first fails, hence two boxes.
  plat::FailNextAllocations(2);
  CSlotDevice dev;
  EXPECT_EQ(dev.m_InfoBlock, nullptr);
  EXPECT_EQ(dev.m_DataBuffer, nullptr);
  auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "216: Allocate memory failed! (131072)\r\n");
  EXPECT_EQ(shown[1].text, "236: Allocate memory failed! (131072)\r\n");
  EXPECT_EQ(dev.WriteInfoBlock('E'), 1);  // refuses to use the missing buffer
}

TEST_F(SlotDeviceTest, FirstErrorIsKeptAndEveryMessageReachesTheReport) {
  CSlotDevice dev;
  // The code starts as kNoResult, so 225 is taken. The later 243 and 284 leave it alone but still
  // replace the message text and add to the report.
  dev.SetError(225, "E: Hardware Error\r\n");
  EXPECT_EQ(dev.m_Error, 225);
  dev.SetError(243, "E: Read Info Page Error\r\n");
  dev.SetError(284, "ISP failed.\r\n");
  EXPECT_EQ(dev.m_Error, 225);
  EXPECT_EQ(dev.m_MessageText, "ISP failed.\r\n");
  EXPECT_EQ(testing::ReadAll(dir.File("Report.txt")),
            "E: Hardware Error\r\nE: Read Info Page Error\r\nISP failed.\r\n");

  CSlotDevice passed;
  // 0 means passed, not a failure to preserve, so the next error replaces it just as it replaces
  // kNoResult.
  passed.m_Error = 0;
  passed.SetError(196, "x");
  EXPECT_EQ(passed.m_Error, 196);

  CSlotDevice quiet;
  // Switching the report off stops only the writing; the code is still recorded. The check
  // searches for the text because the earlier devices have already filled the same file.
  quiet.m_Report->enabled = 0;
  quiet.SetError(150, "not written");
  EXPECT_EQ(quiet.m_Error, 150);
  EXPECT_EQ(testing::ReadAll(dir.File("Report.txt")).find("not written"), std::string::npos);
}

// Messages formed without a line end still give whole report lines.
TEST_F(SlotDeviceTest, ReportLinesAreWhole) {
  CSlotDevice dev;
  dev.SetError(163, "Read capacity error");
  dev.SetError(272, "Copy source failed.");
  // A lone \n already counts as a line end, so this text gets no \r\n, unlike the two before it.
  dev.SetError(231, " Format File System Error, returned -3\n");
  EXPECT_EQ(dev.m_Error, 163);
  EXPECT_EQ(dev.m_MessageText, " Format File System Error, returned -3\n");
  EXPECT_EQ(testing::ReadAll(dir.File("Report.txt")),
            "Read capacity error\r\nCopy source failed.\r\n Format File System Error, returned "
            "-3\n");
}

TEST_F(SlotDeviceTest, ModeGroups) {
  // Modes 255, 4, 8, 13, 14 and 21 match mask bits 0x01, 0x02, 0x04, 0x08, 0x10 and 0x20. For mode
  // 13, 0xFFFFFFC8 contains 0x08 while 0xFFFFFFC0 does not, so the high bits alone admit nothing.
  struct Case {
    uint8_t mode;
    uint32_t mask;
    bool in;
  } cases[] = {{255, 0x01, true}, {255, 0x3E, false},     {14, 0x10, true},       {21, 0x20, true},
               {21, 0x1F, false}, {8, 0x04, true},        {4, 0x02, true},        {0, 0x3F, false},
               {3, 0, false},     {13, 0xFFFFFFC8, true}, {13, 0xFFFFFFC0, false}};
  for (const Case& c : cases) {
    // The cast prints the mode as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(CSlotDevice::IsModeInGroups(c.mode, c.mask), c.in) << int(c.mode) << " " << c.mask;
  }
}

TEST_F(SlotDeviceTest, VersionRecord) {
  plat::ScopedFakeClock clock;
  CSlotDevice dev;
  char record[64];
  // With the record prefilled, the string checks hold only if GetVersionInfo writes its own
  // terminating zeros.
  std::memset(record, 'z', sizeof record);
  EXPECT_EQ(dev.GetVersionInfo(record), 0);
  EXPECT_STREQ(record, "1.89.00 2007-10-04");
  plat::LocalTime t = plat::GetLocalTime();
  char date[16];
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.month, t.day, t.year % 100);
  EXPECT_STREQ(record + 32, date);
  EXPECT_EQ(std::strlen(record + 48), 8u);
  EXPECT_EQ(record[50], ':');
}

}  // namespace
}  // namespace trellon
