// The station's logic off the rig's drive path: counters under parallel
// jobs, the daily reset and phase summary, the checks of the firmware files
// and the parameter file, the report file shown by Result, the operator
// report, and a slot outcome with and without a slot.
#include "trellon/station/run/station_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/device/host_file.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_fakes_for_test.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using testing::FakeStationView;
using testing::ReadAll;
using testing::ScratchFolder;
using testing::SlotShown;
using testing::WriteAll;

// A scanner with a fixed list and no device behind it.
class StubScanner : public IDriveScanner {
 public:
  // Scans nothing: the count is the size of the list the test filled in, in either QC mode, so a
  // scan leaves the list as it was.
  int ScanDrives(int) override { return static_cast<int>(drives.size()); }
  std::vector<DriveRecord>& Drives() override { return drives; }
  // The index is not checked, so a test may use drive indices 0 to 31 only.
  int32_t* BusySlot(int di) override { return &busy[di]; }
  void MapSlots(bool, uint32_t) override {}
  uint32_t GetFlashSizeMB(uint8_t, uint8_t) override { return flashSizeMB; }
  int ReadFlashId(int, uint8_t*) override { return 0; }
  int CountUsbDisks() override { return 0; }
  std::string ParameterFile() const override { return param; }
  void SetParameterFile(const std::string& path) override { param = path; }
  uint32_t DefaultTotalSlots() const override { return 0; }
  bool DefaultParameterFileMissing() const override { return false; }
  // Points into the vector itself, so the record is valid only until `drives` grows. An empty list
  // gives null.
  const DriveRecord* WorkRecord() const override { return drives.empty() ? nullptr : &drives[0]; }
  std::vector<DriveRecord> drives;
  // Returned for whatever chip is asked about. It is unsigned, so a test passes the scanner's -1
  // as 0xFFFFFFFF.
  uint32_t flashSizeMB = 0;
  int32_t busy[32] = {};
  std::string param;
};

// Joins a real core to a fake view and the stub scanner, with the parameter and report files in a
// scratch folder. The station names, report paths, message-box handler and slot status table are
// shared by the whole process, so the constructor sets what a test needs and the destructor puts
// neutral values back for the next one.
class StationCoreTest : public ::testing::Test {
 protected:
  // The core receives the addresses of `view` and `scanner`. The parameter file is created empty,
  // so each test starts with no key set and writes only those it is about.
  StationCoreTest() : core(&view, &scanner) {
    RegisterStationStrings();
    SetStationNames("PC01", "LINE");
    scanner.param = folder.File("KV9-MP.ini");
    WriteAll(scanner.param, "");
    SetUpReportFiles(folder.path, scanner.param);
    // Collects the text of each box instead of showing it and answers OK at once, so a check that
    // reports an error does not stop the test.
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  // The handler holds `this`, so it has to be removed before the fixture is gone; the names, paths
  // and slot results would otherwise carry over into the next test.
  ~StationCoreTest() override {
    plat::SetMessageBoxHandler({});
    SetStationReportPath("Report.txt");
    SetStationFilePath("");
    SetStationNames("", "");
    g_SlotStatusTable().Initialize();
  }
  // Turns a station path with backslashes into the form the host's own file functions open.
  std::string Host(const std::string& path) { return plat::HostPath(path); }
  std::vector<std::string> Lines() { return core.m_LList.Lines(); }
  // Compares whole lines, not beginnings: "Good: 20" would not match "Good: 200".
  bool HasLine(const std::string& l) {
    std::vector<std::string> lines = Lines();
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }

  // Declared first, so the fake time is in place before the core is built and outlives it.
  plat::ScopedFakeClock clock;
  ScratchFolder folder;
  FakeStationView view;
  StubScanner scanner;
  // Must stay below `view` and `scanner`: members are built in order and destroyed in reverse, so
  // the core never outlasts the objects it points to.
  CStationCore core;
  std::vector<std::string> boxes;
};

// Sixteen threads add 25 each, 400 in all. `j % 2` makes the eight odd jobs count as good and the
// eight even ones as bad, so each counter has to end at 8 * 25 = 200; a read and write not held
// together under the lock would end lower.
TEST_F(StationCoreTest, CountersNeverLoseAnIncrementUnderParallelJobs) {
  std::vector<std::thread> jobs;
  for (int j = 0; j < 16; ++j) {
    jobs.emplace_back([&, j] {
      for (int i = 0; i < 25; ++i)
        AdvanceCardCounter(&core.m_CS, &core.m_LList, false, j % 2, true);
    });
  }
  // The counters are read only after every thread has ended, since a running one could still raise
  // them.
  for (std::thread& t : jobs) t.join();
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 200);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 200);
  std::vector<std::string> lines = Lines();
  // The list has to replace its "Good:" line at each count; appending would leave 200 of them.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("Good:", 0) == 0; }),
            1);
  EXPECT_TRUE(HasLine("Good: 200"));
  EXPECT_TRUE(HasLine("Bad: 200"));
}

