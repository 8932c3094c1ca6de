// The station's files: the set-up paths, the parameter-file list of each
// mode, the day's file names and the deletion of the report file, and the
// name lookup with its retries.
#include "trellon/station/files/station_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/host_names.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"

namespace trellon {
namespace {

using testing::ReadAll;
using testing::ScratchFolder;
using testing::WriteAll;

class StationFilesTest : public ::testing::Test {
 protected:
  // The names are fixed for each test because the computer name becomes part of the file names
  // that are compared.
  StationFilesTest() { SetStationNames("LINE1", "WORKGROUP"); }
  ~StationFilesTest() override {
    // The station context outlives the fixture, so its paths and names are put back to neutral
    // values for the tests that follow.
    SetStationReportPath("Report.txt");
    SetStationFilePath("");
    SetStationNames("", "");
  }
  ScratchFolder folder;
};

TEST_F(StationFilesTest, SetupPathsAreTrimmedOncePerKind) {
  EXPECT_EQ(TrimSetupPath("C:\\Reports\\ "), "C:\\Reports");
  // The trimming does not start over after its last pass, so the backslash uncovered by removing
  // the blank stays.
  EXPECT_EQ(TrimSetupPath("C:\\Reports\\ \\"), "C:\\Reports\\");
  EXPECT_EQ(TrimSetupPath("."), ".");
  // The report path ends in a blank and a backslash, so the backslash has to go before the last
  // pass can reach the blank.
  WriteAll(folder.File("param.ini"), "[Configuration]\nParameter Files Root Path = " + folder.path +
                                         "/params\\ \nReport Path = " + folder.path + "/out \\\n");
  StationSetup s = ReadStationSetup(folder.File("param.ini"));
  EXPECT_EQ(s.paramRoot, folder.path + "/params");
  EXPECT_EQ(s.reportPath, folder.path + "/out");
  // A set-up file that does not exist yields the built-in default of each path.
  StationSetup d = ReadStationSetup(folder.File("missing.ini"));
  EXPECT_EQ(d.paramRoot, ".");
  EXPECT_EQ(d.reportPath, ".\\Reports");
}

TEST_F(StationFilesTest, ParameterFilesAreListedByMode) {
  // The mixed case of "qcfile.ini" and "Result-x.ini" checks that prefixes are compared without
  // regard to case, and "notes.txt" that the extension counts.
  for (const char* name :
       {"KV9-MP.ini", "QC-A.ini", "qcfile.ini", "Result-x.ini", "t2eksit$.ini", "notes.txt"}) {
    WriteAll(folder.File(name), "");
  }
  std::vector<std::string> mp = ListParameterFiles(folder.path, 0);
  EXPECT_EQ(mp, (std::vector<std::string>{"KV9-MP.ini"}));
  std::vector<std::string> qc = ListParameterFiles(folder.path, 1);
  // The listing follows the order of the file system, so it is sorted before the comparison.
  std::sort(qc.begin(), qc.end());
  EXPECT_EQ(qc, (std::vector<std::string>{"QC-A.ini", "qcfile.ini"}));
  EXPECT_TRUE(ListParameterFiles(folder.File("none"), 0).empty());
}

TEST_F(StationFilesTest, DayFilesAreNamedAndTheReportIsDeleted) {
  const std::string reports = folder.File("Reports");
  plat::LocalTime day;
  day.year = 2007;
  day.month = 10;
  day.day = 4;
  const std::string report = reports + "\\Report-LINE1-2007-10-04-KV9-MP.txt";
  std::filesystem::create_directory(reports);
  // An old report with content has to exist first, or the check that it was deleted would pass
  // without any deletion.
  WriteAll(reports + "/Report-LINE1-2007-10-04-KV9-MP.txt", "old failures\r\n");
  SetUpReportFiles(reports, "C:\\params\\KV9-MP.ini", day);
  EXPECT_EQ(StationFilePath(), reports + "\\LINE1.txt");
  EXPECT_EQ(StationReportPath(), report);
  EXPECT_EQ(ResultFilePath(), reports + "\\Result-LINE1-2007-10-04-KV9-MP.txt");
  EXPECT_EQ(QcResultFilePath(), reports + "\\QcResult-LINE1-2007-10-04-KV9-MP.txt");
  EXPECT_EQ(CmdLogFilePath(), reports + "\\CmdLog-LINE1-2007-10-04-KV9-MP.txt");
  EXPECT_FALSE(std::filesystem::exists(reports + "/Report-LINE1-2007-10-04-KV9-MP.txt"));

  // A path without a "." keeps the names and still deletes the report.
  WriteAll(reports + "/Report-LINE1-2007-10-04-KV9-MP.txt", "again\r\n");
  // The date moves on a day so that a wrongly rebuilt name would show 2007-10-05 and fail the
  // comparison below.
  day.day = 5;
  SetUpReportFiles(reports, "C:\\params\\noextension", day);
  EXPECT_EQ(StationReportPath(), report);
  EXPECT_FALSE(std::filesystem::exists(reports + "/Report-LINE1-2007-10-04-KV9-MP.txt"));
  EXPECT_EQ(ReadAll(reports + "/Report-LINE1-2007-10-04-KV9-MP.txt"), "");
}

TEST_F(StationFilesTest, NameLookupIsRetriedOnTheClock) {
  // Waits run on the fake clock, so the retry intervals can be measured without real delay.
  plat::ScopedFakeClock clock;
  plat::SetComputerNameOverride("PC07");
  plat::SetWorkgroupName("LINE");
  plat::FailNextNameLookups(3);
  uint64_t before = clock->TickMs();
  EXPECT_TRUE(LookUpStationNames(30, 2000));
  EXPECT_EQ(StationComputerName(), "PC07");
  EXPECT_EQ(StationWorkgroupName(), "LINE");
  // The first lookup is made to fail, so at least one full interval must have passed before the
  // success.
  EXPECT_GE(clock->TickMs() - before, 2000u);
  // A hundred failures are more than three tries can use up, since one try makes at most two
  // lookups.
  plat::FailNextNameLookups(100);
  EXPECT_FALSE(LookUpStationNames(3, 2000));
  // The unused failures are cleared and the overrides emptied so that later tests do not inherit
  // them.
  plat::FailNextNameLookups(0);
  plat::SetComputerNameOverride("");
  plat::SetWorkgroupName("");
}

}  // namespace
}  // namespace trellon
