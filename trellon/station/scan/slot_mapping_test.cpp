/*
 * Checks the slot numbers that CSlotMapping gives to drives, on two levels. Some tests build
 * records by hand and call the whole mapping or a single step, which allows values that a scan
 * would rarely give. The port mapping tests describe controllers, hubs and devices to a
 * DiscoveryRig, scan it with a real CDriveScanner and map the records found, so the USB table and
 * the records come from the same simulated bus.
 */
#include "trellon/station/scan/slot_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/scripted_message_boxes.h"
#include "trellon/device/test_support.h"
#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {
namespace {

using testing::DiscoveryRig;
using testing::FlashDevice;

// makeReport starts at 0, so that a 1 after the mapping can only come from the mapping.
DriveRecord record(uint8_t letter, uint8_t primary, uint8_t lun, uint8_t pairedLun = 0) {
  DriveRecord r;
  r.head.letter = letter;
  r.primary = primary;
  r.head.secondLunPass = lun;
  r.pairedLun = pairedLun;
  r.makeReport = 0;
  return r;
}

TEST(SlotMapping, WithoutPortMappingSlotsFollowTheRecords) {
  testing::ScratchFolder folder;
  testing::WriteAll(folder.File("slot.ini"), "[Misc]\nMake Report = 2\n");
  // The second and fourth records are neither primary nor a first LUN, so they get no slot and use
  // up no number. The last one is a second-LUN record but primary, which is enough for a slot.
  std::vector<DriveRecord> vd = {record(4, 1, 0), record(5, 0, 1), record(6, 0, 0),
                                 record(7, 0, 1, 1), record(8, 1, 1)};
  CSlotMapping mapping;
  mapping.MapSlots(vd, false, 12345, folder.File("slot.ini"));
  const int hasSlot[] = {1, 0, 1, 0, 1};
  const int slots[] = {0, 0, 1, 0, 2};
  for (size_t i = 0; i < vd.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vd[i].hasSlot, hasSlot[i]);
    EXPECT_EQ(vd[i].slotIndex, slots[i]);
    EXPECT_EQ(vd[i].slotMapped, 0);
    EXPECT_EQ(vd[i].startTime, 12345u);
    // The file says 2; the record holds only 0 or 1.
    EXPECT_EQ(vd[i].makeReport, 1);
  }
  testing::WriteAll(folder.File("slot.ini"), "[Misc]\nMake Report = 0\n");
  // Uses the same mapping object again: the parameter file must be read anew for each run.
  mapping.MapSlots(vd, false, 1, folder.File("slot.ini"));
  EXPECT_EQ(vd[0].makeReport, 0);
}

// A 17th and 18th drive get no slot control; every slot shown is 0 to 15.
TEST(SlotMapping, DrivesBeyondTheSixteenthSlotGetNoSlot) {
  testing::ScratchFolder folder;
  std::vector<DriveRecord> vd;
  // The numbers run from 0 to 17, so the last two records lie just past slot 15.
  for (uint8_t i = 0; i < 18; ++i) vd.push_back(record(i, 1, 0));
  CSlotMapping mapping;
  mapping.MapSlots(vd, false, 1, folder.File("slot.ini"));
  for (size_t i = 0; i < vd.size(); ++i) {
    SCOPED_TRACE(i);
    const bool shown = static_cast<int>(i) < kUiSlots;
    EXPECT_EQ(vd[i].hasSlot, shown ? 1 : 0);
    EXPECT_EQ(HasDisplaySlot(vd[i]), shown);
    EXPECT_EQ(vd[i].outsideSlots, shown ? 0 : 1);
    if (shown) {
      EXPECT_EQ(vd[i].slotIndex, static_cast<int>(i));
    }
  }
}

TEST(SlotMapping, SlotIndexesOutsideTheControlsAreReleased) {
  std::vector<DriveRecord> vd = {record(4, 1, 0), record(5, 1, 0), record(6, 1, 0),
                                 record(7, 1, 0)};
  // Both edges from each side: 0 and 15 are the outermost slots that stay, -1 and 16 the nearest
  // that are released.
  const int32_t slots[] = {-1, 0, 15, 16};
  for (size_t i = 0; i < vd.size(); ++i) {
    // ReleaseSlotsOutOfRange is called alone here and skips records without a slot, so the flags
    // that AssignUiSlots would set are set by hand.
    vd[i].hasSlot = 1;
    vd[i].slotMapped = 1;
    vd[i].slotIndex = slots[i];
  }
  CSlotMapping mapping;
  mapping.ReleaseSlotsOutOfRange(vd);
  const uint8_t kept[] = {0, 1, 1, 0};
  for (size_t i = 0; i < vd.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vd[i].hasSlot, kept[i]);
    EXPECT_EQ(vd[i].slotMapped, kept[i]);
    EXPECT_EQ(vd[i].outsideSlots, 1 - kept[i]);
  }
}