// The three flags are QC, good and make report. A count in MP without make report reaches the list
// but not the file, while QC writes its own result file even without it.
TEST_F(StationCoreTest, CounterFileIsWrittenInMpOnlyWithMakeReport) {
  AdvanceCardCounter(&core.m_CS, &core.m_LList, false, true, false);
  EXPECT_TRUE(HasLine("Good: 1"));
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 0);
  AdvanceCardCounter(&core.m_CS, &core.m_LList, true, true, false);
  EXPECT_EQ(ReadCardCounter(QcResultFilePath(), "Good"), 1);
}

// The result file has counters but no date, so its day differs from today. The first drive's
// `makeReport` decides whether that clears them: with 0 the counts 7 and 2 stay and no date is
// written, with 1 both go to zero and today's date is stored.
TEST_F(StationCoreTest, SummaryResetsTheDaysCountersOnlyWithMakeReport) {
  const std::string result = ResultFilePath();
  plat::WritePrivateProfileString("Card Status", "Good", "7", result.c_str());
  plat::WritePrivateProfileString("Card Status", "Bad", "2", result.c_str());
  WriteAll(scanner.param,
           "[Customize Info]\nUSB VID = 65535\nUSB PID = 4660\n[Misc]\nVolume Serial Number = "
           "1234-ABCD\n");
  scanner.drives.resize(2);
  scanner.drives[0].makeReport = 0;
  // No scan runs here, so the drive count is set by hand to match the list.
  core.m_DriveCount = 2;
  core.MakeSlotSummary("EF");
  // The whole list is compared, so the order of the lines counts too. PID 4660 appears as hex
  // 0x1234, and the VID of 65535 gets no line at all.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"====Start( 2 )=====", "Drive: EF", "S/N: 0x0000",
                                               "Volume S/N:  1234-ABCD", "PID: 0x1234", "Good: 7",
                                               "Bad: 2"}));
  // Zero is the default passed in, so it shows that the summary stored no date.
  EXPECT_EQ(plat::GetPrivateProfileInt("Date", "Year", 0, result.c_str()), 0u);

  scanner.drives[0].makeReport = 1;
  core.MakeSlotSummary("EF");
  EXPECT_TRUE(HasLine("Good: 0"));
  EXPECT_TRUE(HasLine("Bad: 0"));
  plat::LocalTime today = plat::GetLocalTime();
  EXPECT_EQ(plat::GetPrivateProfileInt("Date", "Year", 0, result.c_str()),
            static_cast<uint32_t>(today.year));
  EXPECT_EQ(plat::GetPrivateProfileInt("Date", "Day", 0, result.c_str()),
            static_cast<uint32_t>(today.day));
  // The same day again keeps the counters.
  plat::WritePrivateProfileString("Card Status", "Good", "3", result.c_str());
  // The stored date is now today's, so the 3 written since the last summary survives it.
  core.MakeSlotSummary("EF");
  EXPECT_TRUE(HasLine("Good: 3"));
}

