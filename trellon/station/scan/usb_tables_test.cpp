/*
 * Checks the USB id list up to its capacity, the reset of the device table and counters, and the
 * comparison of hub names regardless of case.
 */
#include "trellon/station/scan/usb_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace trellon {
namespace {

TEST(UsbIdList, AddsEachPairOnceAndHoldsAtMost26) {
  UsbIdList list;
  list.Clear();
  EXPECT_EQ(list.cells[0][0], '\0');
  EXPECT_EQ(list.cells[0][1], ' ');
  EXPECT_TRUE(list.Add(0x3A5C, 0x1357));
  EXPECT_FALSE(list.Add(0x3A5C, 0x1357));
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(std::string(list.cells[0], 21), "USB\\Vid_3a5c&Pid_1357");
  EXPECT_EQ(list.cells[0][21], ' ');  // not NUL-terminated after its 21 characters
  // The pairs 1 to 25 join the first one and fill all 26 places, so the refusal that follows is
  // for lack of room, not for a duplicate.
  for (int i = 1; i < kUsbIdPairs; ++i) EXPECT_TRUE(list.Add(i, i));
  EXPECT_FALSE(list.Add(100, 100));
  EXPECT_EQ(list.count, kUsbIdPairs);
}

TEST(UsbTables, ResetGivesEveryEntryItsResetValues) {
  UsbDeviceTable[3].present = 1;
  UsbDeviceTable[3].hubNumber = 64;
  g_UsbScanState.deviceCount = 4;
  ResetUsbTables();
  EXPECT_EQ(UsbDeviceTable[3].present, 0);
  EXPECT_EQ(UsbDeviceTable[3].hubNumber, 0xFF);
  EXPECT_EQ(UsbDeviceTable[3].letter1, 0xFF);
  EXPECT_EQ(g_UsbScanState.deviceCount, 0);
}

TEST(UsbTables, CaseInsensitiveCompare) {
  EXPECT_EQ(_mbsnicmp("usb#root_hub20#x", "USB#ROOT_HUB20", 14), 0);
  // Decided at the fifth character, where 'H' sorts before 'R'.
  EXPECT_LT(_mbsnicmp("USB#HUB", "USB#ROOT", 8), 0);
  EXPECT_EQ(_mbsnicmp("abc", "ABC", 100), 0);
  EXPECT_NE(_mbsnicmp("ab", "abc", 3), 0);
}

}  // namespace
}  // namespace trellon