// The scanner is a member so that a test can still look at its records after Map returns.
class PortMappingTest : public ::testing::Test {
 protected:
  // Scans the rig and maps the slots by hub and port; the slot of each
  // named device's record.
  std::vector<int> Map(DiscoveryRig& rig, const std::vector<std::string>& devices) {
    scanner.paramFilePath = rig.ParamPath();
    // The scan must come first, because the mapping works on the records it leaves in vd.
    scanner.ScanDrives(0);
    CSlotMapping mapping;
    mapping.MapSlots(scanner.vd, true, 1, rig.ParamPath());
    std::vector<int> slots;
    for (const std::string& d : devices) {
      // Stays -1 when no record carries the device's letter, which no expected slot equals.
      int slot = -1;
      for (const DriveRecord& r : scanner.vd) {
        // A device with two LUNs may be found through either letter of its record.
        if (r.head.letter == rig.LetterIndex(d) || r.head.secondLunLetter == rig.LetterIndex(d)) {
          slot = r.slotIndex;
          EXPECT_EQ(r.hasSlot, 1) << d;
        }
      }
      slots.push_back(slot);
    }
    return slots;
  }
  plat::ScriptedMessageBoxes boxes;
  CDriveScanner scanner;
};

// Port indexes count from 0, so port 4 lands in slot 3. The devices are asked for out of order to
// show that each slot belongs to its socket.
TEST_F(PortMappingTest, OneRootHubWithFourDrives) {
  DiscoveryRig rig("[controller usb0]\nindex = 0\nports = 4\n" +
                   FlashDevice("p1", "usb0:1", "SER0001", "", "qx7150-small") +
                   FlashDevice("p2", "usb0:2", "SER0002", "", "qx7150-small") +
                   FlashDevice("p3", "usb0:3", "SER0003", "", "qx7150-small") +
                   FlashDevice("p4", "usb0:4", "SER0004", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  EXPECT_EQ(Map(rig, {"p4", "p2", "p1", "p3"}), (std::vector<int>{3, 1, 0, 2}));
}

// Three root hubs of eight ports each: the third one's block starts at slot
// 16, beyond the last slot control, so its drive gets no slot.
TEST_F(PortMappingTest, ABlockBeyondTheLastSlotGivesNoSlot) {
  DiscoveryRig rig(testing::ThreeRootHubsPastTheSlots());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  scanner.paramFilePath = rig.ParamPath();
  // Called directly instead of through Map, which expects every record to keep its slot.
  ASSERT_EQ(scanner.ScanDrives(0), 3);
  CSlotMapping mapping;
  mapping.MapSlots(scanner.vd, true, 1, rig.ParamPath());
  auto of = [&](const char* name) -> const DriveRecord& {
    for (const DriveRecord& r : scanner.vd) {
      if (r.head.letter == rig.LetterIndex(name)) return r;
    }
    ADD_FAILURE() << name;
    // ADD_FAILURE does not leave the function, and a reference has to be returned.
    return scanner.vd[0];
  };
  EXPECT_EQ(of("last").slotIndex, 7);
  EXPECT_EQ(of("second").slotIndex, 8);
  // Two blocks of four per root hub put the third hub at 4 * 2 * 2 = 16. The index itself is kept
  // after the release; only hasSlot and the marks change.
  EXPECT_EQ(of("third").slotIndex, 16);
  EXPECT_EQ(of("last").hasSlot, 1);
  EXPECT_EQ(of("second").hasSlot, 1);
  EXPECT_EQ(of("third").hasSlot, 0);
  EXPECT_FALSE(HasDisplaySlot(of("third")));
  EXPECT_EQ(of("third").outsideSlots, 1);
  EXPECT_EQ(of("second").outsideSlots, 0);
}

// The highest port index 7 gives each root hub (7 + 3) / 4 = 2 blocks of four. The last port of
// the first hub and the first port of the second therefore get neighbouring slots, 7 and 8.
TEST_F(PortMappingTest, TwoRootHubsOfEightPortsOwnEightSlotsEach) {
  DiscoveryRig rig(
      "[controller usb0]\nindex = 0\nports = 8\n"
      "[controller usb1]\nindex = 1\nports = 8\n" +
      FlashDevice("last", "usb0:8", "SER0001", "", "qx7150-small") +
      FlashDevice("second", "usb1:1", "SER0002", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  EXPECT_EQ(Map(rig, {"last", "second"}), (std::vector<int>{7, 8}));
}

// Two hubs of drives (one with two LUNs, one without a USB serial number),
// a plain stick on a hub and a keyboard on a root port: the keyboard makes
// the root hub own a block of four slots before the hubs' blocks.
TEST_F(PortMappingTest, HubsStickAndKeyboard) {
  DiscoveryRig rig(
      "[controller usb0]\nindex = 0\nports = 4\n"
      "[hub hubA]\non = usb0:1\nports = 4\n[hub hubB]\non = usb0:2\nports = 4\n" +
      FlashDevice("a1", "hubA:1", "SER0001", "", "qx7150-small") +
      FlashDevice("a2", "hubA:2", "SER0002", "mode = 7\n") +
      "[device stick]\nkind = stick\non = hubA:3\nserial = STICK1\n" +
      FlashDevice("b1", "hubB:1", "SER0003", "", "qx7150-small") +
      FlashDevice("b4", "hubB:4", "", "", "qx7150-small") +
      "[device kbd]\nkind = keyboard\non = usb0:4\n");
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // The keyboard's port index 3 gives one block for the single root hub, slots 0 to 3. hubA then
  // owns 4 to 7 and hubB 8 to 11, so b4 on the fourth port is in slot 11.
  EXPECT_EQ(Map(rig, {"a1", "a2", "b1", "b4"}), (std::vector<int>{4, 5, 8, 11}));
  // The stick and the keyboard yield no record, and the two LUNs of a2 share one.
  ASSERT_EQ(scanner.vd.size(), 4u);
  for (const DriveRecord& r : scanner.vd) {
    EXPECT_EQ(r.slotMapped, 1);
    EXPECT_TRUE(HasDisplaySlot(r));
  }
  // The second LUN of a2 names the same entry.
  bool found = false;
  // Searched up to deviceCount and not up to the number of drives, since other devices take
  // entries too.
  for (int j = 0; j < g_UsbScanState.deviceCount; ++j) {
    const UsbDeviceEntry& e = UsbDeviceTable[j];
    if (e.letter1 == rig.LetterIndex("a2")) {
      EXPECT_EQ(e.letter2, rig.LetterIndex("a2", 1));
      found = true;
    }
  }
  // Without this the loop would pass silently if no entry carried the letter of a2.
  EXPECT_TRUE(found);
}

// A drive on root port 0 beside two external hubs: the hubs' blocks start at
// slot 0 like the root hub's, and the collision step moves the root drive.
TEST_F(PortMappingTest, CollisionsAreBumpedToTheNextFreeSlot) {
  // Only r0 counts as a root-port device, so the highest index is 0, and (0 + 3) / 4 gives the
  // root hub a block of no slots.
  DiscoveryRig rig("[controller usb0]\nindex = 0\nports = 4\n" +
                   FlashDevice("r0", "usb0:1", "SER0001", "", "qx7150-small") +
                   "[hub hubA]\non = usb0:2\nports = 4\n[hub hubB]\non = usb0:3\nports = 4\n" +
                   FlashDevice("a1", "hubA:1", "SER0002", "", "qx7150-small") +
                   FlashDevice("a2", "hubA:2", "SER0003", "", "qx7150-small") +
                   FlashDevice("b1", "hubB:1", "SER0004", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // The result depends on the order of the records: r0 is settled first, meets a1 at 0 and a2 at
  // 1, and moves to 2. After that a1 and a2 collide with nothing and stay.
  ASSERT_LT(rig.LetterIndex("r0"), rig.LetterIndex("a1"));
  ASSERT_LT(rig.LetterIndex("a1"), rig.LetterIndex("a2"));
  ASSERT_LT(rig.LetterIndex("a2"), rig.LetterIndex("b1"));
  // Before the collision step: r0 0, a1 0, a2 1, b1 4.
  EXPECT_EQ(Map(rig, {"r0", "a1", "a2", "b1"}), (std::vector<int>{2, 0, 1, 4}));
}

// In the first pass only the second record moves: from 0 past the first record to 1, then past the
// third to 2. The second pass finds no collision left. With a single pass over all records the
// first one would have moved instead, although its socket is known.
TEST(SlotCollisions, UnmappedRecordsMoveFirst) {
  std::vector<DriveRecord> vd = {record(4, 1, 0), record(5, 1, 0), record(6, 1, 0)};
  vd[0].slotIndex = 0;
  vd[0].slotMapped = 1;
  vd[1].slotIndex = 0;  // no table entry named it
  vd[2].slotIndex = 1;
  vd[2].slotMapped = 1;
  CSlotMapping mapping;
  mapping.ResolveSlotCollisions(vd);
  EXPECT_EQ(vd[0].slotIndex, 0);
  EXPECT_EQ(vd[1].slotIndex, 2);
  EXPECT_EQ(vd[2].slotIndex, 1);
}

}  // namespace
}  // namespace trellon
