// The start procedure end to end on simulated drives: the phases run their
// jobs on the pool, each slot ends with its drive's outcome, the counters,
// the test-information list, the per-drive log lines and the report file
// agree, and the early ends leave the station as the operator expects.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/device/host_file.h"
#include "platform/device/volume.h"
#include "platform/fs/fs_test_support.h"
#include "platform/profile/profile.h"
#include "sim/rig/rig.h"
#include "sim/storage/mass_storage_device.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/error_code_table.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/format/format_messages.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_fakes_for_test.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using testing::FakeStationView;
using testing::FlashRig;
using testing::RigDriveScanner;
using testing::RigOperator;
using testing::RigStation;
using testing::SlotShown;

class StartProcedureRigTest : public ::testing::Test {
 protected:
  StartProcedureRigTest() {
    RegisterStationStrings();
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
    SetStationNames("PC01", "LINE");
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~StartProcedureRigTest() override {
    plat::SetMessageBoxHandler({});
    g_SlotStatusTable().Initialize();
    SetStationNames("", "");
  }

  std::string Parameters(FlashRig& rig, const std::string& extra = "") {
    std::string content = rig.File("content");
    fsys::create_directories(content);
    plat::fs::test::WriteHostFile(content + "/readme.txt", "Welcome to the drive.\n");
    return testing::StationParameters(content, extra);
  }

  std::vector<std::string> LogLines(const std::string& folder, bool qc) {
    std::string text = testing::ReadAll(
        plat::HostPath(CSlotJob::LogFileName(qc, plat::ToLocalTime(plat::clock().UnixMs()))));
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2) {
      lines.push_back(text.substr(at, nl + 2 - at));
    }
    (void)folder;
    return lines;
  }

  plat::ScopedFakeClock clock;
  std::vector<std::string> boxes;
};

TEST_F(StartProcedureRigTest, ProductionRunEndsWithEachDrivesOutcomeAndCounters) {
  FlashRig rig({{"d1", "qx7150-small", ""},
                {"d2", "qx7150-small", ""},
                {"d3", "qx7150-small", "write_errors = 100\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1", "d2", "d3"});
  const char letters[3] = {rig.Letter("d1"), rig.Letter("d2"), rig.Letter("d3")};
  EXPECT_EQ(station.Start().size(), 3u);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  // MP mode scans once at the start and again before the test phase.
  EXPECT_EQ(station.scanner.scans, 2);
  const SlotStatusTable& t = g_SlotStatusTable();
  EXPECT_EQ(t.results[0], 0) << rig.Report();
  EXPECT_EQ(t.results[1], 0) << rig.Report();
  const int failed = t.results[2];
  EXPECT_NE(failed, 0);
  EXPECT_NE(failed, kNoResult);

  for (int slot = 0; slot < 2; ++slot) {
    SlotShown pass = station.view.LastOutcome(slot);
    EXPECT_EQ(pass.backColour, colour::kGreen) << pass.text;
    EXPECT_EQ(pass.text.rfind(plat::Format("Drive: %c \r\n ", letters[slot]), 0), 0u) << pass.text;
    EXPECT_EQ(station.view.History(slot).back().text, "Default");
  }
  SlotShown fail = station.view.LastOutcome(2);
  EXPECT_EQ(fail.backColour, colour::kRed);
  const int code = CErrorCodeTable().GetErrorCode(failed);
  EXPECT_NE(fail.text.find(plat::Format("\r\n%02X %02X", code >> 8, code & 0xFF)),
            std::string::npos)
      << fail.text;
  // Every slot showed its test form first.
  EXPECT_EQ(station.view.History(2).front().text.rfind(
                plat::Format("Drive: %c  testing...", letters[2]), 0),
            0u)
      << station.view.History(2).front().text;

  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 2);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  std::vector<std::string> info = station.core.m_LList.Lines();
  EXPECT_NE(std::find(info.begin(), info.end(), "Good: 2"), info.end());
  EXPECT_NE(std::find(info.begin(), info.end(), "Bad: 1"), info.end());
  EXPECT_EQ(info.front(), "====Start( 3 )=====");

  std::vector<std::string> log = LogLines(station.core.m_ReportPath, false);
  ASSERT_EQ(log.size(), 3u);
  int passes = 0, fails = 0;
  for (const std::string& l : log) {
    if (l.size() > 14 && l.compare(l.size() - 14, 14, "Status: PASS\r\n") == 0) ++passes;
    if (l.find("Status: Fail  ") != std::string::npos) ++fails;
  }
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(fails, 1);
  // The failure went to the day's report file as well.
  EXPECT_FALSE(station.core.ResultText().empty());
  EXPECT_EQ(t.startRunning, 0);
  EXPECT_TRUE(station.view.runCommandsEnabled);
  EXPECT_EQ(station.scanner.drives[0].error, 0);
  EXPECT_EQ(station.scanner.drives[2].error, failed);
}

