// The drive scanner as the start procedure uses it: the scan carries its
// phase flags into the status table, the busy entries and slots belong to
// the records, and the system's USB disks are counted from the disk
// service's list.
#include "trellon/station/scan/station_scanner.h"

#include <gtest/gtest.h>

#include "platform/base/scripted_message_boxes.h"
#include "trellon/device/station_context.h"
#include "trellon/station/scan/discovery_rig_for_test.h"

namespace trellon {
namespace {

using testing::DiscoveryRig;
using testing::FlashDevice;

const char kHub[] =
    "[controller usb0]\nindex = 0\nports = 4\n"
    "[hub hubA]\non = usb0:1\nports = 4\n";

class StationScannerTest : public ::testing::Test {
 protected:
  ~StationScannerTest() override { g_SlotStatusTable().Initialize(); }
  plat::ScriptedMessageBoxes boxes;
  CDriveScanner scanner;
  CStationScanner link{scanner};
};

TEST_F(StationScannerTest, ScanRaisesItsFlagsInTheStatusTableOnce) {
  DiscoveryRig rig(std::string(kHub) + FlashDevice("d1", "hubA:1", "SER0001", "", "qx7150-small") +
                   FlashDevice("d2", "hubA:2", "SER0002", "", "qx7150-small") +
                   "[device stick]\nkind = stick\non = hubA:3\nserial = STICK1\n");
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[TestItemOption]\nDo HW Lock Test = 1\n[Configuration]\nTotal Slots = 2\n");
  link.SetParameterFile(rig.ParamPath());
  SlotStatusTable& t = g_SlotStatusTable();
  t.Initialize();
  t.results[0] = 5;
  ASSERT_EQ(link.ScanDrives(0), 2);
  EXPECT_EQ(t.hwLockTest, 1);
  EXPECT_EQ(t.makeReportFlag, 1);
  EXPECT_EQ(t.results[0], kNoResult);  // fresh entries for the new list
  EXPECT_EQ(scanner.phaseFlags.hwLockTest, 0);
  EXPECT_EQ(link.DefaultTotalSlots(), 2u);
  EXPECT_FALSE(link.DefaultParameterFileMissing());
  EXPECT_EQ(link.BusySlot(1), &scanner.AutoDrive[1].busy);
  // Two flash drives and the stick are USB disks of the system.
  EXPECT_EQ(link.CountUsbDisks(), 3);

  link.MapSlots(false, 4242);
  for (size_t i = 0; i < link.Drives().size(); ++i) {
    EXPECT_EQ(link.Drives()[i].hasSlot, 1);
    EXPECT_EQ(link.Drives()[i].slotIndex, static_cast<int>(i));
    // Stamped with the run's start, not the time of this mapping.
    EXPECT_EQ(link.Drives()[i].startTime, 4242u);
  }
  // A Start clears the table; the next scan raises only what it finds.
  t.Initialize();
  rig.WriteParameters("");
  link.ScanDrives(0);
  EXPECT_EQ(t.hwLockTest, 0);
}

TEST_F(StationScannerTest, PortMappingClearsTheSlotsBeforeTheTopologyWalk) {
  DiscoveryRig rig(std::string(kHub) + FlashDevice("d1", "hubA:3", "SER0001", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  link.SetParameterFile(rig.ParamPath());
  ASSERT_EQ(link.ScanDrives(0), 1);
  int cleared = 0;
  link.Mapping().beforeTopologyRefresh = [&] { ++cleared; };
  link.MapSlots(true, 1);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(link.Drives()[0].hasSlot, 1);
  link.MapSlots(false, 1);
  EXPECT_EQ(cleared, 1);
}

}  // namespace
}  // namespace trellon
