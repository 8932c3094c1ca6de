// The information block end to end: built from the slot's parameter file,
// written to the simulated controller, read back and compared, and in
// effect at the next plug (USB identity, serial number, INQUIRY texts,
// units); the target capacity plan against the drive's real layout; the
// failures of the builder and their report lines.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/sync.h"
#include "platform/profile/profile.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using testing::FlashRig;

// The serial characters the date code gives on the fake clock's day
// (2025-12-22): customer code 90, year 9, month C, day 16, PC index 00.
constexpr char kDateCode[] = "909C1600";

class RigInfoBlockTest : public ::testing::Test {
 protected:
  RigInfoBlockTest() {
    RegisterTrellonStrings();
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
  }
  // Scans the drive and runs the production pass of the builder on it.
  int Prepare(FlashRig& rig, const std::string& name, CSlotDevice& dev, uint8_t serialFlag = 1,
              int slot = 0) {
    DriveRecord record;
    int r = testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record);
    if (r != 0) return 1000 + r;
    dev.LoadDriveRecord(record);
    dev.m_SlotIndex = slot;
    return dev.PrepareInfoData(slot, serialFlag, &lock, 0);
  }
  // The record of the drive as the next scan finds it.
  DriveRecord Rescan(FlashRig& rig, const std::string& name) {
    DriveRecord record;
    EXPECT_EQ(testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record), 0);
    return record;
  }
  uint32_t Capacity(FlashRig& rig, const std::string& name, uint8_t lun = 0) {
    CSlotDevice dev;
    uint8_t data[8] = {};
    if (dev.ReadCapacity(rig.Letter(name, lun), data) != 0) return 0;
    return Be32(data) + 1;
  }
  uint32_t StationCounter(FlashRig& rig) {
    return plat::GetPrivateProfileInt("Customize Info", "Serial Number", 0xFFFFFFFFu,
                                      rig.StationPath().c_str());
  }

  plat::ScopedFakeClock clock;
  plat::CriticalSection lock;
};