// Every mapping of the run stamps the drives with the run's start, so the
// log line's time taken covers the whole run, not only the last phase.
TEST_F(StartProcedureRigTest, DrivesAreStampedWithTheStartOfTheRun) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  // Each scan takes its time.
  station.scanner.onScan = [this](SlotStatusTable&) { clock->Advance(5000); };
  station.Start();
  const auto runStart = static_cast<uint32_t>(station.core.m_StartTime / 1000);
  ASSERT_EQ(station.scanner.mapTimes.size(), 2u);
  EXPECT_GE(station.scanner.mapTimes.front(), runStart + 5);
  EXPECT_GE(station.scanner.mapTimes.back(), runStart + 10);
  ASSERT_EQ(station.scanner.drives.size(), 1u);
  EXPECT_EQ(station.scanner.drives[0].startTime, runStart);
}

TEST_F(StartProcedureRigTest, QualityCheckRunsOnlyTheTestOnTheFirstScan) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  station.Start();
  ASSERT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  ASSERT_TRUE(rig.Rig().Plug("d1"));
  rig.ClearLog("d1");
  station.core.m_QcChoice = 1;
  station.scanner.scans = 0;
  station.Start();
  EXPECT_EQ(station.scanner.scans, 1);
  EXPECT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  EXPECT_EQ(ReadCardCounter(QcResultFilePath(), "Good"), 1);
  EXPECT_EQ(LogLines(station.core.m_ReportPath, true).size(), 1u);
}

TEST_F(StartProcedureRigTest, NoDriveEndsEarlyWithItsMessage) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  rig.Rig().Unplug("d1");
  RigStation station(rig, {"d1"});
  station.core.RunStartProcedure();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "No drive found!");
  EXPECT_TRUE(station.view.startEnabled);
  EXPECT_TRUE(station.view.runCommandsEnabled);
  // An early end leaves the run marked until a Start reaches its end.
  EXPECT_EQ(g_SlotStatusTable().startRunning, 1);
}

TEST_F(StartProcedureRigTest, EjectDuringTheWaitBeforeTheScanLeavesStartDisabled) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  std::string parameters = Parameters(rig);
  parameters.replace(parameters.find("[Misc]\n"), 7, "[Misc]\nWait before start = 5\n");
  rig.WriteParameters(parameters);
  rig.Rig().Unplug("d1");
  RigStation station(rig, {"d1"});
  // The operator presses "S" while the Start waits before it scans: the
  // run is not flagged in the status table yet.
  bool ejected = false;
  bool startEnabledAfterEject = true;
  station.view.onPump = [&] {
    if (ejected) return;
    ejected = true;
    EXPECT_EQ(g_SlotStatusTable().startRunning, 0);
    station.core.RunEject();
    startEnabledAfterEject = station.view.startEnabled;
  };
  station.core.RunStartProcedure();
  ASSERT_TRUE(ejected);
  EXPECT_FALSE(startEnabledAfterEject);
  EXPECT_TRUE(station.view.ejectEnabled);
  // The Start itself ends early and gives the button back.
  EXPECT_TRUE(station.view.startEnabled);
}

