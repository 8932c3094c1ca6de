// The main dialog on a simulated station rig: Start scans the drives, maps
// them to slots and runs production with the slot boxes showing each
// drive's outcome; Get Info lists what the drives report; device arrivals
// stretch the station's arrival wait; the dialog closes only once its
// workers are done; the start-up's name lookup is retried.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/base/trace.h"
#include "platform/device/backend.h"
#include "platform/fs/fs_test_support.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "sim/startup/device_startup.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/error_code_table.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/result_counters.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/wait_flags.h"
#include "trellon/station/scan/discovery_rig_for_test.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/trellon_ui_dlg.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using testing::DiscoveryRig;
using testing::FlashDevice;

const char kHub[] =
    "[controller usb0]\nindex = 0\nports = 4\n"
    "[hub hubA]\non = usb0:1\nports = 4\n";

std::string TwoDrives(const std::string& secondMore = "") {
  return std::string(kHub) + FlashDevice("d1", "hubA:1", "SER0001", "", "qx7150-small") +
         FlashDevice("d2", "hubA:2", "SER0002", secondMore, "qx7150-small");
}

struct Outcome {
  std::string text;
  ColorRef text_colour = 0;
  ColorRef back = 0;
};

// The rig's backend with a gate on the drive letters: once armed, the next
// caller that asks for them waits until the gate is opened, for at most 20 s
// of real time, so a caller that the gate would hang goes on unserved.
class GatedBackend : public plat::dev::DeviceBackend {
 public:
  explicit GatedBackend(std::shared_ptr<plat::dev::DeviceBackend> inner)
      : inner_(std::move(inner)) {}
  std::string Name() const override { return inner_->Name(); }
  bool IsSimulated() const override { return inner_->IsSimulated(); }
  uint32_t LogicalDrives() override {
    Pass();
    return inner_->LogicalDrives();
  }
  uint32_t DriveType(char letter) override { return inner_->DriveType(letter); }
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t access, uint32_t share,
                                                uint32_t* error) override {
    return inner_->OpenVolume(letter, access, share, error);
  }
  bool ResolveDriveRoot(char letter, plat::fs::DriveRoot& out) override {
    return inner_->ResolveDriveRoot(letter, out);
  }
  std::shared_ptr<const plat::topo::UsbWorld> Topology() override { return inner_->Topology(); }
  int AddNoticeListener(plat::dev::NoticeListener listener) override {
    return inner_->AddNoticeListener(std::move(listener));
  }
  void RemoveNoticeListener(int id) override { inner_->RemoveNoticeListener(id); }

  void Arm() {
    std::lock_guard<std::mutex> lock(m_);
    armed_ = true;
    opened_ = served_ = false;
  }
  bool Waiting() {
    std::lock_guard<std::mutex> lock(m_);
    return waiting_;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    opened_ = true;
    cv_.notify_all();
  }
  // The held caller went on because the gate was opened.
  bool Served() {
    std::lock_guard<std::mutex> lock(m_);
    return served_;
  }
  const std::shared_ptr<plat::dev::DeviceBackend>& Inner() const { return inner_; }

 private:
  void Pass() {
    std::unique_lock<std::mutex> lock(m_);
    if (!armed_) return;
    armed_ = false;
    waiting_ = true;
    served_ = cv_.wait_for(lock, std::chrono::seconds(20), [this] { return opened_; });
    waiting_ = false;
  }

  std::shared_ptr<plat::dev::DeviceBackend> inner_;
  std::mutex m_;
  std::condition_variable cv_;
  bool armed_ = false, waiting_ = false, opened_ = false, served_ = false;
};

// Puts a gate before the installed backend while it lives.
class ScopedGatedBackend {
 public:
  ScopedGatedBackend() : gate_(std::make_shared<GatedBackend>(plat::dev::backend())) {
    plat::dev::SetBackend(gate_);
  }
  ~ScopedGatedBackend() { plat::dev::SetBackend(gate_->Inner()); }
  GatedBackend* operator->() { return gate_.get(); }

 private:
  std::shared_ptr<GatedBackend> gate_;
};

// The state of the commands the operator can reach.
struct CommandStates {
  bool start, getInfo, eject, parameterBox, lock;
  bool operator==(const CommandStates&) const = default;
};