TEST_F(RigInfoBlockTest, BlockTakesEffectAtTheNextPlug) {
  FlashRig rig({{"drive", "qx7150", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(
      "[Customize Info]\n"
      "USB VID = 4660\n"
      "USB PID = 22136\n"
      "String Manufacturer Name = ACME\n"
      "String Product Name = FlashStick\n"
      "Inquiry Vendor ID = ACMEINQ\n"
      "Inquiry Product ID = StickInquiry\n"
      "Inquiry Version = 2.00\n"
      "Prefix = AB\n");
  const sim::UsbIdentity factory = rig.Rig().Storage("drive")->ActiveIdentity();
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText << rig.Report();
  EXPECT_EQ(dev.m_Error, kNoResult);
  const std::string serial = std::string("AB") + kDateCode + "0000";
  EXPECT_EQ(dev.m_SlotText, serial);
  EXPECT_EQ(StationCounter(rig), 1u);
  EXPECT_EQ(rig.Report(), "");

  // The drive keeps the block as written ...
  std::vector<uint8_t> info(528);
  ASSERT_EQ(dev.ReadNamedPage(dev.Letter(), "INFO", info.data()), 0);
  EXPECT_EQ(std::memcmp(info.data(), dev.m_InfoBlock, 512), 0);
  EXPECT_EQ(info[96], 2 * 2 + 26);
  EXPECT_EQ(std::memcmp(info.data() + 196, SIG6, 6), 0);
  EXPECT_EQ(info[203], 7);
  // ... and still shows the factory identity until it is plugged again.
  EXPECT_EQ(rig.Rig().Storage("drive")->ActiveIdentity().vendorId, factory.vendorId);

  rig.Replug("drive");
  const sim::UsbIdentity now = rig.Rig().Storage("drive")->ActiveIdentity();
  EXPECT_EQ(now.vendorId, 0x1234);
  EXPECT_EQ(now.productId, 0x5678);
  EXPECT_EQ(now.manufacturer, "ACME");
  EXPECT_EQ(now.product, "FlashStick");
  EXPECT_EQ(now.serialNumber, serial);
  DriveRecord record = Rescan(rig, "drive");
  EXPECT_STREQ(record.inquiryVendor, "ACMEINQ ");
  EXPECT_STREQ(record.inquiryProduct, "StickInquiry    ");
  EXPECT_STREQ(record.inquiryRevision, "2.00");
  EXPECT_STREQ(record.head.usbSerial, serial.c_str());
  EXPECT_EQ(record.head.modelWord, W13);
}

class CatalogueInfoBlock : public RigInfoBlockTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(CatalogueInfoBlock, EveryDriveTakesTheBlockAndShowsItAtTheNextPlug) {
  FlashRig rig({{"drive", GetParam(), ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(
      "[Customize Info]\nUSB PID = 4660\nString Product Name = Catalogue\n"
      "Inquiry Version = 3.01\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText << rig.Report();
  EXPECT_EQ(dev.m_Error, kNoResult) << rig.Report();
  EXPECT_EQ(dev.m_SlotText, std::string(kDateCode) + "0000");
  rig.Replug("drive");
  const sim::UsbIdentity now = rig.Rig().Storage("drive")->ActiveIdentity();
  EXPECT_EQ(now.serialNumber, dev.m_SlotText);
  DriveRecord record = Rescan(rig, "drive");
  if (record.head.deviceMode != 8) {
    EXPECT_STREQ(record.inquiryRevision, "3.01");
    // The full path: the identity of the parameter file. With a default
    // vendor id the mode's product id replaces the file's.
    EXPECT_EQ(now.product, "Catalogue");
    EXPECT_EQ(now.vendorId, Le16(dev.m_InfoBlock + 8));
    EXPECT_EQ(now.productId, Le16(dev.m_InfoBlock + 10));
  }
  if (record.head.deviceType == 19) {
    EXPECT_EQ(now.productId, 0x1A30);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueInfoBlock,
                         ::testing::Values("qx7150", "qx7150-small", "qx7150-secure",
                                           "qx7120-idcap", "qx7160", "qx7140", "qx7170", "qx7120",
                                           "qx7130-worn", "w06-legacy"));

TEST_F(RigInfoBlockTest, PassWithoutSerialNumberLeavesTheDriveWithoutOne) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[Extra]\nMode = 4\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev, 0), 0) << dev.m_MessageText;
  EXPECT_EQ(dev.m_InfoBlock[16], 0);
  EXPECT_EQ(dev.m_InfoBlock[172], 3);  // no mode from the file in this pass
  EXPECT_EQ(dev.m_SlotText, "");
  rig.Replug("drive");
  EXPECT_EQ(rig.Rig().Storage("drive")->ActiveIdentity().serialNumber, "");
  EXPECT_EQ(rig.Letter("drive", 1), 0);  // still one unit
}

TEST_F(RigInfoBlockTest, ModeOfTheParameterFileGivesTheUnitsOfTheNextPlug) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const uint32_t before = Capacity(rig, "drive");
  rig.WriteParameters("[Extra]\nMode = 4\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText;
  EXPECT_EQ(rig.Letter("drive", 1), 0);
  rig.Replug("drive");
  // Mode 4: the public unit and a floppy unit.
  ASSERT_NE(rig.Letter("drive", 1), 0);
  EXPECT_EQ(Capacity(rig, "drive", 0), before - 2880);
  EXPECT_EQ(Capacity(rig, "drive", 1), 2880u);
  EXPECT_EQ(Rescan(rig, "drive").head.deviceMode, 4);
}

TEST_F(RigInfoBlockTest, SecureModeDriveKeepsItsOwnPageAndGetsTheSerial) {
  // Device mode 8: the block written is the drive's own INFO page with the
  // station's serial number; the parameter file's identity is not used.
  FlashRig rig({{"drive", "qx7150-secure", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[Customize Info]\nString Manufacturer Name = ACME\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText;
  EXPECT_EQ(dev.m_SlotText, std::string(kDateCode) + "0000");
  rig.Replug("drive");
  const sim::UsbIdentity now = rig.Rig().Storage("drive")->ActiveIdentity();
  EXPECT_EQ(now.manufacturer, "QXTEK");
  EXPECT_EQ(now.serialNumber, dev.m_SlotText);
  EXPECT_EQ(Rescan(rig, "drive").head.deviceMode, 8);
}

// The range is given out once a day: a drive after the counter went round
// is refused and keeps the serial number it had, and the next day the range
// starts again under the new date.
TEST_F(RigInfoBlockTest, SerialNumbersFollowTheStationCounterAndItsRange) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[Customize Info]\nStart Serial Number = 100\nEnd Serial Number = 101\n");
  std::vector<std::string> serials;
  for (int run = 0; run < 2; ++run) {
    CSlotDevice dev;
    ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText;
    rig.Replug("drive");
    EXPECT_EQ(rig.Rig().Storage("drive")->ActiveIdentity().serialNumber, dev.m_SlotText);
    serials.push_back(dev.m_SlotText);
  }
  const std::string code = kDateCode;
  EXPECT_EQ(serials, (std::vector<std::string>{code + "0064", code + "0065"}));
  rig.ClearLog("drive");
  {
    CSlotDevice dev;
    EXPECT_EQ(Prepare(rig, "drive", dev), msg::kWriteInfoChangeSerial);
    EXPECT_EQ(dev.m_Error, msg::kWriteInfoChangeSerial);
    EXPECT_NE(rig.Report().find(": Serial numbers used up: the counter of " + rig.StationPath() +
                                " went round today; no number is given out twice!\r\n"),
              std::string::npos)
        << rig.Report();
    EXPECT_EQ(rig.CountVendor("drive", 0x06), 0);
    rig.Replug("drive");
    EXPECT_EQ(rig.Rig().Storage("drive")->ActiveIdentity().serialNumber, code + "0065");
  }
  clock->Advance(24ull * 3600 * 1000);
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText;
  EXPECT_EQ(dev.m_SlotText,
            "909C1700"
            "0064");
}

// A station file that cannot be written: the drive fails with the reason
// before its block is written, and so does the next one; no number is
// handed out that a restart would hand out again.
TEST_F(RigInfoBlockTest, StationFileThatCannotBeWrittenFailsTheDrive) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  testing::WriteAll(rig.File("blocker"), "");
  const std::string station = rig.File("blocker") + "/PC01.txt";
  SetStationFilePath(station);
  for (int run = 0; run < 2; ++run) {
    CSlotDevice dev;
    EXPECT_EQ(Prepare(rig, "drive", dev), msg::kWriteInfoChangeSerial);
    EXPECT_EQ(dev.m_Error, msg::kWriteInfoChangeSerial);
    EXPECT_EQ(dev.m_MessageText, std::string(1, dev.Letter()) +
                                     ": Cannot write the serial counter to " + station +
                                     "; no serial number is given out until it can be stored!\r\n");
    EXPECT_EQ(rig.CountVendor("drive", 0x06), 0);
  }
  SetStationFilePath(rig.StationPath());
}

TEST_F(RigInfoBlockTest, DrivesOfParallelSlotsGetDistinctSerialNumbers) {
  const std::vector<std::string> names = {"d1", "d2", "d3", "d4"};
  std::vector<testing::RigDrive> drives;
  for (const std::string& n : names) drives.push_back({n, "qx7150-small", ""});
  FlashRig rig(drives);
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::vector<DriveRecord> records(names.size());
  for (size_t i = 0; i < names.size(); ++i) records[i] = Rescan(rig, names[i]);
  std::vector<std::string> serials(names.size());
  std::vector<int> results(names.size(), -1);
  std::vector<std::thread> slots;
  for (size_t i = 0; i < names.size(); ++i) {
    slots.emplace_back([&, i] {
      CSlotDevice dev;
      dev.LoadDriveRecord(records[i]);
      dev.m_SlotIndex = static_cast<int>(i);
      results[i] = dev.PrepareInfoData(static_cast<int>(i), 1, &lock, 0);
      serials[i] = dev.m_SlotText;
    });
  }
  for (std::thread& t : slots) t.join();
  std::set<std::string> distinct;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(results[i], 0);
    rig.Replug(names[i]);
    EXPECT_EQ(rig.Rig().Storage(names[i])->ActiveIdentity().serialNumber, serials[i]);
    distinct.insert(serials[i]);
  }
  EXPECT_EQ(distinct.size(), names.size());
  EXPECT_EQ(StationCounter(rig), names.size());
}

TEST_F(RigInfoBlockTest, ClassicTargetCapacityShrinksTheDriveByThePlannedReduction) {
  FlashRig rig({{"drive", "qx7160", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const uint32_t before = Capacity(rig, "drive");
  rig.WriteParameters("[Configuration]\nTarget Capacity = 250\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText << rig.Report();
  // 4 zones of 1000 blocks: the plan keeps 2 zones of 1000 blocks.
  EXPECT_EQ(dev.m_PlanFirstBound, 2);
  EXPECT_EQ(dev.m_PlanSecondBound, 1000);
  EXPECT_EQ(dev.m_PlanReduction, 2u * 1000 * 256);
  EXPECT_EQ(dev.ident.totalSectors, before - dev.m_PlanReduction);
  EXPECT_EQ(Capacity(rig, "drive"), before);  // until the next plug
  rig.Replug("drive");
  EXPECT_EQ(Capacity(rig, "drive"), before - dev.m_PlanReduction);
  EXPECT_EQ(Capacity(rig, "drive"), 250u * 2048);
}

TEST_F(RigInfoBlockTest, BankedTargetCapacityMovesTheReserveBounds) {
  FlashRig rig({{"drive", "qx7140", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const uint32_t before = Capacity(rig, "drive");
  rig.WriteParameters("[Configuration]\nTarget Capacity = 300\n");
  CSlotDevice dev;
  ASSERT_EQ(Prepare(rig, "drive", dev), 0) << dev.m_MessageText << rig.Report();
  EXPECT_EQ(dev.m_PlanFirstBound, 1024);
  EXPECT_EQ(dev.m_PlanSecondBound, 512);
  rig.Replug("drive");
  DriveRecord record = Rescan(rig, "drive");
  EXPECT_EQ(Le16(record.head.rdPage + 31), 1024);
  EXPECT_EQ(Le16(record.head.rdPage + 33), 512);
  // The drive keeps its spares for the blocks it still has, so it ends a
  // few blocks above the station's own reckoning, well within the 24
  // blocks that the preformat's capacity check allows.
  const uint32_t after = Capacity(rig, "drive");
  EXPECT_LT(after, before);
  EXPECT_GE(after, dev.ident.totalSectors);
  EXPECT_LE(after - dev.ident.totalSectors, 24u * 256);
}

TEST_F(RigInfoBlockTest, TargetAboveTheFlashIsInsufficientCapacity) {
  FlashRig rig({{"drive", "qx7160", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[Configuration]\nTarget Capacity = 4000\n");
  CSlotDevice dev;
  EXPECT_EQ(Prepare(rig, "drive", dev), -1);
  EXPECT_EQ(dev.m_Error, msg::kInsufficientCapacity);
  EXPECT_EQ(rig.Report(), std::string(1, dev.Letter()) +
                              ": Insufficient capacity\r\nTune zone and/or block error\n\n");
  EXPECT_EQ(rig.CountVendor("drive", 0x06), 0);
}

TEST_F(RigInfoBlockTest, FailedWriteIsRecordedAndTheSerialStaysUsed) {
  FlashRig rig({{"drive", "qx7150-small", "fault_drop_on = 06\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  char letter = rig.Letter("drive");
  EXPECT_EQ(Prepare(rig, "drive", dev), -1);
  EXPECT_EQ(dev.m_Error, msg::kWriteInfoBlockError);
  EXPECT_EQ(rig.Report(), std::string(1, letter) + ": Write Info Block error\r\n");
  EXPECT_EQ(StationCounter(rig), 1u);
  EXPECT_EQ(rig.Letter("drive"), 0);  // the drive dropped off
}

TEST_F(RigInfoBlockTest, BuilderFailuresReportTheirLines) {
  struct Case {
    const char* profile;
    const char* keys;
    const char* parameters;
    int result;
    int32_t error;
    std::string report;  // "%C" stands for the drive letter
  };
  const Case cases[] = {
      {"qx7150-small", "", "[Extra]\nMode = 26\n", -1, kNoResult, "Mode 26 not supported\r\n"},
      // Refused when the file is loaded, naming the key and its range.
      {"qx7150-small", "", "[Customize Info]\nPC Number = 300\n", -1, msg::kParameterFileNotFound,
       "Parameter file: [Customize Info] \"PC Number\" = 300 is out of range; allowed: 0 to "
       "255.\r\nPlease Load Files in advance!\n\n"},
      {"qx7150-small", "fault_flash_id = -1\n", "", msg::kHardwareError, msg::kHardwareError,
       "%C: Hardware Error\r\n%C: Hardware Error\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    FlashRig rig({{"drive", c.profile, c.keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(c.parameters);
    CSlotDevice dev;
    DriveRecord record = Rescan(rig, "drive");
    dev.LoadDriveRecord(record);
    // A record without flash identification makes the builder identify first.
    dev.ident.flashId = FlashIdRecord{};
    EXPECT_EQ(dev.PrepareInfoData(0, 1, &lock, 0), c.result);
    EXPECT_EQ(dev.m_Error, c.error);
    std::string expected = c.report;
    for (size_t at; (at = expected.find("%C")) != std::string::npos;) {
      expected.replace(at, 2, std::string(1, dev.Letter()));
    }
    EXPECT_EQ(rig.Report(), expected);
    EXPECT_EQ(rig.CountVendor("drive", 0x06), 0);
  }
}

TEST_F(RigInfoBlockTest, MissingParameterFileStopsBeforeAnyWrite) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  DriveRecord record = Rescan(rig, "drive");
  std::snprintf(record.iniPath, sizeof record.iniPath, "%s", rig.File("missing.ini").c_str());
  CSlotDevice dev;
  dev.LoadDriveRecord(record);
  EXPECT_EQ(dev.PrepareInfoData(0, 1, &lock, 0), -1);
  EXPECT_EQ(dev.m_Error, msg::kParameterFileNotFound);
  EXPECT_EQ(rig.Report(), "Parameter file not found!!!\r\nPlease Load Files in advance!\n\n");
  EXPECT_EQ(rig.CountVendor("drive", 0x06), 0);
}

// A written block that cannot be read back is not verified: the write
// fails, as a block that reads back different does.
TEST_F(RigInfoBlockTest, BlockThatCannotBeReadBackFailsTheWrite) {
  for (const char* keys : {"fault_info_read_back = 1\n", "fault_info_write = 1\n"}) {
    SCOPED_TRACE(keys);
    FlashRig rig({{"drive", "qx7150-small", keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CSlotDevice dev;
    EXPECT_EQ(Prepare(rig, "drive", dev), -1);
    EXPECT_EQ(dev.m_Error, msg::kWriteInfoBlockError);
    EXPECT_NE(rig.Report().find("Write Info Block error"), std::string::npos) << rig.Report();
  }
}

}  // namespace
}  // namespace trellon
