/*
 * Checks what AssignPcNumberAndSerial makes of a parameter file: fields of the drive record, the
 * scan phase flags, the flags and results in the station's slot table, and the serial counter
 * saved in the station file. The fixture keeps both files in a scratch folder and replaces the
 * clock, the message boxes and the program exit, so a load can be repeated at a chosen time and
 * its failure observed. The table of cases uses a fresh scanner per case; the other tests load
 * repeatedly with one scanner to see which values survive.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/scan/drive_scanner.h"

namespace trellon {
namespace {

using testing::ScratchFolder;
using testing::WriteAll;

class ScannerParameters : public ::testing::Test {
 protected:
  // Both paths must be set before the first load, because Load writes to paramFilePath and the
  // serial counter goes to the station file.
  ScannerParameters() {
    SetStationFilePath(folder.File("PC01.ini"));
    SetStationNames("STATION7", "LINE2");
    scanner.paramFilePath = folder.File("slot.ini");
    // Records the code and returns, so the test process survives; the load therefore carries on
    // after its exit call as far as its own code lets it.
    scanner.exitProgram = [this](int code) { exitCode = code; };
  }
  // The station file path is not a member of the fixture and would otherwise still point into the
  // scratch folder after the folder is gone.
  ~ScannerParameters() override { SetStationFilePath(""); }
  // qcFlag has to be set before the load, which chooses by it between the production values and
  // the quality-check values.
  void Load(const std::string& text, bool qc = false) {
    WriteAll(scanner.paramFilePath, text);
    scanner.workRecord->qcFlag = qc ? 1 : 0;
    scanner.AssignPcNumberAndSerial();
  }
  // The default is empty, so an empty result also stands for an entry that was never saved.
  std::string Station(const char* section, const char* key) {
    return plat::GetPrivateProfileString(section, key, "", StationFilePath().c_str());
  }
  const DriveRecord& W() const { return *scanner.workRecord; }

  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  ScratchFolder folder;
  CDriveScanner scanner;
  int exitCode = 0;
};

struct Case {
  const char* name;
  const char* ini;
  bool qc;
  std::function<void(const DriveRecord&, const ScanPhaseFlags&)> check;
};

// The cluster cases fix the unit: "4K" gives 8 and "1 k" gives 2, so one K counts as two units and
// a blank before the letter is accepted. A plain 3 becomes 4, 200 becomes 128, and 0 stays 0. For
// the partition boundary, 100 gives 0 and 200 gives 512, while a missing entry gives 4096.
const Case kCases[] = {
    {"cluster 4K", "[Configuration]\nCluster Size = 4K\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.expectedClusterSize, 8); }},
    {"cluster 3", "[Configuration]\nCluster Size = 3\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.expectedClusterSize, 4); }},
    {"cluster 0", "[Configuration]\nCluster Size = 0\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.expectedClusterSize, 0); }},
    {"cluster 200", "[Configuration]\nCluster Size = 200\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.expectedClusterSize, 128); }},
    {"cluster 1 k", "[Configuration]\nCluster Size = 1 k\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.expectedClusterSize, 2); }},
    {"boundary default", "", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.partitionBoundary, 4096u); }},
    {"boundary 100", "[Configuration]\nPartition Boundary = 100\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.partitionBoundary, 0u); }},
    {"boundary 200", "[Configuration]\nPartition Boundary = 200\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) { EXPECT_EQ(w.partitionBoundary, 512u); }},
    {"flash and pieces", "[Configuration]\nFlash = 512\nFlash Pieces = 2\nTotal Slots = 16\n",
     false,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       EXPECT_EQ(w.expectedFlashSize, 512u);
       EXPECT_EQ(w.expectedFlashCount, 2u);
       EXPECT_EQ(w.totalSlots, 16);
     }},
    {"labels", "[Misc]\nVolume Label = UNKNOW_X\nPrivacy Volume Label = SECRETVOLUMEX\n", false,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       // A label that starts with UNKNOW is stored as empty here, not as text.
       EXPECT_STREQ(w.volumeLabel, "");
       // The 13 characters in the file are cut to 11, the length of a FAT volume label.
       EXPECT_STREQ(w.privacyLabel, "SECRETVOLUM");
       EXPECT_STREQ(w.fddImage, "FDDImage.bin");
     }},
    {"MP defaults", "", false,
     [](const DriveRecord& w, const ScanPhaseFlags& f) {
       // Default names are padded with blanks to the full width of their INQUIRY field: 16
       // characters for a product, 8 for a manufacturer, 4 for the version.
       EXPECT_STREQ(w.basicProductId, "USB DISK        ");
       EXPECT_STREQ(w.manufacturerName, "        ");
       EXPECT_STREQ(w.productName, "USB DISK 2.0    ");
       EXPECT_STREQ(w.inquiryVersion, "1.0E");
       EXPECT_EQ(w.customVid, controller::VID_A);
       EXPECT_EQ(w.customPid, 0x1300);
       EXPECT_EQ(w.iniMode, 3);
       EXPECT_EQ(w.pdSlot1, 255);
       EXPECT_EQ(f.makeReportFlag, 1);
       EXPECT_EQ(f.preformatAll, 0);
       EXPECT_EQ(w.paramFileMissing, 0);
     }},
    {"MP values",
     "[Customize Info]\nString Product Name = A very long product name\n"
     "Inquiry Version = 2.345\nUSB PID = 0x2000\n[Extra]\nMode = 99\n"
     "[TestItemOption]\nDo Preformat Test = 1\nDo HW Lock Test = 1\n"
     "[Misc]\nMake Report = 0\n[Configuration]\nF2 Merged = 1\n",
     false,
     [](const DriveRecord& w, const ScanPhaseFlags& f) {
       // Cut to 16 characters in the middle of a word; the version below loses its fifth character
       // in the same way.
       EXPECT_STREQ(w.productName, "A very long prod");
       EXPECT_STREQ(w.inquiryVersion, "2.34");
       EXPECT_EQ(w.customPid, 0x2000);
       EXPECT_EQ(w.iniMode, 3);  // not in a mode group
       EXPECT_EQ(f.preformatAll, 1);
       EXPECT_EQ(f.hwLockTest, 1);
       EXPECT_EQ(f.makeReportFlag, 0);
       EXPECT_EQ(f.f2Merged, 1);
     }},
    {"QC defaults", "", true,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       // The text NOCMP fills each field that the file does not name, padded or cut to the field's
       // width, so the four-character revision holds only "NOCM".
       EXPECT_STREQ(w.qcInquiryVendor, "NOCMP   ");
       EXPECT_STREQ(w.qcInquiryProduct, "NOCMP           ");
       EXPECT_STREQ(w.qcInquiryRevision, "NOCM");
       EXPECT_STREQ(w.qcManufacturer, "NOCMP   ");
       EXPECT_EQ(w.qcVid, controller::VID_A);
       EXPECT_EQ(w.qcPid, 0x1300);
       // 0xFF in a version byte has the same role as NOCMP in the texts.
       for (int i = 0; i < 6; ++i) EXPECT_EQ(w.qcVersion[i], 0xFF) << i;
     }},
    {"QC firmware 1.2.3F", "[QC]\nFirmware Version = 1.2.3F\nYear = 7\nMonth = 13\n", true,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       // Each part between the dots is read as hexadecimal, so "3F" becomes 0x3F. Year and Month
       // follow in bytes 3 and 4, and the month 13 is stored unchanged.
       EXPECT_EQ(w.qcVersion[0], 0x01);
       EXPECT_EQ(w.qcVersion[1], 0x02);
       EXPECT_EQ(w.qcVersion[2], 0x3F);
       EXPECT_EQ(w.qcVersion[3], 7);
       EXPECT_EQ(w.qcVersion[4], 13);
     }},
    {"QC firmware NOCMP prefix", "[QC]\nFirmware Version = NOCMP1.2\n", true,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       // The prefix alone decides: the "1.2" after it is not parsed into the version bytes.
       EXPECT_EQ(w.qcVersion[0], 0xFF);
       EXPECT_EQ(w.qcVersion[2], 0xFF);
     }},
    {"QC firmware short", "[QC]\nFirmware Version = 5.1\n", true,
     [](const DriveRecord& w, const ScanPhaseFlags&) {
       EXPECT_EQ(w.qcVersion[0], 0x05);
       EXPECT_EQ(w.qcVersion[1], 0x01);
       EXPECT_EQ(w.qcVersion[2], 0xFF);  // not named: not compared
     }},
};

TEST_F(ScannerParameters, ParameterFileCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new scanner for each case keeps values of the previous case from hiding a wrong default.
    // It lacks the fixture's exitProgram, so a case with a PC number out of range belongs in a
    // test of its own.
    CDriveScanner fresh;
    fresh.paramFilePath = scanner.paramFilePath;
    WriteAll(fresh.paramFilePath, c.ini);
    fresh.workRecord->qcFlag = c.qc ? 1 : 0;
    fresh.AssignPcNumberAndSerial();
    c.check(*fresh.workRecord, fresh.phaseFlags);
  }
}

// The load starts a new drive list in the station's table and sets the
// table's flags from the file; a file that cannot be read touches neither.
TEST_F(ScannerParameters, TheLoadResetsTheDriveResultsAndSetsTheTableFlags) {
  // The table is shared by the whole process, so the test initializes it first and puts it back at
  // the end.
  SlotStatusTable& t = g_SlotStatusTable();
  t.Initialize();
  const char serial[36] = "SER0004";
  // Marks row 4 in each of the four places that a successful load has to clear.
  auto fillResults = [&t, &serial] {
    t.results[4] = 0;
    t.lockResults[4] = 9;
    t.driveTexts[4] = "SN0004";
    t.StoreSerial(4, serial);
  };
  fillResults();
  t.infoUpdateB = 1;  // raised by an earlier scan
  Load(
      "[TestItemOption]\nDo Preformat Test = 1\nDo HW Lock Test = 1\n"
      "[Misc]\nMake Report = 0\n[Configuration]\nF2 Merged = 1\n");
  EXPECT_EQ(t.results[4], kNoResult);
  EXPECT_EQ(t.lockResults[4], 0);
  EXPECT_EQ(t.driveTexts[4], "");
  EXPECT_EQ(t.serialCopies[4][0], 0);
  EXPECT_EQ(t.stationPreformat, 1);
  EXPECT_EQ(t.hwLockTest, 1);
  EXPECT_EQ(t.makeReportFlag, 0);
  EXPECT_EQ(t.f2Merged, 1);
  // Still 1 after the load: this flag is not among those the file sets.
  EXPECT_EQ(t.infoUpdateB, 1);

  // A quality-check run never preformats; "F2 Merged" is not cleared.
  Load("[TestItemOption]\nDo Preformat Test = 1\n", true);
  EXPECT_EQ(t.stationPreformat, 0);
  EXPECT_EQ(t.hwLockTest, 0);
  EXPECT_EQ(t.makeReportFlag, 1);
  EXPECT_EQ(t.f2Merged, 1);

  // The loads above cleared row 4, so it is filled again to show that a failed load leaves it
  // alone.
  fillResults();
  std::remove(scanner.paramFilePath.c_str());
  // Called directly, because Load would write the file again.
  scanner.AssignPcNumberAndSerial();
  EXPECT_EQ(W().paramFileMissing, 1);
  EXPECT_EQ(t.results[4], 0);
  EXPECT_EQ(t.driveTexts[4], "SN0004");
  t.Initialize();
  t.f2Merged = 0;
}

// A load without its file raises paramFileMissing but leaves the record's values as they were, so
// the 256 of the last good load remains.
TEST_F(ScannerParameters, MissingFileKeepsTheLastValues) {
  Load("[Configuration]\nFlash = 256\n");
  ASSERT_EQ(W().paramFileMissing, 0);
  std::remove(scanner.paramFilePath.c_str());
  scanner.AssignPcNumberAndSerial();
  EXPECT_EQ(W().paramFileMissing, 1);
  EXPECT_EQ(W().expectedFlashSize, 256u);
}

// The Windows profile functions look for a name without a folder in the Windows directory, hence
// the ".\" in front; a name with a drive letter stays as it is. The test writes neither file, so
// iniPath must be set even when the load fails.
TEST_F(ScannerParameters, RelativeNamesAreTakenFromTheCurrentFolder) {
  scanner.paramFilePath = "lines\\slot.ini";
  scanner.AssignPcNumberAndSerial();
  EXPECT_STREQ(W().iniPath, ".\\lines\\slot.ini");
  scanner.paramFilePath = "D:\\slot.ini";
  scanner.AssignPcNumberAndSerial();
  EXPECT_STREQ(W().iniPath, "D:\\slot.ini");
}

// The key is built from both station names, the second one first: LINE2(STATION7). Its presence
// decides, not its value, so 0 replaces 5, while an entry for another station has no effect.
TEST_F(ScannerParameters, PcIndexEntryOverridesThePcNumberEvenWhenZero) {
  Load("[Customize Info]\nPC Number = 5\n");
  EXPECT_EQ(W().pcIndex, 5u);
  Load("[Customize Info]\nPC Number = 5\n[PC Index]\nLINE2(STATION7) = 0\n");
  EXPECT_EQ(W().pcIndex, 0u);
  Load("[Customize Info]\nPC Number = 5\n[PC Index]\nLINE2(OTHER) = 9\n");
  EXPECT_EQ(W().pcIndex, 5u);
}

// 0x100 is the first value above the range. Because the replaced exit returns, the load itself
// must stop before it saves the serial number.
TEST_F(ScannerParameters, PcNumberOutOfRangeEndsTheProgram) {
  Load("[Customize Info]\nPC Number = 0x100\n");
  EXPECT_EQ(exitCode, -20);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "PC value (0x100) is out of range (0~0xff)");
  EXPECT_EQ(Station("Customize Info", "Serial Number"), "");  // nothing saved
}

TEST_F(ScannerParameters, DailySerialResetCopiesTheFileCounterOncePerDay) {
  // Only the low 16 bits of the counter are kept: 0x10020 is saved as 0x20.
  const char* ini =
      "[Configuration]\nReset Serial Number = 1\n[Customize Info]\nSerial Number = 0x10020\n";
  Load(ini);
  EXPECT_EQ(Station("Customize Info", "Serial Number"), "0x20");
  // The fake clock counts milliseconds, the saved timestamp seconds.
  const int64_t now = plat::clock().UnixMs() / 1000;
  EXPECT_EQ(Station("Update", "timestamp"), std::to_string(now));
  // The jobs advance the counter; a second Start on the same day keeps it.
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "0x25",
                                  StationFilePath().c_str());
  clock->Advance(3600 * 1000);
  Load(ini);
  EXPECT_EQ(Station("Customize Info", "Serial Number"), "0x25");
  // The second load must not move the timestamp, which marks the last reset and not the last
  // start.
  EXPECT_EQ(Station("Update", "timestamp"), std::to_string(now));
  // The next day starts from the file's counter again.
  clock->Advance(24 * 3600 * 1000);
  // By now 25 hours have passed since the saved timestamp, so this is a new day by date as well as
  // by elapsed time.
  Load(ini);
  EXPECT_EQ(Station("Customize Info", "Serial Number"), "0x20");
}

// Without "Reset Serial Number" the station's own counter wins over the file's 0x99. It is saved
// again as its low 16 bits, 0x12345 becoming 0x2345, and no timestamp is written.
TEST_F(ScannerParameters, WithoutResetTheStationCounterKeepsItsLow16Bits) {
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "0x12345",
                                  StationFilePath().c_str());
  Load("[Customize Info]\nSerial Number = 0x99\n");
  EXPECT_EQ(Station("Customize Info", "Serial Number"), "0x2345");
  EXPECT_EQ(Station("Update", "timestamp"), "");
}

}  // namespace
}  // namespace trellon