// The station in a fresh current folder holding its parameter file, on a
// rig; the dialog is made and shown by Open.
class StationDialogTest : public ::testing::Test {
 protected:
  StationDialogTest() : previous_(fsys::current_path()) {
    fsys::current_path(work_.path);
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
  }
  ~StationDialogTest() override {
    dialog.reset();
    plat::FailNextNameLookups(0);
    g_SlotStatusTable().Initialize();
    gbIgnoreArrival = 1;
    gbDelayDone = 1;
    gbWaitFlag = 0;
    fsys::current_path(previous_);
  }

  void WriteParameterFile() {
    const std::string content = work_.File("content");
    fsys::create_directories(content);
    plat::fs::test::WriteHostFile(content + "/readme.txt", "Welcome to the drive.\n");
    testing::WriteAll(work_.File("KV9-MP.ini"),
                      "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n"
                      "String Manufacturer Name = ACME\nString Product Name = FlashStick\n"
                      "[Misc]\nMake Report = 1\nSource Folder = " +
                          content +
                          "\nVolume Label = PRODUCT\n"
                          "[Extra]\nMode = 3\n");
  }

  void Open() {
    dialog = std::make_unique<CTrellonUIDlg>();
    dialog->exitProgram = [this](int code) { exitCodes.push_back(code); };
    dialog->show();
  }

  // The rig device whose first letter is the record's.
  std::string DeviceOf(DiscoveryRig& rig, const DriveRecord& r,
                       const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (rig.LetterIndex(name) == r.head.letter) return name;
    }
    return {};
  }

  // Notes the outcome slot `k` shows. With closeOnFirstOutcome the operator
  // then presses Enter (it reaches Start while the run keeps the button
  // disabled) and closes the station, also when the outcome stands only
  // until the drive is pulled.
  void NoteOutcome(int k, ColorRef back) {
    outcomes[k] = {dialog->SlotText(k), dialog->SlotColors(k).DisabledText(), back};
    if (closeOnFirstOutcome) {
      QTest::keyClick(dialog.get(), Qt::Key_Return);
      dialog->close();
    }
  }

  // Plays the operator during a Start, on the UI thread: records the first
  // outcome each slot shows and pulls a drive once the station ejected it.
  void Operate(DiscoveryRig& rig, const std::vector<std::string>& names, QTimer& timer) {
    // Every text a slot is given is looked at as it is set, so no outcome
    // goes unseen however briefly it stands (the drive may go before the
    // timer's next turn).
    for (int k = 0; k < kSlotCount; ++k) {
      if (CColorEdit* edit = dialog->SlotEdit(k)) {
        QObject::connect(edit, &QPlainTextEdit::textChanged, &timer, [this, k] {
          const ColorRef back = dialog->SlotColors(k).DisabledBack();
          if (back != kSlotPassedBack && back != kSlotFailedBack) return;
          NoteOutcome(k, back);
        });
      }
    }
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this, &rig, names] {
      for (int k = 0; k < kSlotCount; ++k) {
        // The colours are stored before the text is set: the latest state
        // of a passed or failed slot is its outcome.
        const ColorRef back = dialog->SlotColors(k).DisabledBack();
        if (back != kSlotPassedBack && back != kSlotFailedBack) continue;
        NoteOutcome(k, back);
      }
      // A scan running on its worker owns the drive list until it is over.
      if (dialog->Core().ScanRunning()) return;
      for (const DriveRecord& r : dialog->Scanner().vd) {
        const std::string name = DeviceOf(rig, r, names);
        if (name.empty() || pulled.count(name)) continue;
        bool ejected = false;
        for (const sim::CommandRecord& c : rig.Rig().CommandLog(name)) {
          ejected = ejected || (c.cdb[0] == 0x1B && (c.cdb[4] & 0x02));
        }
        if (!ejected) continue;
        rig.Rig().Unplug(name);
        pulled[name] = r.slotIndex;
      }
    });
    timer.start();
  }

  CommandStates Commands() const {
    return {dialog->Control(CTrellonUIDlg::IDC_START)->isEnabled(),
            dialog->Control(CTrellonUIDlg::IDC_GETINFO)->isEnabled(),
            dialog->Control(CTrellonUIDlg::IDC_EJECT)->isEnabled(),
            dialog->Control(CTrellonUIDlg::IDC_PARAMFILE)->isEnabled(),
            dialog->Control(CTrellonUIDlg::IDC_LOCK)->isEnabled()};
  }
  // The information list's lines, once the queued refresh has run.
  std::vector<std::string> InfoLines() {
    QCoreApplication::processEvents();
    std::vector<std::string> lines;
    for (int i = 0; i < dialog->InfoList()->count(); ++i) {
      lines.push_back(dialog->InfoList()->item(i)->text().toStdString());
    }
    return lines;
  }

  testing::ScratchFolder work_;
  fsys::path previous_;
  plat::ScriptedMessageBoxes boxes;
  std::unique_ptr<CTrellonUIDlg> dialog;
  std::vector<int> exitCodes;
  std::map<int, Outcome> outcomes;
  std::map<std::string, int> pulled;  // device, its slot
  bool closeOnFirstOutcome = false;
};

