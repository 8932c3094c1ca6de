// The eject batch file and the Eject command on simulated drives: the work
// folder's files, the append writer's rules, the parameter text, the
// built-in helper programs (drives go away on the rig, malformed letters
// are refused) and the command with and without a running Start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/device/backend.h"
#include "trellon/device/append_file.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/helpers/eject_batch.h"
#include "trellon/station/helpers/extern_apps.h"
#include "trellon/station/helpers/helper_programs.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_fakes_for_test.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using testing::FakeStationView;
using testing::FlashRig;
using testing::ReadAll;
using testing::RigDriveScanner;
using testing::ScratchFolder;
using testing::WriteAll;

bool Present(char letter) {
  return (plat::dev::GetLogicalDrives() >> (letter - 'A')) & 1u;
}

// The profile folder, which stands for the Windows folder, in a scratch
// folder of the test.
class WorkFolderTest : public ::testing::Test {
 protected:
  WorkFolderTest() {
    const char* old = std::getenv("FT_PROFILE_DIR");
    if (old) saved_ = old;
    had_ = old != nullptr;
    setenv("FT_PROFILE_DIR", windows.path.c_str(), 1);
  }
  ~WorkFolderTest() override {
    if (had_) {
      setenv("FT_PROFILE_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("FT_PROFILE_DIR");
    }
    for (const ExternApp& app : kExternApps) RegisterExternApp(app.id, "");
    g_EjectBatchFile.clear();
    g_EjectResultFile.clear();
  }
  std::string Work() const { return windows.path + "/temp/TrellonUIDlg"; }

  plat::ScopedFakeClock clock;
  ScratchFolder windows;

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(WorkFolderTest, BatchFileIsWrittenLineByLineWithBareLineFeeds) {
  EXPECT_EQ(SetUpWorkFolder(), 0);  // this build carries no helper program files
  const std::string work = windows.path + "\\temp\\TrellonUIDlg";
  EXPECT_EQ(g_EjectBatchFile, work + "\\EjectDrv.bat");
  EXPECT_EQ(g_EjectResultFile, work + "\\TEjectResult.txt");
  const std::string expected =
      "TITLE TRELLON_EJECT\n@echo off\nset MSG_ARG=%1\nset ERRVAR=0\nshift\n:START\n"
      "IF \"%1\"==\"\" goto END\n" +
      work + "\\sync.exe %1\n" + work + "\\unmount.exe %1:\n" + work +
      "\\DevEject.exe -EjectDrive:%1:\n"
      "if errorlevel 10 (SET ERRVAR=1)\n"
      "shift\ngoto START\n:END\nCLS\n"
      "ECHO Eject Result :\n"
      "ECHO " +
      std::string(70, '=') +
      "\n"
      "if %ERRVAR%==1 ECHO FAIL : Please click Eject Button again\n"
      "if %ERRVAR%==0 ECHO OK\n"
      "exit\n\n";
  EXPECT_EQ(ReadAll(Work() + "/EjectDrv.bat"), expected);
  // A second start-up writes the same file again, not twice the text.
  SetUpWorkFolder();
  EXPECT_EQ(ReadAll(Work() + "/EjectDrv.bat"), expected);
  EXPECT_EQ(fsys::status(Work()).permissions() & fsys::perms::all, fsys::perms::owner_all);
}

TEST_F(WorkFolderTest, CarriedProgramsAreWrittenUntilOneIsMissing) {
  for (const ExternApp& app : kExternApps)
    RegisterExternApp(app.id, "program " + std::to_string(app.id));
  EXPECT_EQ(SetUpWorkFolder(), 1);
  EXPECT_EQ(ReadAll(Work() + "/sync.exe"), "program 142");
  EXPECT_EQ(ReadAll(Work() + "/UNMOUNT.EXE"), "program 145");
  EXPECT_EQ(ReadAll(Work() + "/deveject.exe"), "program 146");
  EXPECT_EQ(ReadAll(Work() + "/TEjectWinappMsg.exe"), "program 147");
  EXPECT_EQ(ReadAll(Work() + "/MNT.exe"), "program 148");

  fsys::remove_all(windows.path + "/temp");
  RegisterExternApp(146, "");
  EXPECT_EQ(SetUpWorkFolder(), 0);
  EXPECT_TRUE(fsys::exists(Work() + "/EjectDrv.bat"));
  EXPECT_TRUE(fsys::exists(Work() + "/UNMOUNT.EXE"));
  EXPECT_FALSE(fsys::exists(Work() + "/deveject.exe"));
  EXPECT_FALSE(fsys::exists(Work() + "/MNT.exe"));
  EXPECT_FALSE(g_EjectBatchFile.empty());
}

TEST(AppendTextTest, DisabledWriterWritesOnlyBatchFiles) {
  ScratchFolder folder;
  CAppendFile writer;
  writer.enabled = 0x100;  // only the low byte counts: disabled
  const struct {
    const char* name;
    bool written;
  } cases[] = {{"eject.bat", true}, {"EJECT.BAT", true},  {"x.Bat", true}, {"bat", true},
               {"log.txt", false},  {"batch.ini", false}, {"b.at", false}};
  for (const auto& c : cases) {
    const std::string path = folder.File(c.name);
    WriteAll(path, "old\n");
    EXPECT_EQ(writer.AppendText(path, "new\n"), 0) << c.name;
    EXPECT_EQ(ReadAll(path), c.written ? "old\nnew\n" : "old\n") << c.name;
  }
  // A path it cannot open is a failure only where it would write.
  EXPECT_EQ(writer.AppendText(folder.File("no/such.txt"), "x"), 0);
  EXPECT_EQ(writer.AppendText(folder.File("no/such.bat"), "x"), -1);
  writer.enabled = 1;
  EXPECT_EQ(writer.AppendText(folder.File("log.txt"), "more"), 0);
  EXPECT_EQ(ReadAll(folder.File("log.txt")), "old\nmore");
  EXPECT_EQ(writer.CreateWithText(folder.File("log.txt"), "fresh"), 0);
  EXPECT_EQ(ReadAll(folder.File("log.txt")), "fresh");
}

TEST(EjectParametersTest, ResultFileFieldIsFiftyCharactersWide) {
  const std::string name = "C:\\WINDOWS\\temp\\TrellonUIDlg\\TEjectResult.txt";
  EXPECT_EQ(EjectParameters(name, {'E', 'F'}), name + std::string(50 - name.size(), ' ') + "E F ");
  EXPECT_EQ(EjectParameters(name, {}), name + std::string(50 - name.size(), ' '));
  const std::string longName(70, 'x');
  EXPECT_EQ(EjectParameters(longName, {'G'}), std::string(50, 'x') + "G ");
}

class EjectRigTest : public WorkFolderTest {
 protected:
  EjectRigTest() : rig({{"d1", "qx7150-small", ""}, {"d2", "qx7150-small", ""}}) {
    RegisterStationStrings();
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~EjectRigTest() override {
    plat::SetMessageBoxHandler({});
    g_SlotStatusTable().Initialize();
  }

  // The station inside a running Start whose scan found the rig's drives,
  // each with its result (0 for a pass), and whose first scan counted
  // `firstScanCount` drives.
  ::testing::AssertionResult StartRunsOn(RigDriveScanner& scanner, CStationCore& core,
                                         const std::vector<int>& results, int firstScanCount) {
    const int found = scanner.ScanDrives(0);
    if (found != static_cast<int>(results.size())) {
      return ::testing::AssertionFailure() << "the scan found " << found << " drives";
    }
    for (size_t i = 0; i < results.size(); ++i) scanner.drives[i].error = results[i];
    g_SlotStatusTable().startRunning = 1;
    core.m_StationDriveCount = firstScanCount;
    return ::testing::AssertionSuccess();
  }

  FlashRig rig;
  std::vector<std::string> boxes;
};

TEST_F(EjectRigTest, FinishedDrivesGoAwayAndTheConsoleSaysOk) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const char e = rig.Letter("d1"), f = rig.Letter("d2");
  ASSERT_TRUE(Present(e) && Present(f));
  SetUpWorkFolder();
  CEjectRunner runner;
  ASSERT_TRUE(runner.Start(g_EjectBatchFile, EjectParameters(g_EjectResultFile, {e, f})));
  runner.Wait();
  EXPECT_EQ(runner.Console(),
            (std::vector<std::string>{"Eject Result :", std::string(70, '='), "OK"}));
  EXPECT_FALSE(Present(e));
  EXPECT_FALSE(Present(f));
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
  EXPECT_FALSE(rig.Rig().IsPlugged("d2"));
  // Plugged in again, the drive is back with its letter.
  ASSERT_TRUE(rig.Rig().Plug("d1"));
  EXPECT_TRUE(Present(rig.Letter("d1")));
}

TEST_F(EjectRigTest, NoLettersPrintsOk) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  EXPECT_EQ(CEjectRunner::Run({}).back(), "OK");
  EXPECT_TRUE(rig.Rig().IsPlugged("d1"));
}

TEST_F(EjectRigTest, MalformedOrAbsentLettersFailAndTouchNoDrive) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const std::string e(1, rig.Letter("d1"));
  for (const std::string& word :
       {e + e, e + ":", std::string("1"), std::string("&"), e + ";reboot", std::string("Q")}) {
    EXPECT_EQ(CEjectRunner::Run({word}).back(), "FAIL : Please click Eject Button again") << word;
  }
  EXPECT_TRUE(rig.Rig().IsPlugged("d1"));
  EXPECT_TRUE(rig.Rig().IsPlugged("d2"));
  // A failed drive among good ones fails the run; the good ones still go.
  EXPECT_EQ(CEjectRunner::Run({"Q", e}).back(), "FAIL : Please click Eject Button again");
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
}