// In QC the reset needs no make report, and the list is filled before the file is cleared: the
// operator still sees 5 while the file already holds 0.
TEST_F(StationCoreTest, QcSummaryShowsTheOldCountersThenResetsThem) {
  const std::string qc = QcResultFilePath();
  plat::WritePrivateProfileString("Card Status", "Good", "5", qc.c_str());
  core.m_QC = 1;
  core.MakeSlotSummary("E");
  EXPECT_TRUE(HasLine("Good: 5"));
  EXPECT_TRUE(HasLine("Firmware Released Date: 2004-11-04"));
  EXPECT_EQ(ReadCardCounter(qc, "Good"), 0);
}

TEST_F(StationCoreTest, IspFilesMustExistAndBeImagesTheirHeadersDescribe) {
  std::string good(1500, 'x');
  std::memcpy(good.data(), "BtPramCd", 8);
  // Makes the header's sizes fit these 1500 bytes. The copy cut to 1000 bytes and the one
  // lengthened to 2100 keep the same header, so both contradict it.
  testing::DeclareIspImageSizes(good);
  WriteAll(folder.File("good.bin"), good);
  WriteAll(folder.File("foreign.bin"), "MZ....");
  WriteAll(folder.File("short.bin"), "B");
  WriteAll(folder.File("empty.bin"), "");
  // Begins with "Bt" but is no image: a text, a header alone, a cut image.
  WriteAll(folder.File("text.bin"), "Bt is not a firmware\n");
  WriteAll(folder.File("three.bin"), "Bt!");
  WriteAll(folder.File("truncated.bin"), good.substr(0, 1000));
  WriteAll(folder.File("longer.bin"), good + std::string(600, 'y'));
  struct Case {
    std::string burner, firmware;
    bool ok;
  };
  // One good pair, then cases that spoil one of the two files at a time, so a check that looked at
  // only the burner or only the firmware would fail here.
  const Case cases[] = {{"good.bin", "good.bin", true},
                        {"", "good.bin", false},
                        {"good.bin", "", false},
                        {"foreign.bin", "good.bin", false},
                        {"good.bin", "short.bin", false},
                        {"empty.bin", "good.bin", false},
                        {"missing.bin", "good.bin", false},
                        {"good.bin", "text.bin", false},
                        {"good.bin", "three.bin", false},
                        {"truncated.bin", "good.bin", false},
                        {"good.bin", "truncated.bin", false},
                        {"good.bin", "longer.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burner + " " + c.firmware);
    // An empty name has to stay empty; joined to the folder it would name the folder instead of
    // leaving the key without a value.
    auto path = [&](const std::string& n) { return n.empty() ? n : folder.File(n); };
    WriteAll(scanner.param, "[Firmware]\nBurner File = " + path(c.burner) +
                                "\nFirmware Name = " + path(c.firmware) + "\n");
    EXPECT_EQ(core.CheckIspFiles(), c.ok);
  }
}

// "src" exists, so the failure can come only from "gone", which is looked at because the privacy
// folder is empty. Once "gone" is created the same file passes, and a parameter file that names no
// folder passes as well.
TEST_F(StationCoreTest, SourceFolderTwoStandsInForAnEmptyPrivacyFolder) {
  fsys::create_directories(folder.File("src"));
  WriteAll(scanner.param, "[Misc]\nSource Folder = " + folder.File("src") +
                              "\nPrivacy Folder = \nSource Folder 2 = " + folder.File("gone") +
                              "\n");
  EXPECT_FALSE(core.CheckParameterAndSourceFolders());
  // One failed check raises exactly one box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Source folder not found!");
  fsys::create_directories(folder.File("gone"));
  EXPECT_TRUE(core.CheckParameterAndSourceFolders());
  WriteAll(scanner.param, "");
  EXPECT_TRUE(core.CheckParameterAndSourceFolders());
}

// When the current file is gone, the root, a backslash and the combo entry form the new path, and
// a successful check leaves that path in the scanner. The second half repeats the loss with an
// empty combo box, where there is nothing to fall back to.
TEST_F(StationCoreTest, MissingParameterFileFallsBackToTheComboSelection) {
  WriteAll(folder.File("Other.ini"), "");
  scanner.param = folder.File("gone.ini");
  core.m_ParamRoot = folder.path;
  core.m_ComboSelection = "Other.ini";
  EXPECT_TRUE(core.CheckParameterAndSourceFolders());
  EXPECT_EQ(scanner.param, folder.path + "\\Other.ini");
  scanner.param = folder.File("gone.ini");
  core.m_ComboSelection.clear();
  EXPECT_FALSE(core.CheckParameterAndSourceFolders());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Parameter file not found!");
}

TEST_F(StationCoreTest, AnEmptyParameterChoiceNamesAFolderAndIsNotFound) {
  // A root without parameter files leaves the path at the root and "\":
  // a folder opens on this host, but it is no parameter file.
  core.m_ParamRoot = folder.path;
  scanner.param = folder.path + "\\";
  EXPECT_FALSE(core.CheckParameterAndSourceFolders());
  // A combo entry that names a folder is no parameter file either.
  fsys::create_directory(Host(folder.File("Sub.ini")));
  core.m_ComboSelection = "Sub.ini";
  EXPECT_FALSE(core.CheckParameterAndSourceFolders());
  // One box for each of the two failed checks.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Parameter file not found!");
}

// A report of exactly 4096 bytes must come back whole, with nothing lost at the page boundary.
TEST_F(StationCoreTest, ResultShowsTheReportFileUpToAZeroByte) {
  EXPECT_EQ(core.ResultText(), "");
  std::string full(4096, 'r');
  WriteAll(Host(StationReportPath()), full);
  EXPECT_EQ(core.ResultText(), full);
  // The length is given because a plain literal would end at its zero byte: 11 characters of text,
  // the zero and the 6 of "hidden" make 18.
  WriteAll(Host(StationReportPath()), std::string("E: failed\r\n\0hidden", 18));
  EXPECT_EQ(core.ResultText(), "E: failed\r\n");
}

// A missing file and an empty one are both silent; only the third call, with text to show, raises
// a box.
TEST_F(StationCoreTest, ResultCommandShowsTheReportFileOrNothing) {
  core.OnResult();  // no report file yet
  WriteAll(Host(StationReportPath()), "");
  core.OnResult();
  EXPECT_TRUE(boxes.empty());
  WriteAll(Host(StationReportPath()), "E: Write fail\r\nF: Pass\r\n");
  core.OnResult();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "E: Write fail\r\nF: Pass\r\n");
}