TEST_F(StationDialogTest, StartRunsProductionAndTheSlotsShowEachOutcome) {
  DiscoveryRig rig(TwoDrives("write_errors = 100\n"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  Open();
  ASSERT_EQ(static_cast<QComboBox*>(dialog->Control(1008))->currentText(),
            QStringLiteral("KV9-MP.ini"));
  const char goodLetter = static_cast<char>('A' + rig.LetterIndex("d1"));
  QTimer operatorTimer;
  Operate(rig, {"d1", "d2"}, operatorTimer);
  dialog->OnStart();
  operatorTimer.stop();

  // The drives of this model get a new information block first and are
  // replugged.
  for (const auto& box : boxes.Boxes()) {
    EXPECT_EQ(box.text, "Replug devices and make sure all drives shown, then click 'OK' to go on.");
  }
  ASSERT_EQ(pulled.size(), 2u);
  const int good = pulled["d1"], bad = pulled["d2"];
  ASSERT_TRUE(outcomes.count(good) && outcomes.count(bad));
  EXPECT_EQ(outcomes[good].back, kSlotPassedBack);
  EXPECT_EQ(outcomes[good].text_colour, kSlotBlack);
  EXPECT_EQ(outcomes[good].text.rfind(plat::Format("Drive: %c \r\n ", goodLetter), 0), 0u)
      << outcomes[good].text;
  EXPECT_EQ(outcomes[bad].back, kSlotFailedBack);
  const int code = CErrorCodeTable().GetErrorCode(g_SlotStatusTable().results[1]);
  EXPECT_NE(outcomes[bad].text.find(plat::Format("\r\n%02X %02X", code >> 8, code & 0xFF)),
            std::string::npos)
      << outcomes[bad].text;
  // A pulled drive's slot is idle again.
  EXPECT_EQ(dialog->SlotText(good), "Default");
  EXPECT_EQ(dialog->SlotText(bad), "Default");
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 1);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  // The run's lines reached the list box; the commands are back.
  QCoreApplication::processEvents();
  EXPECT_GT(dialog->InfoList()->count(), 0);
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
  EXPECT_TRUE(dialog->Control(1003)->isEnabled());
  EXPECT_FALSE(dialog->Control(1008)->isEnabled());
  EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(1028))->isChecked());
  EXPECT_FALSE(dialog->Core().m_Pool.IsCreated());
}

TEST_F(StationDialogTest, CloseDuringAStartWaitsForTheWorkers) {
  DiscoveryRig rig(TwoDrives());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  Open();
  plat::ClearTrace();
  QTimer operatorTimer;
  closeOnFirstOutcome = true;
  Operate(rig, {"d1", "d2"}, operatorTimer);
  dialog->OnStart();
  operatorTimer.stop();
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(pulled.size(), 2u);
  EXPECT_FALSE(dialog->Core().m_Pool.IsCreated());
  const std::vector<std::string> trace = plat::TraceLines();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "Start procedure\r\n"), 1);
  // The close asked for during the run is carried out after it.
  EXPECT_TRUE(dialog->isVisible());
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->isVisible());
}