TEST_F(EjectRigTest, HelpersCheckTheirArguments) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  const std::string e(1, rig.Letter("d1"));
  const struct {
    const char* program;
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"sync.exe", {e}, 0},
      {"SYNC.EXE", {e}, 0},
      {"sync.exe", {e + ":"}, kHelperBadArguments},
      {"sync.exe", {e, e}, kHelperBadArguments},
      {"sync.exe", {}, kHelperBadArguments},
      {"unmount.exe", {e + ":"}, 0},
      {"unmount.exe", {e}, kHelperBadArguments},
      {"unmount.exe", {e + ":x"}, kHelperBadArguments},
      {"unmount.exe", {"Q:"}, 1},
      {"deveject.exe", {"-EjectDrive:" + e}, kEjectBadArguments},
      {"deveject.exe", {"-EjectDrive:" + e + e + ":"}, kEjectBadArguments},
      {"deveject.exe", {"-EjectDrive:Q:"}, kEjectFailed},
      {"cmd.exe", {"/c"}, kHelperUnknownProgram},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunHelperProgram(c.program, c.args), c.code) << c.program;
  }
  EXPECT_TRUE(rig.Rig().IsPlugged("d1"));
  EXPECT_EQ(RunHelperProgram("DevEject.exe", {"-ejectdrive:" + e + ":"}), 0);
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
}

