/*
 * Runs the drive scan against a simulated USB rig and checks what it leaves behind. Most tests
 * describe hubs and devices as text, build a DiscoveryRig from it, optionally write a parameter
 * file, scan, and then compare the drive records, the scanner's own phase flags and the station's
 * status table with the rig's letters. The rig has to be built, and its parameters written, before
 * the scan reads them. The status table is global and outlives a test, so the fixture initialises
 * it on both sides. Message boxes are captured by a scripted object, which lets a refusal be
 * checked by its text.
 */
#include "trellon/station/scan/drive_scanner.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/base/trace.h"
#include "sim/rig/demo_rig.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/station_context.h"
#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/slot_mapping.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {
namespace {

using testing::DiscoveryRig;
using testing::FlashDevice;
namespace ctl = controller;

// Devices name their place as hub and port, so "hubA:1" is the first port of the hub on controller
// port 1. Tests that need a certain port in a serial text or a fixed order of drives rely on this
// layout.
const char kTwoHubs[] =
    "[controller usb0]\nindex = 0\nports = 4\n"
    "[hub hubA]\non = usb0:1\nports = 4\n"
    "[hub hubB]\non = usb0:2\nports = 4\n";

// Searches by letter index (0 for A), not by letterChar. The letter of a merged second LUN gives
// nullptr, because it stands only in its first LUN's secondLunLetter. The pointer leads into vd
// and ends with the next ScanDrives, which rebuilds the list.
const DriveRecord* recordOf(const CDriveScanner& scanner, uint8_t letter) {
  for (const DriveRecord& r : scanner.vd) {
    if (r.head.letter == letter) return &r;
  }
  return nullptr;
}

// The table is initialised in the destructor as well as in the constructor, so flags raised by a
// scan here do not reach a later test that shares the process but not this fixture.
class DriveScannerTest : public ::testing::Test {
 protected:
  DriveScannerTest() { g_SlotStatusTable().Initialize(); }
  ~DriveScannerTest() override { g_SlotStatusTable().Initialize(); }
  // Takes the path from the rig at each call, so a test can write parameters, scan, and scan again
  // in another QC mode with the same scanner.
  void Scan(DiscoveryRig& rig, int qcMode = 0) {
    scanner.paramFilePath = rig.ParamPath();
    count = scanner.ScanDrives(qcMode);
  }
  // Declared ahead of the scanner, so it is constructed first and destroyed last and is in place
  // for the scanner's whole life.
  plat::ScriptedMessageBoxes boxes;
  CDriveScanner scanner;
  int count = 0;
};

// Flash drives of the family on two hubs (one with two LUNs, one without a
// USB serial number), a plain USB stick and a keyboard.
TEST_F(DriveScannerTest, FindsTheFamilyDrivesAndMergesTheirLuns) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "", "qx7150-small") +
                   FlashDevice("d2", "hubA:2", "SER0002", "mode = 7\n") +
                   FlashDevice("d3", "hubB:1", "", "", "qx7150-small") +
                   "[device stick]\nkind = stick\non = hubB:2\nserial = STICK1\n"
                   "[device kbd]\nkind = keyboard\non = hubB:3\n");
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // Makes sure the second LUN really has a letter before the scan; without one, the later check of
  // secondLunLetter would prove no merge.
  ASSERT_NE(rig.LetterIndex("d2", 1), 0xFF);
  Scan(rig);
  // The two letters of d2 share one record, and the stick and the keyboard add none, which leaves
  // d1, d2 and d3.
  ASSERT_EQ(count, 3);
  ASSERT_EQ(scanner.vd.size(), 3u);
  ASSERT_EQ(scanner.AutoDrive.size(), 3u);
  EXPECT_EQ(boxes.Count(), 0u);  // the stick is skipped without a message

  const DriveRecord* d1 = recordOf(scanner, rig.LetterIndex("d1"));
  ASSERT_NE(d1, nullptr);
  EXPECT_STREQ(d1->head.usbSerial, "SER0001");
  EXPECT_EQ(d1->head.secondLunLetter, kNoLetter);
  EXPECT_EQ(d1->primary, 1);
  EXPECT_EQ(d1->letterChar, 'A' + d1->head.letter);
  EXPECT_EQ(d1->head.modelWord, ctl::W13);
  EXPECT_EQ(d1->vid, ctl::VID_A);
  EXPECT_EQ(d1->pid, 0x1357);
  EXPECT_EQ(d1->head.totalSectors, 64000u);
  EXPECT_EQ(std::string(d1->inquiryVendor).rfind("QXTEK", 0), 0u);
  EXPECT_EQ(d1->head.usbLevel, 0x20);
  EXPECT_EQ(d1->head.flashLun, 1);
  EXPECT_EQ(d1->head.deviceMode, 3);
  EXPECT_EQ(d1->modelTable[0], 16);
  EXPECT_EQ(d1->error, kNoResult);
  EXPECT_EQ(d1->paramFileMissing, 0);

  const DriveRecord* d2 = recordOf(scanner, rig.LetterIndex("d2", 0));
  ASSERT_NE(d2, nullptr);
  EXPECT_STREQ(d2->head.usbSerial, "SER0002");
  EXPECT_EQ(d2->head.secondLunLetter, rig.LetterIndex("d2", 1));
  EXPECT_EQ(d2->head.secondLunPass, 0);
  EXPECT_EQ(d2->primary, 0);

  // Without a USB serial number the serial text is the USB device's
  // instance name, which ends in its port.
  const DriveRecord* d3 = recordOf(scanner, rig.LetterIndex("d3"));
  ASSERT_NE(d3, nullptr);
  std::string serial = d3->head.usbSerial;
  // Guards the substr below: with fewer than two characters, size() - 2 would wrap to a huge
  // position and substr would throw.
  ASSERT_GE(serial.size(), 3u);
  EXPECT_EQ(serial.substr(serial.size() - 2), "&1");

  // AutoDrive and vd are matched by position alone, so entry i has to carry the letter of record i
  // and start out not busy.
  for (size_t i = 0; i < scanner.vd.size(); ++i) {
    EXPECT_EQ(scanner.AutoDrive[i].letter, scanner.vd[i].letterChar);
    EXPECT_EQ(scanner.AutoDrive[i].busy, 0);
  }
  // The three drives share one vendor and product pair, so the list holds a single entry. The
  // compare takes the 21 characters of that ID and ignores whatever follows in the cell.
  EXPECT_EQ(g_UsbIdList.count, 1);
  EXPECT_EQ(std::string(g_UsbIdList.cells[0], 21), "USB\\Vid_3a5c&Pid_1357");
  // The small drive's flash parts call for the information update.
  EXPECT_EQ(scanner.phaseFlags.infoUpdateB, 1);
  EXPECT_EQ(scanner.phaseFlags.infoUpdateA, 0);
}