TEST_F(StationCoreTest, ResultCommandReportsTheBlockItCouldNotHave) {
  // 4096 bytes and the terminating zero take two pages.
  WriteAll(Host(StationReportPath()), std::string(4096, 'r'));
  // Only one allocation fails: 4096 + 1 bytes round up to two pages, the 8192 in the message. The
  // second call gets its block and shows the report, so the failure leaves nothing behind.
  plat::FailNextAllocations(1);
  core.OnResult();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "4725: Allocate memory failed! (8192)");
  core.OnResult();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], std::string(4096, 'r'));
}

// Slashes become backslashes, and a closing separator is added only where the choice has none, so
// a file name can be appended directly.
TEST_F(StationCoreTest, ChosenReportFolderEndsInOneBackslash) {
  EXPECT_EQ(CStationCore::ReportFolderFromChoice("/tmp/rep"), "\\tmp\\rep\\");
  EXPECT_EQ(CStationCore::ReportFolderFromChoice("/tmp/rep/"), "\\tmp\\rep\\");
  EXPECT_EQ(CStationCore::ReportFolderFromChoice("C:\\rep\\"), "C:\\rep\\");
}

TEST_F(StationCoreTest, OperatorSetUpWritesTheOperatorKeysAndResetsOnlyWhenAsked) {
  const std::string result = ResultFilePath();
  // The default "?" tells a key that was never written from one written empty.
  auto key = [&](const char* section, const char* name) {
    char buffer[260] = {};
    plat::GetPrivateProfileString(section, name, "?", buffer, sizeof buffer, result.c_str());
    return std::string(buffer);
  };
  // Both counters are set anew in each round, so the first shows that they survive without the
  // reset option and the second that the option clears them.
  for (bool reset : {false, true}) {
    plat::WritePrivateProfileString("Card Status", "Good", "4", result.c_str());
    plat::WritePrivateProfileString("Card Status", "Bad", "2", result.c_str());
    OperatorInfo info;
    info.opNumber = "OP1";
    info.subSlot = "A7";
    info.mid = "M1";
    info.oid = "O1";
    info.systemNumber = "SN1";
    info.resetCounter = reset;
    core.SetUpOperatorReport(info);
    EXPECT_EQ(key("Operator", "OP Number"), "OP1");
    EXPECT_EQ(key("Operator", "Slot"), "A7");
    EXPECT_EQ(key("Operator", "MID"), "M1");
    EXPECT_EQ(key("Operator", "OID"), "O1");
    EXPECT_EQ(key("Operator", "System Number"), "SN1");
    // No report folder was given, so the path falls back to the current folder, with the file
    // named after the sub slot.
    EXPECT_EQ(key("Operator", "Report File"), ".\\A7.txt");
    EXPECT_EQ(ReadCardCounter(result, "Good"), reset ? 0 : 4) << reset;
    EXPECT_EQ(ReadCardCounter(result, "Bad"), reset ? 0 : 2) << reset;
    EXPECT_EQ(core.m_SubSlot, "A7");
    EXPECT_EQ(core.m_SystemNumber, "SN1");
  }
}

