// Identification against the simulated controller family: every catalogue
// drive is found, its flash parts and layout read, and its expected size
// agrees with what the drive reports; failing flash-ID and status reads, a
// missing RD page and the lock-switch test end as the station expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using testing::FlashRig;
using testing::RigDrive;

// Scans the drive and loads its record into `dev`, as a slot job does.
void LoadDrive(FlashRig& rig, const std::string& name, CSlotDevice& dev) {
  // ASSERT_EQ returns from the enclosing function when it fails, so this helper has to return void
  // and hand the device back through its parameter.
  DriveRecord record;
  ASSERT_EQ(testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record), 0);
  dev.LoadDriveRecord(record);
}

// READ CAPACITY answers with the address of the last sector, big-endian in the first four bytes,
// so the sector count is one more: a last address of 255999 gives 256000. A failed command gives
// 0.
uint32_t Capacity(CSlotDevice& dev) {
  uint8_t data[8] = {};
  if (dev.ReadCapacity(dev.Letter(), data) != 0) return 0;
  return Be32(data) + 1;
}

// One catalogue drive and what identification must find on it. The keys can override the profile's
// model or firmware, so the expected model belongs to the pair, not to the profile alone.
struct CatalogueCase {
  const char* profile;
  const char* keys;
  uint16_t model;
  uint8_t maker;
  uint8_t flashCount;
  // Whether identification is expected to issue vendor sub-function 0x56. Where it is not, the
  // row's maker is not compared.
  bool sendsFlashId;
  bool rdLayout;       // the RD page gives the layout (else the device-code table)
  bool wholeCylinder;  // banked layout with a current page revision
};

class CatalogueIdentification : public ::testing::TestWithParam<CatalogueCase> {};