TEST_F(DriveScannerTest, AnUnlistedControllerModelIsRefusedWithTheChipList) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("old", "hubA:1", "SER0001", "model = W02\n") +
                   FlashDevice("d1", "hubA:2", "SER0002", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Scan(rig);
  // The refused drive leaves no record and does not stop the scan: d1, on the next port, is still
  // found.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(scanner.vd[0].head.letter, rig.LetterIndex("d1"));
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(" 7120/7130/7150/7160/7140/7170!!"), std::string::npos);
}

TEST_F(DriveScannerTest, BypassDrivesSkipsLettersInEitherCase) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "", "qx7150-small") +
                   FlashDevice("d2", "hubA:2", "SER0002", "", "qx7150-small") +
                   FlashDevice("d3", "hubA:3", "SER0003", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // LetterIndex counts from 0, so index 4 gives 'e' here and index 6 gives 'G' below, and the key
  // would read "eG". Only d2, which is not named, may remain.
  char lower = static_cast<char>('a' + rig.LetterIndex("d1"));
  char upper = static_cast<char>('A' + rig.LetterIndex("d3"));
  rig.WriteParameters(std::string("[Configuration]\nBypass Drives = ") + lower + upper + "\n");
  Scan(rig);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(scanner.vd[0].head.letter, rig.LetterIndex("d2"));
  EXPECT_STREQ(scanner.vd[0].head.usbSerial, "SER0002");
}

