/*
 * Checks the object path, the argument list and the label rules without starting a format.
 */
#include "platform/linux/udisks_format.h"

#include <gtest/gtest.h>

#include "platform/base/win_types.h"

namespace plat::lnx {
namespace {

TEST(UdisksFormat, NamesTheBlockObjectAsUdisksDoes) {
  EXPECT_EQ(UdisksBlockObjectPath("/dev/sdb1"), "/org/freedesktop/UDisks2/block_devices/sdb1");
  EXPECT_EQ(UdisksBlockObjectPath("/dev/mmcblk0p1"),
            "/org/freedesktop/UDisks2/block_devices/mmcblk0p1");
  EXPECT_EQ(UdisksBlockObjectPath("/dev/dm-0"), "/org/freedesktop/UDisks2/block_devices/dm_2d0");
}

TEST(UdisksFormat, AsksForVfatWithTheLabelAndTheEraseChoice) {
  dev::FormatOptions o;
  o.label = "MY CARD";
  o.quick = true;
  std::vector<std::string> quick = UdisksFormatCommand("/dev/sdc1", o);
  ASSERT_GE(quick.size(), 3u);
  EXPECT_EQ(quick[0], "/usr/bin/gdbus");
  // The type and the settings are the last two arguments, so the checks count from the end.
  EXPECT_EQ(quick[quick.size() - 2], "vfat");
  EXPECT_EQ(quick.back(), "{'label': <'MY CARD'>, 'update-partition-type': <true>}");
  o.quick = false;
  EXPECT_EQ(UdisksFormatCommand("/dev/sdc1", o).back(),
            "{'label': <'MY CARD'>, 'update-partition-type': <true>, 'erase': <'zero'>}");
}

TEST(UdisksFormat, RefusesLabelsThatWouldBreakTheCall) {
  // One label for each rule: a quote, a backslash, 12 characters against a limit of 11, and a
  // control character. The refusal comes before gdbus is looked up, so neither gdbus nor a device
  // is needed.
  for (const char* label : {"it's", "back\\slash", "TWELVE CHARS", "tab\there"}) {
    dev::FormatOptions o;
    o.label = label;
    EXPECT_EQ(UdisksFormat("/dev/nonexistent", o), kErrorInvalidName) << label;
  }
}

}  // namespace
}  // namespace plat::lnx