// A report folder whose parents are missing is made with them; one that
// cannot be made stops the Start with the reason and gives the parameter
// choice back.
TEST_F(StartProcedureRigTest, ReportFolderIsMadeOrTheStartSaysWhyNot) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    boxes.clear();
    FlashRig rig({{"d1", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(Parameters(rig));
    FakeStationView view;
    RigDriveScanner scanner(rig, {"d1"});
    CStationCore core(&view, &scanner);
    // A file where the folder's parent should be makes the folder impossible.
    if (blocked) testing::WriteAll(rig.File("lines"), "not a folder");
    std::string folder = rig.File("lines") + "/line 2/Reports";
    SetUpReportFiles(folder, scanner.ParameterFile());
    core.m_ReportPath = folder;
    core.m_ParamRoot = fsys::path(rig.ParamPath()).parent_path().string();
    view.EnableParameterChoice(true);
    {
      RigOperator op(rig, {"d1"});
      core.RunStartProcedure();
    }
    if (!blocked) {
      EXPECT_TRUE(fsys::is_directory(folder));
      EXPECT_TRUE(boxes.empty()) << boxes[0];
      EXPECT_EQ(view.LastOutcome(0).backColour, colour::kGreen) << view.LastOutcome(0).text;
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], "Cannot create the report folder: " + folder);
      EXPECT_TRUE(view.startEnabled);
      EXPECT_TRUE(view.parameterChoice);
      EXPECT_EQ(core.m_Lock, 0);
      EXPECT_EQ(g_SlotStatusTable().startRunning, 0);
      EXPECT_TRUE(rig.Rig().CommandLog("d1").empty());  // no drive was touched
    }
  }
}

TEST_F(StartProcedureRigTest, MissingSourceFolderStopsBeforeTheScan) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig) +
                      "[Misc]\nPrivacy Folder = \nSource Folder 2 = " + rig.File("nowhere") + "\n");
  plat::WritePrivateProfileString("Misc", "Source Folder 2", rig.File("nowhere").c_str(),
                                  rig.ParamPath().c_str());
  RigStation station(rig, {"d1"});
  station.core.RunStartProcedure();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Source folder not found!");
  EXPECT_EQ(station.scanner.scans, 0);
  EXPECT_TRUE(station.view.startEnabled);
}

