/*
 * Checks how mounted-device values are parsed, how the letter map matches ids, and how the
 * registry scan and the port lookup behave on a simulated rig. The first two tests need only
 * literals and a local map. The last two build a DiscoveryRig first, because ScanMountedDevices
 * reads the installed backend, and then look at the global g_DriveLetterMap that the scan refills.
 */
#include "trellon/station/scan/drive_letter_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trellon/station/scan/discovery_rig_for_test.h"

namespace trellon {
namespace {

using testing::DiscoveryRig;
using testing::FlashDevice;

TEST(MountedValues, FormsAndIdsOfWellAndBadlyFormedValues) {
  struct Case {
    const char* value;
    MountedForm form;
    const char* id;
  };
  // Form and id are judged separately: the IDE value has no accepted form but still yields
  // "5&1&0", while a value ending right after its second '#' has a form and an empty id.
  const Case cases[] = {
      {"\\??\\STORAGE#RemovableMedia#7&1A2B3C&0&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}",
       MountedForm::kRemovableMedia, "7&1A2B3C&0&RM"},
      {"\\??\\storage#removablemedia#7&1a&0&RM", MountedForm::kRemovableMedia, "7&1a&0&RM"},
      {"\\??\\USBSTOR#CdRom&Ven_A&Prod_B&Rev_1#SER&0#{guid}", MountedForm::kCdRom, "SER&0"},
      {"\\??\\USBSTOR#SFloppy&Ven_A#X&1", MountedForm::kFloppy, "X&1"},
      {"_??_USBSTOR#Disk&Ven_A&Prod_B#SER&0#{guid}", MountedForm::kUsbstorDisk, "SER&0"},
      {"\\??\\IDE#DiskST3200&Rev_1#5&1&0#{guid}", MountedForm::kNone, "5&1&0"},
      // Malformed: no second '#', nothing after it, a truncated prefix.
      {"\\??\\STORAGE#RemovableMedia", MountedForm::kNone, ""},
      {"\\??\\STORAGE#RemovableMedia#", MountedForm::kRemovableMedia, ""},
      {"\\??\\USBSTOR#", MountedForm::kNone, ""},
      {"", MountedForm::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MountedFormOf(c.value), c.form);
    EXPECT_EQ(MountedValueId(c.value, 256), c.id);
  }
  // An id longer than the map's field is cut to fit.
  std::string longValue = "\\??\\STORAGE#RemovableMedia#" + std::string(600, 'x');
  // 256 is the size of the map's instanceId field, which leaves 255 characters beside the
  // terminator.
  EXPECT_EQ(MountedValueId(longValue.c_str(), 256).size(), 255u);
}

TEST(DriveLetterMap, MatchesByPrefixTwiceAtMost) {
  CDriveLetterMap map;
  const char* ids[] = {"7&1A2B3C&0", "", "8&AA&0"};
  for (int k = 0; k < 3; ++k) {
    std::strcpy(map.instanceId[k], ids[k]);
    map.letterIndex[k] = static_cast<uint8_t>(4 + k);
  }
  map.count = 3;
  EXPECT_FALSE(map.MatchInstance("9&FF&0&RM"));
  // The empty entry names no volume and claims nothing.
  EXPECT_EQ(map.match1Found, 0);
  // The stored id is in upper case and the given one in lower case with a longer tail, so this
  // covers both the case rule and the prefix rule.
  EXPECT_TRUE(map.MatchInstance("7&1a2b3c&0&RM"));
  EXPECT_EQ(map.match1, 0);
  EXPECT_TRUE(map.MatchInstance("8&AA&0&RM"));
  EXPECT_EQ(map.match2Found, 1);
  // Index 2, not 1, since the empty entry between the two is passed over.
  EXPECT_EQ(map.match2, 2);
  // The id does match entry 2, but both match slots are taken by now.
  EXPECT_FALSE(map.MatchInstance("8&AA&0&RM"));
  EXPECT_FALSE(map.MatchInstance(nullptr));
  map.ClearMatches();
  EXPECT_EQ(map.match1Found, 0);
  EXPECT_EQ(map.match2Found, 0);
}

TEST(DriveLetterMap, ListsOnlyUsbStorageVolumes) {
  DiscoveryRig rig("[controller usb0]\nindex = 0\nports = 4\n" +
                   FlashDevice("d1", "usb0:1", "SER0001") +
                   "[device fixed]\nkind = stick\non = usb0:2\nremovable = no\nserial = FIX1\n"
                   "[device stick]\nkind = stick\non = usb0:3\nserial = STICK1\n");
  ASSERT_TRUE(rig.ok()) << rig.Error();
  ASSERT_TRUE(ScanMountedDevices());
  const CDriveLetterMap& map = g_DriveLetterMap;
  // Three devices are plugged in, but the one marked "removable = no" must not be listed.
  ASSERT_EQ(map.count, 2);
  EXPECT_EQ(map.letterIndex[0], rig.LetterIndex("d1"));
  EXPECT_EQ(map.letterIndex[1], rig.LetterIndex("stick"));
  for (int k = 0; k < 2; ++k) {
    // The removable-media id without its "&RM".
    std::string id = map.instanceId[k];
    ASSERT_GT(id.size(), 3u);
    EXPECT_NE(id.substr(id.size() - 3), "&RM");
    EXPECT_EQ(std::string(map.valueText[k]).rfind("\\??\\STORAGE#RemovableMedia#", 0), 0u);
    EXPECT_EQ(map.floppy[k], 0);
  }
}

TEST(DriveLetterMap, MalformedHubNamesFindNothing) {
  DiscoveryRig rig("[controller usb0]\nindex = 0\nports = 4\n" +
                   FlashDevice("d1", "usb0:1", "SER0001"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // Fills the map first, so that a wrongly accepted hub name would have an entry it could match.
  ASSERT_TRUE(ScanMountedDevices());
  std::string deep = "USB#ROOT_HUB20#" + std::string(300, 'x') + "#{guid}";
  // Most of these fail on the count of '#'; in "###" the leading one is not counted, which leaves
  // two. The NO_SUCH_HUB name parses well and has to fail at the node lookup. In the deep name the
  // third '#' is at index 315, past the limit of 259.
  for (const char* name : {"", "#", "USB", "USB#ROOT_HUB20", "USB#ROOT_HUB20#4&1&0", "###",
                           "USB#NO_SUCH_HUB#1&2&3#{guid}", deep.c_str()}) {
    SCOPED_TRACE(name);
    g_DriveLetterMap.ClearMatches();
    FindDriveLettersOfPort(name, "", 1);
    FindDriveLettersOfPort(name, "SER0001", 1);
    EXPECT_EQ(g_DriveLetterMap.match1Found, 0);
  }
  FindDriveLettersOfPort(nullptr, "", 1);
  EXPECT_EQ(AfterSecondBackslash("USB\\VID_1"), nullptr);
  EXPECT_STREQ(AfterSecondBackslash("USB\\VID_1\\SER"), "SER");
}

}  // namespace
}  // namespace trellon