// The folder may be empty, end in a backslash or lack one; the joined path has exactly one
// separator in each case.
TEST_F(StationCoreTest, OperatorReportPathForEachFolderForm) {
  EXPECT_EQ(CStationCore::OperatorReportPath("", "S1"), ".\\S1.txt");
  EXPECT_EQ(CStationCore::OperatorReportPath("C:\\rep\\", "S1"), "C:\\rep\\S1.txt");
  EXPECT_EQ(CStationCore::OperatorReportPath("C:\\rep", "S1"), "C:\\rep\\S1.txt");
}

TEST_F(StationCoreTest, OperatorReportAppendsTheRunAndResetsTheCounters) {
  OperatorInfo info;
  info.reportFolder = folder.path;
  info.opNumber = "OP7";
  info.subSlot = "S1";
  info.mid = "M";
  info.oid = "O";
  info.systemNumber = "SYS";
  core.SetUpOperatorReport(info);
  EXPECT_TRUE(core.OperatorKnown());
  EXPECT_EQ(core.ReadOperatorInfo().opNumber, "OP7");
  // Good and bad are both zero, so there is no run to report although the operator is known.
  EXPECT_FALSE(core.SendOperatorReport());  // nothing counted yet
  const std::string result = ResultFilePath();
  plat::WritePrivateProfileString("Card Status", "Good", "9", result.c_str());
  plat::WritePrivateProfileString("Card Status", "Bad", "1", result.c_str());
  // The stored serial number is the next one to give out: 32 is 0x20, so the last used, shown as
  // the end, is 0x1F. The start, 0x10, comes from `m_SerialStart` below.
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "32",
                                  StationFilePath().c_str());
  DriveRecord work;
  // The QX7150's model word as the drive's page holds it.
  work.head.idPage[382] = static_cast<uint8_t>(trellon::controller::kQX7150 & 0xFF);
  work.head.idPage[383] = static_cast<uint8_t>(trellon::controller::kQX7150 >> 8);
  work.head.flashId.maker = 0x98;
  scanner.drives.push_back(work);
  core.m_SerialStart = 0x10;
  SetTitleText("Trellon 1.0");
  ASSERT_TRUE(core.SendOperatorReport());
  std::string text = ReadAll(Host(folder.path + "\\S1.txt"));
  // `rfind` from position 0 can match only at the very start, so this checks that the block opens
  // the file.
  EXPECT_EQ(text.rfind(std::string(72, '-') + "\r\nApplication version: Trellon 1.0\r\n", 0), 0u);
  EXPECT_NE(text.find("OP_NUM : OP7\r\nSUB_SLOT : S1\r\n"), std::string::npos);
  EXPECT_NE(text.find("Controller\t: QX7150\r\nFlash\t:Toshiba\r\n"), std::string::npos);
  EXPECT_NE(text.find("Serial Number (Start)\t: 000010 (H)\r\nSerial Number (End)\t: 00001F (H)"),
            std::string::npos)
      << text;
  // The total is the sum of the two counters, 9 + 1 = 10.
  EXPECT_NE(text.find("\r\nTotal :       10 Pass :        9 Fail : 1\r\n\r\n"), std::string::npos);
  // 72 characters and the line end make the 74 compared here, so nothing may follow the closing
  // rule.
  EXPECT_EQ(text.substr(text.size() - 74), std::string(72, '<') + "\r\n");
  // A sent report clears the counters, so the next block does not count the same drives again.
  EXPECT_EQ(ReadCardCounter(result, "Good"), 0);
  EXPECT_EQ(ReadCardCounter(result, "Bad"), 0);
}