// During a Start the operator clears Lock and picks another parameter file:
// the run keeps its file, its report and its result file.
TEST_F(StationDialogTest, ARunningStartKeepsTheParameterFileLocked) {
  DiscoveryRig rig(TwoDrives("write_errors = 100\n"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  testing::WriteAll(work_.File("OTHER-MP.ini"), testing::ReadAll(work_.File("KV9-MP.ini")));
  Open();
  auto* combo = static_cast<QComboBox*>(dialog->Control(1008));
  auto* lock = static_cast<QCheckBox*>(dialog->Control(1028));
  ASSERT_EQ(combo->count(), 2);
  ASSERT_EQ(combo->currentText(), QStringLiteral("KV9-MP.ini"));
  const std::string result = ResultFilePath();
  const std::string parameters = dialog->Scanner().paramFilePath;
  QTimer operatorTimer;
  Operate(rig, {"d1", "d2"}, operatorTimer);
  bool tried = false;
  QTimer meddler;
  meddler.setInterval(1);
  QObject::connect(&meddler, &QTimer::timeout, [&] {
    // Any moment of the run will do, the first one the timer gets outside a
    // scan (which holds Lock and the box off).
    if (tried || g_SlotStatusTable().startRunning == 0 || dialog->Core().ScanRunning()) return;
    tried = true;
    QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, lock->height() / 2));
    if (combo->isEnabled()) {
      combo->setCurrentIndex(1);
      emit combo->activated(1);
    }
  });
  meddler.start();
  dialog->OnStart();
  meddler.stop();
  operatorTimer.stop();
  ASSERT_TRUE(tried);
  EXPECT_TRUE(lock->isChecked());
  EXPECT_EQ(dialog->Core().m_Lock, 1);
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(dialog->Scanner().paramFilePath, parameters);
  EXPECT_EQ(ResultFilePath(), result);
  EXPECT_EQ(ReadCardCounter(result, "Good"), 1);
  EXPECT_EQ(ReadCardCounter(result, "Bad"), 1);
  EXPECT_FALSE(dialog->Core().ResultText().empty());
  // Once the run is over, Lock can be cleared again.
  QTest::mouseClick(lock, Qt::LeftButton, {}, QPoint(4, lock->height() / 2));
  EXPECT_FALSE(lock->isChecked());
  EXPECT_TRUE(combo->isEnabled());
}

// Port mapping that puts a drive beyond the sixteen slots: the Start says
// so and stops before any drive is worked on.
TEST_F(StationDialogTest, PortMappingBeyondTheSlotsIsRefusedBeforeAnyDriveIsWorkedOn) {
  DiscoveryRig rig(testing::ThreeRootHubsPastTheSlots());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  testing::WriteAll(work_.File("KV9-MP.ini"), testing::ReadAll(work_.File("KV9-MP.ini")) +
                                                  "[Configuration]\nUSB port mapping = 1\n");
  Open();
  for (const char* name : {"last", "second", "third"}) rig.Rig().Storage(name)->ClearCommandLog();
  QTimer operatorTimer;
  Operate(rig, {"last", "second", "third"}, operatorTimer);
  dialog->OnStart();
  operatorTimer.stop();
  ASSERT_EQ(boxes.Count(), 1u);
  const std::string third(1, static_cast<char>('A' + rig.LetterIndex("third")));
  EXPECT_NE(boxes.Boxes()[0].text.find("Drive " + third + ": slot 17"), std::string::npos)
      << boxes.Boxes()[0].text;
  for (const char* name : {"last", "second", "third"}) {
    SCOPED_TRACE(name);
    for (const sim::CommandRecord& c : rig.Rig().CommandLog(name)) {
      EXPECT_NE(c.cdb[0], 0x2A);  // nothing written
      EXPECT_NE(c.cdb[0], 0x1B);  // nothing ejected
    }
  }
  EXPECT_TRUE(pulled.empty());
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), 0);
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 0);
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
}

// Closing the station while a job waits for a drive that is never pulled:
// the wait ends, the run finishes and the dialog closes.
TEST_F(StationDialogTest, CloseEndsTheWaitForADriveThatIsNeverPulled) {
  DiscoveryRig rig(TwoDrives("write_errors = 100\n"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  Open();
  QTimer operatorTimer;
  // The operator pulls the passed drive only.
  Operate(rig, {"d1"}, operatorTimer);
  bool closed = false, rescued = false;
  uint64_t closedAt = 0;
  QTimer closer;
  closer.setInterval(1);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (closed) {
      // A wait that the close did not end: the drive is pulled after an
      // hour on the station clock so that the test ends.
      if (!rescued && plat::clock().TickMs() > closedAt + 3600 * 1000) {
        rescued = rig.Rig().Unplug("d2");
      }
      return;
    }
    bool ejected = false;
    for (const sim::CommandRecord& c : rig.Rig().CommandLog("d2")) {
      ejected = ejected || (c.cdb[0] == 0x1B && (c.cdb[4] & 0x02));
    }
    if (!ejected || pulled.empty()) return;
    closed = true;
    closedAt = plat::clock().TickMs();
    dialog->close();
  });
  closer.start();
  dialog->OnStart();
  closer.stop();
  operatorTimer.stop();
  ASSERT_TRUE(closed);
  EXPECT_FALSE(rescued);
  EXPECT_TRUE(rig.Rig().IsPlugged("d2"));
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Bad"), 1);
  EXPECT_FALSE(dialog->Core().m_Pool.IsCreated());
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(StationDialogTest, StartWithoutDrivesSaysSoAndGivesTheCommandsBack) {
  DiscoveryRig rig(kHub);
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  Open();
  dialog->OnStart();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "No drive found!");
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
}