TEST_F(EjectRigTest, CommandEjectsThePassedDrivesOfTheRunningStart) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  SetUpWorkFolder();
  FakeStationView view;
  RigDriveScanner scanner(rig, {"d1", "d2"});
  CStationCore core(&view, &scanner);
  // The second drive failed: it stays for the operator.
  ASSERT_TRUE(StartRunsOn(scanner, core, {0, 173}, 2));
  view.EnableStart(false);  // the Start's phases run
  core.m_DriveCount = 1;    // the Start's latest count
  const int scans = scanner.scans;
  core.RunEject();
  core.m_EjectRunner.Wait();
  EXPECT_EQ(scanner.scans, scans);  // the running Start's records, no new scan
  EXPECT_EQ(core.m_DriveCount, 1);
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
  EXPECT_TRUE(rig.Rig().IsPlugged("d2"));
  EXPECT_EQ(core.m_LList.Lines(), (std::vector<std::string>{"Start eject ...", "Eject finished"}));
  EXPECT_EQ(boxes, (std::vector<std::string>{"Eject finished"}));
  EXPECT_EQ(core.m_EjectRunner.Console().back(), "OK");
  EXPECT_FALSE(view.startEnabled);  // no second Start inside the running one
  EXPECT_TRUE(view.ejectEnabled);
}