// A value no drive can take refuses the parameter file before the scan,
// naming the key and its range.
TEST_F(StartProcedureRigTest, ValueOutOfRangeStopsBeforeTheScan) {
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {
      {"USB VID", "0x123456",
       "Parameter file: [Customize Info] \"USB VID\" = 0x123456 is out of range; allowed: 0 to "
       "65535."},
      {"PC Number", "300",
       "Parameter file: [Customize Info] \"PC Number\" = 300 is out of range; allowed: 0 to "
       "255."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    boxes.clear();
    FlashRig rig({{"d1", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(Parameters(rig));
    plat::WritePrivateProfileString("Customize Info", c.key, c.value, rig.ParamPath().c_str());
    RigStation station(rig, {"d1"});
    station.core.RunStartProcedure();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.message);
    EXPECT_EQ(station.scanner.scans, 0);
    EXPECT_TRUE(station.view.startEnabled);
  }
}

TEST_F(StartProcedureRigTest, TotalSlotsMismatchGoesToTheReportFile) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  station.scanner.totalSlots = 4;
  station.Start();
  EXPECT_NE(station.core.ResultText().find("'Total Slot' input error in " +
                                           station.scanner.ParameterFile() + ", please correct it"),
            std::string::npos)
      << station.core.ResultText();
  EXPECT_EQ(g_SlotStatusTable().results[0], 0);
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

class StartPhasesRigTest : public StartProcedureRigTest {
 protected:
  std::string Image(FlashRig& rig, const char* name, size_t size) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), "BtPramCd", 8);
    for (size_t i = 512; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    testing::DeclareIspImageSizes(bytes);
    testing::WriteAll(rig.File(name), bytes);
    return rig.File(name);
  }
};

TEST_F(StartPhasesRigTest, FirmwareDownloadRunsBeforeTheTest) {
  FlashRig rig({{"w15", "qx7140", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(
      Parameters(rig, "[Firmware]\nBurner File = " + Image(rig, "burner.bin", 4096) +
                          "\nFirmware Name = " + Image(rig, "firmware.bin", 70000) + "\n"));
  RigStation station(rig, {"w15"});
  station.view.onPump = [&] { rig.Rig().RunDueEvents(); };
  station.Start();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(rig.Controller("w15").FirmwareProgrammed()) << rig.Report();
  EXPECT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  EXPECT_EQ(station.view.History(0).front().text.rfind("Drive: ", 0), 0u);
  EXPECT_NE(station.view.History(0).front().text.find(" ISP\r\n "), std::string::npos);
  EXPECT_EQ(station.view.LastOutcome(0).backColour, colour::kGreen);
}

TEST_F(StartPhasesRigTest, InvalidBurnerFileStopsTheStart) {
  FlashRig rig({{"w15", "qx7140", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  testing::WriteAll(rig.File("burner.bin"), "XXnot a burner");
  rig.WriteParameters(Parameters(rig, "[Firmware]\nBurner File = " + rig.File("burner.bin") +
                                          "\nFirmware Name = " + Image(rig, "firmware.bin", 70000) +
                                          "\n"));
  RigStation station(rig, {"w15"});
  station.core.RunStartProcedure();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Invalid or incorrect burner file or firmware file.");
  EXPECT_FALSE(rig.Controller("w15").FirmwareProgrammed());
}

TEST_F(StartPhasesRigTest, InformationUpdateRunsThePreformatRoundThenTheTest) {
  FlashRig rig({{"d1", "qx7150-small", ""}, {"d2", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1", "d2"});
  station.view.onPump = [&] { rig.Rig().RunDueEvents(); };
  station.scanner.onScan = [](SlotStatusTable& t) { t.infoUpdateA = 1; };
  station.Start();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<SlotShown> h = station.view.History(slot);
    ASSERT_FALSE(h.empty());
    EXPECT_NE(h.front().text.find(" preformatting...\r\n"), std::string::npos) << h.front().text;
    EXPECT_EQ(station.view.LastOutcome(slot).backColour, colour::kGreen) << rig.Report();
  }
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 2);
}

// A scan that cannot end before the UI thread has dispatched once more: it
// waits for the next pump, for at most 20 s of real time, so a scan that
// keeps the UI thread to itself ends the wait unserved instead of hanging.
class PumpGate {
 public:
  bool WaitForPump() {
    std::unique_lock<std::mutex> lock(m_);
    waiting_ = true;
    opened_ = false;
    const bool served = cv_.wait_for(lock, std::chrono::seconds(20), [this] { return opened_; });
    waiting_ = false;
    return served;
  }
  void OnPump() {
    std::lock_guard<std::mutex> lock(m_);
    if (!waiting_) return;
    opened_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool opened_ = false;
};

// The scans of a Start (the first one and the one after the preformat round)
// run while the UI thread goes on dispatching; the run is as without.
TEST_F(StartPhasesRigTest, EveryScanOfTheStartLeavesTheUiThreadDispatching) {
  FlashRig rig({{"d1", "qx7150-small", ""}, {"d2", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  PumpGate gate;
  RigStation station(rig, {"d1", "d2"});
  station.view.onPump = [&] {
    rig.Rig().RunDueEvents();
    gate.OnPump();
  };
  int served = 0;
  station.scanner.onScan = [&](SlotStatusTable& t) {
    t.infoUpdateA = 1;
    if (gate.WaitForPump()) ++served;
  };
  station.Start();
  EXPECT_EQ(station.scanner.scans, 2);
  EXPECT_EQ(served, station.scanner.scans);
  EXPECT_FALSE(station.core.ScanRunning());
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  for (int slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(station.view.LastOutcome(slot).backColour, colour::kGreen) << rig.Report();
  }
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 2);
}

TEST_F(StartPhasesRigTest, LockTestAsksForTheSwitchAndShowsTheOutcomeAfterIt) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  station.scanner.onScan = [](SlotStatusTable& t) { t.hwLockTest = 1; };
  station.Start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Switch to lock mode, and click [OK] button!");
  const SlotStatusTable& t = g_SlotStatusTable();
  // The test round kept the serial text for the lock round.
  EXPECT_STREQ(t.serialCopies[0], station.scanner.drives[0].head.usbSerial);
  SlotShown last = station.view.LastOutcome(0);
  EXPECT_TRUE(last.backColour == colour::kGreen || last.backColour == colour::kRed) << last.text;
  // One outcome only: the test round did not show or eject the drive.
  int outcomes = 0;
  for (const SlotShown& s : station.view.History(0)) {
    outcomes += s.backColour == colour::kGreen || s.backColour == colour::kRed;
  }
  EXPECT_EQ(outcomes, 1);
  EXPECT_EQ(t.lockResults[0] == 0, last.backColour == colour::kGreen);
}

// QX7170 drives get the lock-switch round and then the write-protect
// round: each drive is shown, counted, logged and ejected once, after the
// second round.
TEST_F(StartPhasesRigTest, Qx7170LockTestCountsEachDriveOnce) {
  FlashRig rig({{"d1", "qx7170", ""}, {"d2", "qx7170", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  // The operator turns the switches as the boxes ask.
  plat::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    bool lock = text.find("to lock") != std::string::npos;
    for (const char* name : {"d1", "d2"}) {
      sim::flashctl::FlashFaults f = rig.Controller(name).Faults();
      f.lockSwitch = lock;
      rig.Controller(name).SetFaults(f);
    }
    return static_cast<int>(plat::kIdOk);
  });
  RigStation station(rig, {"d1", "d2"});
  station.scanner.onScan = [](SlotStatusTable& t) { t.hwLockTest = 1; };
  station.Start();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "Switch to unlock mode, and click [OK] button!");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int outcomes = 0;
    for (const SlotShown& s : station.view.History(i)) {
      outcomes += s.backColour == colour::kGreen || s.backColour == colour::kRed;
    }
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(station.view.LastOutcome(i).backColour, colour::kGreen)
        << station.view.LastOutcome(i).text;
  }
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 2);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 0);
  EXPECT_EQ(LogLines("", false).size(), 2u);
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

TEST_F(StartProcedureRigTest, QuitDuringAPhaseEndsTheStartOnceThePoolIsDown) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  station.view.quitDuringPump = true;
  station.Start();
  EXPECT_TRUE(station.core.m_QuitRequested);
  EXPECT_FALSE(station.core.m_Pool.IsCreated());
  // The phase's job still ran to its end; the procedure stopped after it.
  EXPECT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  EXPECT_EQ(g_SlotStatusTable().startRunning, 1);
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

TEST_F(StartPhasesRigTest, WornDriveIsErasedThenTheOperatorReplugsAndItIsTested) {
  FlashRig rig({{"worn", "qx7130-worn", "bad_blocks_top = 80\nbad_blocks = 0\n"},
                {"fresh", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"worn", "fresh"});
  station.view.onPump = [&] { rig.Rig().RunDueEvents(); };
  station.scanner.onScan = [](SlotStatusTable& t) { t.eraseBlocks = 1; };
  station.Start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Erase completed. Replug devices and make sure all drives shown, then click 'OK' to go "
            "on.");
  EXPECT_GT(rig.CountVendor("worn", 0x01), 0);
  EXPECT_EQ(rig.CountVendor("fresh", 0x01), 0);
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    std::vector<SlotShown> h = station.view.History(slot);
    ASSERT_FALSE(h.empty());
    EXPECT_NE(h.front().text.find(" detected\r\n"), std::string::npos) << h.front().text;
    EXPECT_EQ(station.view.LastOutcome(slot).backColour, colour::kGreen) << rig.Report();
  }
}

}  // namespace
}  // namespace trellon

namespace trellon {
namespace {

TEST_F(StartProcedureRigTest, PassedDriveBlinksByTheLedCommandUntilItIsPulled) {
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  auto led = [](const sim::CommandRecord& c) {
    return c.cdb[0] == 0x06 && c.cdb[1] == 0x0D && c.cdb[2] == 0x01;
  };
  station.Start(led);
  ASSERT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  std::vector<sim::CommandRecord> log = rig.Rig().CommandLog("d1");
  int leds = 0, ejects = 0;
  for (const sim::CommandRecord& c : log) {
    ejects += RigOperator::Eject(c);
    if (!led(c)) continue;
    ++leds;
    EXPECT_EQ(c.length, 0u);
    EXPECT_EQ(std::memcmp(c.cdb + 8, controller::kLedGuard, 3), 0);
  }
  EXPECT_EQ(ejects, 1);
  EXPECT_EQ(leds, 1);
  EXPECT_EQ(station.core.ADEL.load(), 1);
}

TEST_F(StartProcedureRigTest, PassedQx7120IsEjectedWithDataOutAndBlinksByReading) {
  FlashRig rig({{"d1", "qx7120", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  station.Start();
  ASSERT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
  int leds = 0, ejects = 0;
  for (const sim::CommandRecord& c : rig.Rig().CommandLog("d1")) {
    leds += c.cdb[0] == 0x06 && c.cdb[1] == 0x0D && c.cdb[2] == 0x01;
    if (!RigOperator::Eject(c)) continue;
    ++ejects;
    EXPECT_EQ(c.direction, plat::dev::kDataOut);
  }
  EXPECT_EQ(ejects, 1);
  EXPECT_EQ(leds, 0);  // firmware byte 6 is not 1: the LED blinks by reads
  EXPECT_EQ(station.core.ADEL.load(), 1);
}

// A drive that drops off the bus while a stage of the run works on it: the
// production run's format, file copy and compare, and the quality check's
// reads. The stage is found by the trace line that starts it; the drive drops
// in the middle of the next command it gets. The drive fails, is counted bad
// and the run ends.
struct DropCase {
  const char* name;
  bool qc;
  const char* startsStage;  // the trace line after which the drive drops
  const char* endsStage;    // a line the stage would trace once it is done
};

class DropOffRigTest : public StartProcedureRigTest,
                       public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropOffRigTest, ADriveThatDropsOffFailsAndTheRunEnds) {
  const DropCase& c = GetParam();
  FlashRig rig({{"d1", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1"});
  if (c.qc) {
    station.Start();
    ASSERT_EQ(g_SlotStatusTable().results[0], 0) << rig.Report();
    ASSERT_TRUE(rig.Rig().Plug("d1"));
    rig.ClearLog("d1");
    station.core.m_QcChoice = 1;
  }
  plat::ClearTrace();
  std::shared_ptr<sim::MassStorageDevice> drive = rig.Rig().Storage("d1");
  bool dropped = false;
  drive->SetCommandHook([&] {
    if (dropped) return;
    for (const std::string& line : plat::TraceLines()) {
      if (line.find(c.startsStage) == std::string::npos) continue;
      dropped = true;
      drive->VanishAfter(0);
      return;
    }
  });
  station.Start();
  drive->SetCommandHook({});
  ASSERT_TRUE(dropped);
  const int result = g_SlotStatusTable().results[0];
  EXPECT_NE(result, 0);
  EXPECT_NE(result, kNoResult);
  EXPECT_EQ(rig.Letter("d1"), 0);
  EXPECT_EQ(station.view.LastOutcome(0).backColour, colour::kRed);
  EXPECT_EQ(ReadCardCounter(c.qc ? QcResultFilePath() : ResultFilePath(), "Bad"), 1);
  std::vector<std::string> log = LogLines(station.core.m_ReportPath, c.qc);
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Status: Fail"), std::string::npos) << log.back();
  bool started = false;
  for (const std::string& line : plat::TraceLines()) {
    if (line.find(c.startsStage) != std::string::npos) started = true;
    if (started) {
      EXPECT_EQ(line.find(c.endsStage), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(station.view.runCommandsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DropOffRigTest,
    ::testing::Values(
        DropCase{"Format", false, "  Boot sector built", "  clear FAT"},
        DropCase{"Copy", false, "Format finished", "info block completed"},
        DropCase{"Verify", false, "info block completed", "capacity test pass"},
        DropCase{"QcFolderCompare", true, "Begin compare folder", "Finish compare folder"},
        DropCase{"QcCapacityReads", true, "check capacity", "got free space"},
        DropCase{"QcReadWrite", true, "Start Read/Write Test", "End Read/Write Test"}),
    [](const ::testing::TestParamInfo<DropCase>& param) { return std::string(param.param.name); });

// A drive whose first unit claims 4 GB over its flash (the rig's
// fake_capacity key): the station's capacity checks refuse it.
TEST_F(StartProcedureRigTest, ADriveClaimingMoreThanItsFlashFailsTheCapacityChecks) {
  FlashRig rig({{"d1", "qx7150-small", ""}, {"d2", "qx7150-small", "fake_capacity = 4G\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  rig.WriteParameters(Parameters(rig));
  RigStation station(rig, {"d1", "d2"});
  station.Start();
  const SlotStatusTable& t = g_SlotStatusTable();
  EXPECT_EQ(t.results[0], 0) << rig.Report();
  EXPECT_EQ(t.results[1], msg::kReadCapacityError);  // READ CAPACITY is beyond the flash
  EXPECT_EQ(station.view.LastOutcome(1).backColour, colour::kRed);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
}

}  // namespace
}  // namespace trellon