TEST_F(StationDialogTest, StartDuringItsOwnWaitBeforeTheScanStartsNoSecondRun) {
  DiscoveryRig rig(kHub);
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  std::string parameters = testing::ReadAll(work_.File("KV9-MP.ini"));
  parameters.insert(parameters.find("[Misc]\n") + 7, "Wait before start = 1\n");
  testing::WriteAll(work_.File("KV9-MP.ini"), parameters);
  Open();
  plat::ClearTrace();
  // While the Start waits before its first scan the operator asks for Get
  // Info, which gives the command buttons back, and presses Enter.
  QTimer::singleShot(0, dialog.get(), [this] {
    dialog->OnGetInfo();
    QTest::keyClick(dialog.get(), Qt::Key_Return);
  });
  dialog->OnStart();
  const std::vector<std::string> trace = plat::TraceLines();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "Start procedure\r\n"), 1);
  // Get Info's and the Start's own "No drive found!", nothing more.
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Last().text, "No drive found!");
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
}

TEST_F(StationDialogTest, GetInfoListsWhatEachDriveReports) {
  DiscoveryRig rig(TwoDrives("mode = 7\n"));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  ASSERT_NE(rig.LetterIndex("d2", 1), 0xFF);
  Open();
  dialog->OnGetInfo();
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.Count(), 0u);
  std::vector<std::string> lines;
  for (int i = 0; i < dialog->InfoList()->count(); ++i) {
    lines.push_back(dialog->InfoList()->item(i)->text().toStdString());
  }
  const std::string first(1, static_cast<char>('A' + rig.LetterIndex("d1")));
  const std::string both = {static_cast<char>('A' + rig.LetterIndex("d2")),
                            static_cast<char>('A' + rig.LetterIndex("d2", 1))};
  auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  ASSERT_LT(at(first), static_cast<long>(lines.size()));
  ASSERT_LT(at(both), static_cast<long>(lines.size()));
  EXPECT_LT(at(first), at(both));
  EXPECT_EQ(lines[at(first) + 1], "====VID/PID=======");
  EXPECT_EQ(lines[at(first) + 2], plat::Format("VID(%04X), PID(%04X)", controller::VID_A, 0x1357));
  EXPECT_EQ(lines[at(first) + 4], "====SCSI Inquiry Information=======");
  EXPECT_EQ(lines[at(first) + 5].rfind("Vendor ID: QXTEK", 0), 0u) << lines[at(first) + 5];
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "====VID/PID======="), 2);
  EXPECT_TRUE(dialog->Control(1003)->isEnabled());
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
}

// Get Info scans on a worker: while the scan waits for the drives the window
// goes on dispatching, the commands that would touch the drive list are off
// and "S" or Enter start nothing; the result is then shown as ever.
TEST_F(StationDialogTest, GetInfoScansWhileTheWindowGoesOnDispatching) {
  DiscoveryRig rig(TwoDrives());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  Open();
  const CommandStates before = Commands();
  ScopedGatedBackend gate;
  bool served = false, scanRunning = false;
  CommandStates during{};
  QTimer dispatched;
  dispatched.setInterval(1);
  QObject::connect(&dispatched, &QTimer::timeout, [&] {
    if (served || !gate->Waiting()) return;
    // This timer event came while the scan waits for the drive letters.
    served = true;
    scanRunning = dialog->Core().ScanRunning();
    during = Commands();
    QTest::keyClick(dialog.get(), Qt::Key_S);
    QTest::keyClick(dialog.get(), Qt::Key_Return);
    gate->Open();
  });
  dispatched.start();
  gate->Arm();
  dialog->OnGetInfo();
  dispatched.stop();
  ASSERT_TRUE(served);
  EXPECT_TRUE(gate->Served());
  EXPECT_TRUE(scanRunning);
  EXPECT_EQ(during, (CommandStates{false, false, false, false, false}));
  EXPECT_FALSE(dialog->Core().ScanRunning());
  // No eject and no Start ran: no box, no run.
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(g_SlotStatusTable().startRunning, 0);
  const std::vector<std::string> lines = InfoLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "====VID/PID======="), 2);
  EXPECT_EQ(Commands(), before);
}