// A job straight to its outcome on a rig without drives: nothing to eject,
// the letter is already gone.
class SlotOutcomeTest : public StationCoreTest {
 protected:
  // Runs once the rig is built, so the report files lie in this test's scratch folder whatever the
  // rig has set up.
  SlotOutcomeTest() : rig({}) {
    SetUpReportFiles(folder.path, scanner.param);
    record.head.letter = 4;  // E:, not plugged
    record.head.secondLunLetter = kNoLetter;
    record.slotIndex = 5;
  }
  // Puts an error, a message and a serial text into the job's device as if its work had just
  // ended, then runs it. The error is set in the record as well. The context points to the local
  // `qc`, which is still there because the job runs on this thread and not on a pool.
  void RunTail(int32_t error, const std::string& message) {
    int qc = 0;
    SlotJobContext context{&view, &qc, &core.m_CS, &core.m_LList, &core.ADEL, 0};
    auto* job = new CSlotJob(5, context, &record, 0, &scanner.busy[0]);
    job->Device().m_Error = error;
    job->Device().m_MessageText = message;
    job->Device().m_SlotText = "SN42";
    record.error = error;
    job->Run(nullptr);
  }
  testing::FlashRig rig;
  DriveRecord record;
};

// The record still carries slot index 5, so only `hasSlot` keeps the outcome away from it. Slot 0
// is checked too, in case the outcome went to the first slot instead.
TEST_F(SlotOutcomeTest, DriveWithoutASlotChangesNoSlotAndNoCounter) {
  record.hasSlot = 0;
  RunTail(225, "E: Hardware error\r\n");
  EXPECT_TRUE(view.History(5).empty());
  EXPECT_TRUE(view.History(0).empty());
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 0);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SlotOutcomeTest, FailedDriveShowsItsCodeCountsAndLogsItsMessage) {
  record.hasSlot = 1;
  // The record keeps whole Unix seconds, and the fake clock puts the start two seconds back, which
  // gives the "2.0 seconds" of the log.
  record.startTime = static_cast<uint32_t>(plat::clock().UnixMs() / 1000) - 2;
  g_SlotStatusTable().logFolder = folder.path;
  RunTail(225, "E: Hardware error\r\nat block 7\r\n");
  // The slot is written twice: first the failure in red, then the white "Default" text.
  std::vector<SlotShown> h = view.History(5);
  ASSERT_EQ(h.size(), 2u);
  // The slot shows the table's code for error 225 and not 225 itself, as two hex bytes with the
  // high one first.
  const int code = CErrorCodeTable().GetErrorCode(225);
  EXPECT_EQ(h[0].text,
            plat::Format("Drive: E \r\n 0 MB\r\n SN42\r\n%02X %02X", code >> 8, code & 0xFF));
  EXPECT_EQ(h[0].backColour, colour::kRed);
  EXPECT_EQ(h[1].text, "Default");
  EXPECT_EQ(h[1].backColour, colour::kWhite);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_TRUE(HasLine("Bad: 1"));
  std::string log = ReadAll(Host(CSlotJob::LogFileName(false, plat::GetLocalTime())));
  EXPECT_NE(
      log.find(", Drive: E , Time taken:  2.0 seconds, Capacity:    0, Serial Number: SN42, "),
      std::string::npos)
      << log;
  // The message's line breaks are dropped so that the entry stays on one line, which is why
  // "error" and "at" run together.
  EXPECT_EQ(log.substr(log.find("Status: ")), "Status: Fail  E: Hardware errorat block 7\r\n\r\n");
  EXPECT_EQ(scanner.busy[0], 0);  // the tail alone does not mark the drive busy
}