TEST_F(EjectRigTest, FirstScanCountLongerThanTheListReadsOnlyTheList) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  SetUpWorkFolder();
  FakeStationView view;
  RigDriveScanner scanner(rig, {"d1"});
  CStationCore core(&view, &scanner);
  // The first scan counted four drives, before a rescan found fewer.
  ASSERT_TRUE(StartRunsOn(scanner, core, {0}, 4));
  core.RunEject();
  core.m_EjectRunner.Wait();
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
  EXPECT_EQ(core.m_EjectRunner.Console().back(), "OK");
  EXPECT_TRUE(view.startEnabled);  // an early end left Start enabled: it stays so
}

TEST_F(EjectRigTest, CommandWithoutStartScansAndFreshDrivesHaveNoResultYet) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  SetUpWorkFolder();
  FakeStationView view;
  RigDriveScanner scanner(rig, {"d1", "d2"});
  CStationCore core(&view, &scanner);
  core.RunEject();
  core.m_EjectRunner.Wait();
  EXPECT_EQ(scanner.scans, 1);
  // Scanned records read -257 until a job sets them: nothing is ejected,
  // and the command says so instead of "Eject finished".
  EXPECT_TRUE(rig.Rig().IsPlugged("d1"));
  EXPECT_TRUE(rig.Rig().IsPlugged("d2"));
  EXPECT_EQ(boxes, (std::vector<std::string>{"No passed drive to eject"}));
  EXPECT_EQ(core.m_LList.Lines().back(), "No passed drive to eject");
  EXPECT_TRUE(view.startEnabled);
  EXPECT_TRUE(view.ejectEnabled);
}

TEST_F(EjectRigTest, CommandReportsNoDriveAndAMissingBatchFile) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  FakeStationView view;
  RigDriveScanner none(rig, {});
  CStationCore empty(&view, &none);
  empty.RunEject();
  EXPECT_EQ(boxes, (std::vector<std::string>{"No drive found!"}));
  EXPECT_EQ(empty.m_LList.Lines(), (std::vector<std::string>{"Start eject ..."}));

  boxes.clear();
  g_EjectBatchFile.clear();  // the work folder was never written
  RigDriveScanner scanner(rig, {"d1"});
  CStationCore core(&view, &scanner);
  ASSERT_TRUE(StartRunsOn(scanner, core, {0}, 1));  // a passed drive of the running Start
  core.RunEject();
  EXPECT_EQ(boxes, (std::vector<std::string>{"Eject failed"}));
  EXPECT_EQ(core.m_LList.Lines().back(), "Eject failed");
}

// The command shows how the run ended: "Eject finished" only when every
// drive was ejected, "Eject failed" when one could not be.
TEST_F(EjectRigTest, CommandShowsTheOutcomeOfTheRun) {
  ASSERT_TRUE(rig.ok()) << rig.Error();
  SetUpWorkFolder();
  FakeStationView view;
  RigDriveScanner scanner(rig, {"d1", "d2"});
  CStationCore core(&view, &scanner);
  ASSERT_TRUE(StartRunsOn(scanner, core, {0, 0}, 2));
  scanner.drives[1].head.letter = 'Q' - 'A';  // gone: its eject fails
  core.RunEject();
  // The command waited for the run: its outcome is known when it returns.
  EXPECT_FALSE(rig.Rig().IsPlugged("d1"));
  EXPECT_EQ(core.m_EjectRunner.Console().back(), "FAIL : Please click Eject Button again");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Eject failed"}));
  EXPECT_EQ(core.m_LList.Lines().back(), "Eject failed");
  EXPECT_TRUE(view.ejectEnabled);
}

}  // namespace
}  // namespace trellon