// QX7140 drives carry their serial in their own page; two without one keep
// two records.
TEST_F(DriveScannerTest, QX7140WithoutSerialIsNotMerged) {
  // The serial text is what LUNs are merged by, so p1 and p2, both with an empty one, would
  // collapse into one record if empty texts counted as equal.
  DiscoveryRig rig(std::string(kTwoHubs) + FlashDevice("p1", "hubA:1", "", "", "qx7140") +
                   FlashDevice("p2", "hubA:2", "", "", "qx7140") +
                   FlashDevice("p3", "hubB:1", "P3SERIAL", "", "qx7140"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // Cleared right before the scan, so the 1 expected at the end can only come from the scan
  // itself.
  g_SlotStatusTable().bootRomFlag = 0;
  Scan(rig);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(recordOf(scanner, rig.LetterIndex("p1"))->head.usbSerial, "");
  EXPECT_STREQ(recordOf(scanner, rig.LetterIndex("p2"))->head.usbSerial, "");
  EXPECT_STREQ(recordOf(scanner, rig.LetterIndex("p3"))->head.usbSerial, "P3SERIAL");
  EXPECT_EQ(recordOf(scanner, rig.LetterIndex("p1"))->head.modelWord, ctl::kQX7140);
  // Firmware 1.x of the QX7140 needs the boot-ROM switch in mode 3.
  EXPECT_EQ(scanner.phaseFlags.ispSwitchMode3, 1);
  EXPECT_EQ(g_SlotStatusTable().bootRomFlag, 1);
}

TEST_F(DriveScannerTest, QcModeWorksInTheDrivesOwnMode) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "mode = 8\n", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters("[Extra]\nMode = 3\n");
  // The drive reports mode 8 while the file asks for 3. A QC load does not read [Extra] "Mode", so
  // the configured mode has to follow the drive.
  Scan(rig, 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(scanner.vd[0].qcFlag, 1);
  EXPECT_EQ(scanner.vd[0].head.deviceMode, 8);
  EXPECT_EQ(scanner.vd[0].head.configuredMode, 8);
  // The same scanner and file without QC now give 3, which also shows that the QC choice does not
  // carry over to the next scan.
  Scan(rig, 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(scanner.vd[0].head.configuredMode, 3);
}

TEST_F(DriveScannerTest, FirmwareThreeZeroOfTheQX7150PreformatsEveryDrive) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "firmware = 3.0\n"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Scan(rig);
  ASSERT_EQ(count, 1);
  // The parameter load assigns this flag from the file before the drives are identified, so a
  // drive's firmware has to raise it afterwards for the 1 to stand.
  EXPECT_EQ(scanner.phaseFlags.preformatAll, 1);
  EXPECT_EQ(scanner.phaseFlags.infoUpdateA, 1);
}

// The scan's flags are the station's: the start procedure, the jobs and the
// device layer read them from the status table.
TEST_F(DriveScannerTest, TheScanRaisesItsFlagsInTheStatusTable) {
  // The two drives call for different flags: d1 by its firmware, d2 by its flash profile. Both
  // sets must be present after one scan, so the second drive may not undo what the first one
  // raised.
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "firmware = 3.0\n") +
                   FlashDevice("d2", "hubA:2", "SER0002", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  // Each key holds the opposite of its default in LoadParameterFile (0, 1 and 0), so a key that
  // was not read would show up as a wrong flag.
  rig.WriteParameters(
      "[TestItemOption]\nDo HW Lock Test = 1\n[Misc]\nMake Report = 0\n"
      "[Configuration]\nF2 Merged = 1\n");
  Scan(rig);
  ASSERT_EQ(count, 2);
  const SlotStatusTable& t = g_SlotStatusTable();
  EXPECT_EQ(t.stationPreformat, 1);
  EXPECT_EQ(t.infoUpdateA, 1);
  EXPECT_EQ(t.infoUpdateB, 1);
  EXPECT_EQ(t.hwLockTest, 1);
  EXPECT_EQ(t.makeReportFlag, 0);
  EXPECT_EQ(t.f2Merged, 1);
  EXPECT_EQ(t.eraseBlocks, 0);
  EXPECT_EQ(scanner.phaseFlags.preformatAll, 1);
  EXPECT_EQ(scanner.phaseFlags.hwLockTest, 1);
}

// Every scan starts a new drive list, also when the parameter file cannot
// be read; the flags and the late-bad-block results stay.
TEST_F(DriveScannerTest, EveryScanResetsTheDriveResults) {
  DiscoveryRig rig(std::string(kTwoHubs) +
                   FlashDevice("d1", "hubA:1", "SER0001", "", "qx7150-small"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const char serial[36] = "SER0001";
  // LoadParameterFile returns before its own ResetResults when the file cannot be opened, so the
  // second round needs the scan to reset the entries outside the load.
  for (bool missingFile : {false, true}) {
    SCOPED_TRACE(missingFile ? "parameter file missing" : "parameter file read");
    SlotStatusTable& t = g_SlotStatusTable();
    // The first and the last entry stand for the whole table; a reset that covered only the drives
    // found would miss the last one.
    for (int di : {0, kStatusTableEntries - 1}) {
      t.results[di] = 0;
      t.lockResults[di] = 7;
      t.lateBadBlockResults[di] = 263;
      t.driveTexts[di] = "SN0001";
      t.StoreSerial(di, serial);
    }
    t.startRunning = 1;
    scanner.paramFilePath = missingFile ? rig.ParamPath() + ".gone" : rig.ParamPath();
    // A missing parameter file is only noted in the work record; the drive is still found and
    // counted.
    ASSERT_EQ(scanner.ScanDrives(0), 1);
    EXPECT_EQ(scanner.workRecord->paramFileMissing, missingFile ? 1 : 0);
    for (int di : {0, kStatusTableEntries - 1}) {
      EXPECT_EQ(t.results[di], kNoResult) << di;
      EXPECT_EQ(t.lockResults[di], 0) << di;
      EXPECT_EQ(t.driveTexts[di], "") << di;
      EXPECT_EQ(t.serialCopies[di][0], 0) << di;
      EXPECT_EQ(t.lateBadBlockResults[di], 263) << di;
    }
    EXPECT_EQ(t.startRunning, 1);
  }
}

// [Misc] "Erase block" of a parameter file: 0xC0C0 preformats every drive,
// the erase code enables the erase phase, any other value neither. Only
// drives with flash of maker 0x98 or 0xAD read the key.
TEST_F(DriveScannerTest, EraseBlockCodesOfTheParameterFile) {
  struct Case {
    const char* value;
    const char* profile;
    uint8_t preformat;
    uint8_t erase;
  };
  for (Case c : {Case{"0xC0C0", "qx7120", 1, 0},
                 {"0xE8A5", "qx7120", 0, 1},
                 {"0x9F5A", "qx7120", 0, 0},
                 {"0", "qx7120", 0, 0},
                 {"0xC0C0", "qx7150-small", 0, 0}}) {
    SCOPED_TRACE(std::string(c.value) + " " + c.profile);
    // A scan raises eraseBlocks but does not clear it, so each row gets a fresh table and a fresh
    // scanner. Otherwise the 1 of the second row would still stand in the third.
    g_SlotStatusTable().Initialize();
    CDriveScanner fresh;
    DiscoveryRig rig(std::string(kTwoHubs) + FlashDevice("d1", "hubA:1", "SER0001", "", c.profile));
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(std::string("[Misc]\nErase block = ") + c.value + "\n");
    fresh.paramFilePath = rig.ParamPath();
    ASSERT_EQ(fresh.ScanDrives(0), 1);
    EXPECT_EQ(g_SlotStatusTable().stationPreformat, c.preformat);
    EXPECT_EQ(g_SlotStatusTable().eraseBlocks, c.erase);
    EXPECT_EQ(fresh.phaseFlags.preformatAll, c.preformat);
    EXPECT_EQ(fresh.phaseFlags.eraseBlocks, c.erase);
  }
}

// With fromCommand 0 the size comes from the device code alone, so no rig is built and the letter
// 'E' needs no drive behind it.
TEST(DriveScannerTables, FlashSizeByDeviceCode) {
  CDriveScanner scanner;
  struct Case {
    uint8_t code;
    int mb;
  };
  for (Case c : {Case{0x6B, 4},
                 {0xE6, 8},
                 {0xF1, 128},
                 {0xDA, 256},
                 {0xDC, 512},
                 {0xD5, 2048},
                 {0xD7, 4096},
                 {0x00, -1},
                 {0xFF, -1}}) {
    EXPECT_EQ(scanner.GetFlashSizeMB('E', c.code, 0), c.mb) << int(c.code);
    // Unknown codes have to come out as 0: a plain cast of -1 would give 4294967295 and pass for a
    // size.
    EXPECT_EQ(KnownFlashSizeMB(scanner.GetFlashSizeMB('E', c.code, 0)),
              c.mb < 0 ? 0u : static_cast<uint32_t>(c.mb))
        << int(c.code);
  }
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

// The demo rig: sixteen flash drives on four hubs, a card reader, a plain
// stick, the USB test device and a keyboard on a USB 1.1 controller.
TEST(DemoRig, SixteenDrivesInSixteenSlots) {
  plat::ScriptedMessageBoxes boxes;
  testing::DiscoveryRig rig(sim::DemoRigDescription());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CDriveScanner scanner;
  scanner.paramFilePath = rig.ParamPath();
  // The count equals the flash drives alone, so the reader, the stick, the test device and the
  // keyboard must each be passed over, and without a message box.
  ASSERT_EQ(scanner.ScanDrives(0), sim::kDemoFlashDrives);
  EXPECT_EQ(boxes.Count(), 0u);
  CSlotMapping mapping;
  mapping.MapSlots(scanner.vd, false, 0, rig.ParamPath());
  // Names and serials count from 1 while slots count from 0: i = 0 is flash01 with SIM000100001 in
  // slot 0, and i = 15 is flash16 with SIM000100016 in slot 15. The loop thus checks the order of
  // the records as well as their content.
  for (int i = 0; i < sim::kDemoFlashDrives; ++i) {
    const DriveRecord& r = scanner.vd[i];
    EXPECT_EQ(r.slotIndex, i);
    EXPECT_EQ(r.head.letter, rig.LetterIndex(plat::Format("flash%02d", i + 1)));
    EXPECT_STREQ(r.head.usbSerial, plat::Format("SIM%09d", 100001 + i).c_str());
  }
}

}  // namespace
}  // namespace trellon