// Error 263 has a colour and a text of its own, apart from the red of error 225. The first entry
// is taken because a later one may replace it.
TEST_F(SlotOutcomeTest, LateBadBlocksShowOrange) {
  record.hasSlot = 1;
  RunTail(263, "");
  SlotShown s = view.History(5).front();
  EXPECT_EQ(s.backColour, colour::kOrange);
  EXPECT_NE(s.text.find(" Late bad block existed."), std::string::npos) << s.text;
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

// The size a phase shows in a slot: chip size times chip count, nothing for
// an unknown chip, also when the scanner's -1 reaches the core unmapped.
TEST_F(StationCoreTest, PhaseSlotShowsNoSizeForAnUnknownChip) {
  // Two chips of 64 MB show as 128MB. The other three sizes must show nothing: 0, the scanner's
  // -1, and 0x80000000, which doubled in 32 bits would wrap to 0.
  DriveRecord r;
  r.head.letter = 4;  // E:
  r.head.secondLunLetter = kNoLetter;
  r.head.idPage[173] = 2;  // two chips
  r.hasSlot = 1;
  r.slotIndex = 3;
  r.error = 225;  // shown with its size, and not erased
  scanner.drives.push_back(r);
  core.m_DriveCount = 1;
  const int code = CErrorCodeTable().GetErrorCode(225);
  const std::string tail = plat::Format("\r\n%02X %02X", code >> 8, code & 0xFF);
  struct Case {
    uint32_t chipMB;
    const char* shown;
  };
  for (Case c : {Case{64, "128MB"}, {0, ""}, {0xFFFFFFFFu, ""}, {0x80000000u, ""}}) {
    SCOPED_TRACE(c.chipMB);
    scanner.flashSizeMB = c.chipMB;
    // Without this the first entry of slot 3 would still be the one from the case before.
    view.history.clear();
    core.RunErasePhase();
    std::vector<SlotShown> h = view.History(3);
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.front().text, std::string("Drive: E \r\n ") + c.shown + tail);
  }
}

// Three drives whose slot index equals their letter number, none of them plugged in, so the steps
// run through their waits and failures without a device. The fixture records the drive line of the
// list to show which drives a step picked, and in what order.
class IspStepsTest : public StationCoreTest {
 protected:
  IspStepsTest() : rig({}) {
    for (uint8_t letter : {4, 5, 6}) {
      DriveRecord r;
      r.head.letter = letter;  // E:, F:, G:, none of them plugged
      r.hasSlot = 1;
      r.slotIndex = letter;
      scanner.drives.push_back(r);
    }
    core.m_DriveCount = 3;
    // Called at each change of the list, mostly with the drive line unchanged, so a line is kept
    // only when it differs from the last one kept.
    core.m_LList.SetChangeHandler([this] {
      for (const std::string& l : core.m_LList.Lines()) {
        if (l.rfind("Drive: ", 0) == 0 && (summaries.empty() || summaries.back() != l)) {
          summaries.push_back(l);
        }
      }
    });
  }
  testing::FlashRig rig;
  std::vector<std::string> summaries;
};