// Closing the station while a command's scan runs: the close waits for the
// command, which ends with the scan's result, then the dialog closes.
TEST_F(StationDialogTest, CloseDuringAScanWaitsForTheCommand) {
  const struct {
    const char* command;
    std::function<void(CTrellonUIDlg&)> run;
  } cases[] = {
      {"Get Info", [](CTrellonUIDlg& d) { d.OnGetInfo(); }},
      {"Eject", [](CTrellonUIDlg& d) { QTest::keyClick(&d, Qt::Key_S); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    DiscoveryRig rig(TwoDrives());
    ASSERT_TRUE(rig.ok()) << rig.Error();
    WriteParameterFile();
    Open();
    ScopedGatedBackend gate;
    bool closed = false, visibleAfterClose = false;
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (closed || !gate->Waiting()) return;
      closed = true;
      dialog->close();
      visibleAfterClose = dialog->isVisible();
      gate->Open();
    });
    closer.start();
    gate->Arm();
    c.run(*dialog);
    closer.stop();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(gate->Served());
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(dialog->Core().ScanRunning());
    EXPECT_EQ(dialog->Core().m_DriveCount, 2);
    // The close asked for during the scan is carried out after the command.
    EXPECT_TRUE(dialog->isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();
  }
}

// A PC number out of range ends the program from the UI thread, after its
// box, though the scan that reads it runs on a worker.
TEST_F(StationDialogTest, PcNumberOutOfRangeEndsTheProgramFromTheUiThread) {
  DiscoveryRig rig(TwoDrives());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  WriteParameterFile();
  std::string parameters = testing::ReadAll(work_.File("KV9-MP.ini"));
  parameters.insert(parameters.find("[Customize Info]\n") + 17, "PC Number = 300\n");
  testing::WriteAll(work_.File("KV9-MP.ini"), parameters);
  Open();
  bool onUiThread = false;
  dialog->exitProgram = [this, &onUiThread](int code) {
    exitCodes.push_back(code);
    onUiThread = QThread::currentThread() == dialog->thread();
  };
  dialog->OnGetInfo();
  ASSERT_EQ(exitCodes.size(), 1u);
  EXPECT_EQ(exitCodes[0], -20);
  EXPECT_TRUE(onUiThread);
  ASSERT_GE(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "PC value (0x12c) is out of range (0~0xff)");
}

TEST_F(StationDialogTest, GetInfoWithoutDrivesSaysSo) {
  DiscoveryRig rig(kHub);
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Open();
  dialog->OnGetInfo();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "No drive found!");
  EXPECT_TRUE(dialog->Control(1003)->isEnabled());
  EXPECT_TRUE(dialog->Control(1004)->isEnabled());
}

TEST_F(StationDialogTest, AnArrivalStretchesTheArrivalWaitOnlyWhileItIsTracked) {
  DiscoveryRig rig(TwoDrives());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Open();
  ASSERT_TRUE(rig.Rig().Unplug("d2"));
  QCoreApplication::processEvents();
  // No wait tracks arrivals: a plugged drive starts no timer.
  ASSERT_TRUE(rig.Rig().Plug("d2"));
  ASSERT_NE(rig.LetterIndex("d2"), 0xFF);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->IsTimerActive(CTrellonUIDlg::kTimerArrival));

  // The replug wait of the start procedure: 400 s, or 10 s after the last
  // arrival.
  ASSERT_TRUE(rig.Rig().Unplug("d2"));
  QCoreApplication::processEvents();
  uint64_t pluggedAt = 0;
  QTimer::singleShot(0, [&] {
    pluggedAt = plat::clock().TickMs();
    rig.Rig().Plug("d2");
  });
  const uint64_t begin = plat::clock().TickMs();
  dialog->WaitForArrivals(400000, 0, CTrellonUIDlg::kArrivalDelayMs);
  const uint64_t end = plat::clock().TickMs();
  ASSERT_NE(pluggedAt, 0u);
  EXPECT_GE(end - pluggedAt, CTrellonUIDlg::kArrivalDelayMs);
  EXPECT_LT(end - begin, 400000u);
  EXPECT_EQ(gbIgnoreArrival, 1);
  EXPECT_FALSE(dialog->IsTimerActive(CTrellonUIDlg::kTimerArrival));
}