TEST_P(CatalogueIdentification, FindsModelFlashAndTheSizeTheDriveReports) {
  const CatalogueCase& c = GetParam();
  RegisterTrellonStrings();
  plat::ScopedFakeClock clock;
  FlashRig rig({{"drive", c.profile, c.keys}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  EXPECT_EQ(dev.ident.modelWord, c.model);
  EXPECT_EQ(dev.ident.flashLun, 1);
  // Empties the command log after the scan, so that the 0x56 count below covers GetDeviceInfo
  // alone.
  rig.ClearLog("drive");

  ASSERT_EQ(dev.GetDeviceInfo(0, 1), 0) << dev.m_MessageText;
  EXPECT_EQ(dev.m_Error, kNoResult);
  EXPECT_EQ(rig.CountVendor("drive", 0x56) > 0, c.sendsFlashId);
  // A reference into the device's own record, which GetDeviceInfo has filled by now.
  const FlashIdRecord& rec = dev.ident.flashId;
  if (c.sendsFlashId) {
    EXPECT_EQ(rec.maker, c.maker);
  }
  EXPECT_EQ(rec.flashCount, c.flashCount);
  EXPECT_EQ(dev.m_FlashCount, c.flashCount);
  EXPECT_EQ(rec.details, c.rdLayout ? 1 : 0);
  EXPECT_EQ(rec.wholeCylinder, c.wholeCylinder ? 1 : 0);
  // The expected size is what the drive's first unit reports.
  EXPECT_NE(dev.X_Size, 0u);
  // The check for nonzero before this one matters: Capacity returns 0 on a failed command, which
  // would otherwise agree with an expected size that was never set.
  EXPECT_EQ(dev.X_Size, Capacity(dev));
  EXPECT_EQ(dev.ident.totalSectors, dev.X_Size);
  // The geometry uses 32 sectors per track. The division is integral, so sectors beyond the last
  // full cylinder are not counted.
  EXPECT_EQ(dev.m_GeomCylinders, dev.X_Size / 32 / dev.m_GeomHeads);
  EXPECT_EQ(dev.GetFlashSizeMB(dev.ident.idPage[172]) != 0, true);
}

// The last four rows sit on both sides of a firmware limit: W08 sends the flash-ID command from
// 1.01 but not at 1.00, and W07 at 3.17 but not at 3.16. The W06 row is the one without an RD
// layout, and the W15 row the one with whole cylinders.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueIdentification,
    ::testing::Values(
        CatalogueCase{"qx7150", "", W13, 0xEC, 2, true, true, false},
        CatalogueCase{"qx7150-small", "", W13, 0xEC, 1, true, true, false},
        CatalogueCase{"qx7150-secure", "", W13, 0xEC, 1, true, true, false},
        CatalogueCase{"qx7160", "", W14, 0x2C, 2, true, true, false},
        CatalogueCase{"qx7140", "", W15, 0xEC, 2, true, true, true},
        CatalogueCase{"qx7170", "", W17, 0xEC, 2, true, true, false},
        CatalogueCase{"qx7120", "", W08, 0x98, 1, true, true, false},
        CatalogueCase{"qx7130-worn", "", W09, 0xAD, 1, true, true, false},
        CatalogueCase{"w06-legacy", "", W06, 0xEC, 2, false, false, false},
        // Firmware branches of the flash-ID read.
        CatalogueCase{"qx7120", "firmware = 1.00\n", W08, 0x98, 1, false, true, false},
        CatalogueCase{"qx7120", "firmware = 1.01\n", W08, 0x98, 1, true, true, false},
        CatalogueCase{"qx7150", "model = W07\nfirmware = 3.16\n", W07, 0xEC, 2, false, true, false},
        CatalogueCase{"qx7150", "model = W07\nfirmware = 3.17\n", W07, 0xEC, 2, true, true,
                      false}));

class RigIdentificationTest : public ::testing::Test {
 protected:
  RigIdentificationTest() { RegisterTrellonStrings(); }
  // As a fixture member the clock is built before the rig in each test body and destroyed after
  // it.
  plat::ScopedFakeClock clock;
};

TEST_F(RigIdentificationTest, FlashIdThatFailsFifteenTimesIsStillRead) {
  FlashRig rig({{"drive", "qx7150", "fault_flash_id = 15\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  rig.ClearLog("drive");
  EXPECT_EQ(dev.GetDeviceInfo(0, 1), 0);
  // Fifteen failed tries and the one that succeeds make 16 commands. The next test lets 16 tries
  // fail and gets an error, so together they pin the retry limit from both sides.
  EXPECT_EQ(rig.CountVendor("drive", 0x56), 16);
  EXPECT_EQ(dev.ident.flashId.maker, 0xEC);
}

TEST_F(RigIdentificationTest, FailingIdentificationReadsBecomeHardwareError) {
  for (const char* keys : {"fault_flash_id = 16\n", "fault_status = -1\n"}) {
    SCOPED_TRACE(keys);
    FlashRig rig({{"drive", "qx7150", keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CSlotDevice dev;
    LoadDrive(rig, "drive", dev);
    char letter = dev.Letter();
    // Both faults give the same general result, -128; the reason is in m_Error and in the report
    // line.
    EXPECT_EQ(dev.GetDeviceInfo(0, 1), -128);
    EXPECT_EQ(dev.m_Error, msg::kHardwareError);
    EXPECT_EQ(rig.Report(), std::string(1, letter) + ": Hardware Error\r\n");
  }
}

TEST_F(RigIdentificationTest, W15WithoutRdPageKeepsTheReadInfoPageError) {
  // An older controller's drive that names itself W15: no RD page.
  FlashRig rig({{"drive", "w06-legacy", "model = W15\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  char letter = dev.Letter();
  EXPECT_EQ(dev.GetFlashDetails(), -8);
  EXPECT_EQ(dev.GetDeviceInfo(0, 1), -128);
  // The page error stays in m_Error although the report ends with a Hardware Error line. The
  // report is not cleared between the two calls, so the expected text holds the lines of both.
  EXPECT_EQ(dev.m_Error, msg::kReadInfoPageError);
  std::string l(1, letter);
  EXPECT_EQ(rig.Report(), l + ": Read Info Page Error\r\n" + l + ": Read Info Page Error\r\n" + l +
                              ": Hardware Error\r\n");
}

TEST_F(RigIdentificationTest, DriveThatDropsOffDuringTheRdReadFailsIdentification) {
  FlashRig rig({{"drive", "qx7150", "fault_drop_on = 05\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  // ScanLetter is called directly here because LoadDrive requires the scan to succeed.
  DriveRecord record;
  // The scan's own page read takes the drop: the letter is gone.
  EXPECT_NE(testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record), 0);
  // Either sign of the drop is enough: the drive is unplugged, or it is plugged but has no letter.
  EXPECT_FALSE(rig.Rig().IsPlugged("drive") && rig.Letter("drive") != 0);
}

TEST_F(RigIdentificationTest, DeviceType19ReadsItsCapacityFromTheFlashIdReply) {
  FlashRig rig({{"drive", "qx7120-idcap", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  ASSERT_EQ(dev.ident.deviceType, 19);
  ASSERT_EQ(dev.GetIdCapacity(0, 1), 0);
  EXPECT_EQ(dev.ident.totalSectors, Capacity(dev));
  EXPECT_EQ(dev.ident.flashId.chipMB, 1024u);  // 256000 sectors: one begun gigabyte
  // 256000 sectors of 512 bytes are 125 MB, which rounds up to 1024.
  EXPECT_EQ(dev.ident.flashId.rdSizeMB, 1024u);
  // This path yields a capacity but no flash part, so maker and flash count stay 0.
  EXPECT_EQ(dev.ident.flashId.maker, 0);
  EXPECT_EQ(dev.m_FlashCount, 0);
  EXPECT_EQ(dev.m_GeomHeads, 16);
  // 256000 / 32 / 16 gives 500 cylinders.
  EXPECT_EQ(dev.ident.cylinders, 256000u / 32 / 16);
  EXPECT_EQ(dev.GetFlashSizeMB(0), 1024u);
}

TEST_F(RigIdentificationTest, DeviceType19WithoutFlashIdIsAHardwareError) {
  FlashRig rig({{"drive", "qx7120-idcap", "fault_flash_id = -1\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  // A marker text, to show that this failure writes its line to the report but leaves the message
  // text alone. The line also carries no drive letter, unlike the one from GetDeviceInfo.
  dev.m_MessageText = "kept";
  EXPECT_EQ(dev.GetIdCapacity(0, 1), -3);
  EXPECT_EQ(dev.m_Error, msg::kHardwareError);
  EXPECT_EQ(dev.m_MessageText, "kept");
  EXPECT_EQ(rig.Report(), "Hardware Error!\r\n");
}

struct LockCase {
  const char* profile;
  bool lockOn;
  int32_t error;
  const char* line;  // the report line behind "X: "
};

class LockSwitchTest : public ::testing::TestWithParam<LockCase> {};

// The pass condition is a switch that is on: the station expects the operator to have locked the
// drive, and an unlocked one is the failure.
TEST_P(LockSwitchTest, LockedDrivePassesUnlockedDriveFails) {
  const LockCase& c = GetParam();
  RegisterTrellonStrings();
  plat::ScopedFakeClock clock;
  // The key is written only for locked rows; the others rely on the rig's default being off.
  FlashRig rig({{"drive", c.profile, c.lockOn ? "lock_switch = 1\n" : ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  LoadDrive(rig, "drive", dev);
  dev.TestLockSwitch();
  EXPECT_EQ(dev.m_Error, c.error);
  // An empty line means that the whole report must be empty, not that it holds a bare letter
  // prefix.
  std::string expected = *c.line ? std::string(1, dev.Letter()) + ": " + c.line : "";
  EXPECT_EQ(rig.Report(), expected);
}

// The error text tells the two ways of testing apart: the W15 profile reports without "(write)",
// the other unlocked rows with it.
INSTANTIATE_TEST_SUITE_P(
    Models, LockSwitchTest,
    ::testing::Values(LockCase{"qx7140", true, kNoResult, ""},
                      LockCase{"qx7140", false, msg::kTestLockError, "Test Lock error\r\n"},
                      LockCase{"qx7150", true, kNoResult, ""},
                      LockCase{"qx7150", false, msg::kTestLockError, "Test Lock error(write)\r\n"},
                      LockCase{"w06-legacy", true, kNoResult, ""},
                      LockCase{"qx7120-idcap", true, kNoResult, ""},
                      LockCase{"qx7120-idcap", false, msg::kTestLockError,
                               "Test Lock error(write)\r\n"}));

// The switch of a W15 or W17 drive is read with MODE SENSE; a switch that
// cannot be read fails the drive, locked or not.
TEST(LockSwitchModeSenseTest, UnreadableSwitchFailsTheDrive) {
  RegisterTrellonStrings();
  for (const char* profile : {"qx7140", "qx7170"}) {
    SCOPED_TRACE(profile);
    plat::ScopedFakeClock clock;
    // The switch is on, so the drive would otherwise pass, and the error can only come from the
    // failing MODE SENSE.
    FlashRig rig({{"drive", profile, "lock_switch = 1\nfault_mode_sense = -1\n"}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CSlotDevice dev;
    LoadDrive(rig, "drive", dev);
    dev.TestLockSwitch();
    EXPECT_EQ(dev.m_Error, msg::kModeSenseError);
    EXPECT_EQ(rig.Report(), std::string(1, dev.Letter()) + ": Mode Sense error!! \r\n");
  }
}

}  // namespace
}  // namespace trellon