// Each drive is finished before the next begins, so the letters grow one by one, padded to two
// places. One drive takes at least 800 + 500 + 3000 = 4300 ms of fake time, the three together
// 12900. The 284 already stored for F: does not keep it out.
TEST_F(IspStepsTest, JumpsOneDriveAtATimeWithTheLettersSoFar) {
  g_SlotStatusTable().results[1] = 284;  // a scan error does not stop the jump
  uint64_t before = clock->TickMs();
  core.JumpDrivesToIsp();
  EXPECT_EQ(summaries, (std::vector<std::string>{"Drive:  E", "Drive: EF", "Drive: EFG"}));
  // Every drive: the job's settle time, 500 ms, then three more looks a second apart.
  EXPECT_GE(clock->TickMs() - before, 3u * (800 + 500 + 3000));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g_SlotStatusTable().results[i], 284);  // no drive there
  // The jump must not leave a pool behind, as the phase after it starts its own.
  EXPECT_FALSE(core.m_Pool.IsCreated());
}

// F: carries error 225, so both steps pass it over and leave its result alone. A result of 0 and
// `kNoResult` both let a drive in, which is why E: and G: are picked each time.
TEST_F(IspStepsTest, DownloadAndSwitchSkipDrivesWithAResult) {
  g_SlotStatusTable().results[0] = 0;
  g_SlotStatusTable().results[1] = 225;
  core.SwitchDrivesIspMode();
  EXPECT_EQ(summaries, (std::vector<std::string>{"Drive:  E", "Drive: EG"}));
  EXPECT_EQ(g_SlotStatusTable().results[1], 225);
  summaries.clear();
  // The switch failed on the absent drives; the download picks by the same rule.
  g_SlotStatusTable().results[0] = kNoResult;
  g_SlotStatusTable().results[2] = 0;
  // The download queues its jobs in a pool that already exists, so the test creates one first; the
  // switch above was called without that.
  core.m_Pool.Create(3, nullptr);
  core.ScheduleIspJobs();
  EXPECT_EQ(summaries.back(), "Drive: EG");
  EXPECT_EQ(g_SlotStatusTable().results[1], 225);
}

// Slot 2 gets the passed code because drive 0 is mapped to it. Slots 0, 1 and 3 are present but
// have no mapped drive within the count, so they show 2F; the twelve absent ones show FF.
TEST_F(StationCoreTest, TestDoneLineHasOneCodePerSlotAndCountsTheMappedDrives) {
  scanner.drives.resize(3);
  scanner.drives[0].slotMapped = 1;
  scanner.drives[0].slotIndex = 2;
  scanner.drives[1].slotMapped = 0;  // a slot by discovery order is not named
  scanner.drives[1].slotIndex = 0;
  scanner.drives[2].slotMapped = 1;  // past the drive count
  scanner.drives[2].slotIndex = 3;
  // Leaves out drive 2, so its slot 3 shows 2F and the Bad counter rises by one, not two.
  core.m_DriveCount = 2;
  // The low byte is the number of slots, 4, and the bits from bit 8 up mark which are present:
  // 0xF04 stands for slots 0 to 3.
  core.dCount = (0xF << 8) | 4;  // slots 0 to 3 present
  g_SlotStatusTable().makeReportFlag = 1;
  core.WriteTestDoneLine(0x3A);
  std::string expected = "TEST_DONE 2F 2F 3A 2F ";
  for (int i = 4; i < 16; ++i) expected += "FF ";
  EXPECT_EQ(core.m_TestDoneLine, expected + "\n\r");
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_TRUE(HasLine("Bad: 1"));
  // Without "Make Report" the count moves in the list only.
  g_SlotStatusTable().makeReportFlag = 0;
  // Code 0 counts as bad like any other. The list goes from 1 to 2 while the file keeps its 1.
  core.WriteTestDoneLine(0);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_TRUE(HasLine("Bad: 2"));
}

}  // namespace
}  // namespace trellon