TEST_F(StationDialogTest, ArrivalWaitWithALimitEndsAtTheLimit) {
  DiscoveryRig rig(TwoDrives());
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Open();
  const uint64_t begin = plat::clock().TickMs();
  dialog->WaitForArrivals(6000, 6000, CTrellonUIDlg::kArrivalDelayMs);
  EXPECT_GE(plat::clock().TickMs() - begin, 6000u);
  EXPECT_FALSE(dialog->IsTimerActive(CTrellonUIDlg::kTimerArrivalLimit));
  EXPECT_EQ(gbIgnoreArrival, 1);
}

sim::RigDescription FailingLookups(int failures) {
  sim::RigDescription d;
  std::string error;
  EXPECT_TRUE(sim::ParseRigText(
      plat::Format("[rig]\nname = station\nfail_name_lookups = %d\n%s", failures, kHub),
      "station.ini", d, &error))
      << error;
  return d;
}

TEST_F(StationDialogTest, NameLookupIsRetriedBehindThePleaseWaitBox) {
  DiscoveryRig rig(FailingLookups(3));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Open();
  EXPECT_TRUE(exitCodes.empty());
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_FALSE(StationComputerName().empty());
  EXPECT_NE(ResultFilePath(), "");
}

TEST_F(StationDialogTest, NameLookupThatNeverSucceedsEndsTheProgram) {
  DiscoveryRig rig(FailingLookups(1000));
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Open();
  ASSERT_EQ(exitCodes.size(), 1u);
  EXPECT_EQ(exitCodes[0], 0);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Cannot get computer name, program will exit!");
}

// The demo rig as the program starts on it, with the drives of its first hub
// (the full sixteen take long under the sanitizers); the rig pulls every
// ejected drive itself and plugs a fresh one.
TEST_F(StationDialogTest, StartOnTheDemoRigRunsEveryDrive) {
  plat::ScopedFakeClock clock;
  plat::ui::testing::ScopedSimRig demo("demo");
  setenv("FT_SIM_STATE", work_.File("state").c_str(), 1);
  std::string error;
  ASSERT_TRUE(sim::InstallProgramBackend(&error)) << error;
  auto backend = std::dynamic_pointer_cast<sim::SimBackend>(plat::dev::backend());
  ASSERT_NE(backend, nullptr);
  std::shared_ptr<sim::Rig> rig = backend->rig();
  backend.reset();
  constexpr int kDrives = 4;
  for (int i = kDrives; i < kSlotCount; ++i) rig->Unplug(plat::Format("flash%02d", i + 1));
  WriteParameterFile();
  Open();
  std::map<int, Outcome> seen;
  // Each slot's text is looked at as it is set: the rig pulls an ejected
  // drive by itself, so an outcome may stand only briefly.
  QObject watch;
  for (int k = 0; k < kSlotCount; ++k) {
    if (CColorEdit* edit = dialog->SlotEdit(k)) {
      QObject::connect(edit, &QPlainTextEdit::textChanged, &watch, [&, k] {
        const ColorRef back = dialog->SlotColors(k).DisabledBack();
        if (back == kSlotPassedBack || back == kSlotFailedBack) {
          seen[k] = {dialog->SlotText(k), 0, back};
        }
      });
    }
  }
  dialog->OnStart();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kDrives));
  for (const auto& [slot, outcome] : seen) {
    EXPECT_LT(slot, kDrives);
    EXPECT_EQ(outcome.back, kSlotPassedBack) << slot << ": " << outcome.text;
  }
  EXPECT_EQ(ReadCardCounter(ResultFilePath(), "Good"), kDrives);
  EXPECT_FALSE(dialog->Core().m_Pool.IsCreated());
  dialog.reset();
  rig.reset();
  sim::ReleaseProgramBackend();
  unsetenv("FT_SIM_STATE");
}

}  // namespace
}  // namespace trellon
