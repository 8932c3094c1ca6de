/*
 * Drives the test dialog against a simulated USB device, from the bus tree's double-click down to
 * the log file. Because a modal dialog blocks its caller, each test first queues its checks with
 * WhenModal and then opens the dialog, whose event loop runs them. The fixture sets up
 * process-wide settings, device access and a fake clock, and checks after each test that no handle
 * stayed open. Results are read from the dialog while it is up and copied out for checks after it
 * has gone. The last test uses no rig, to cover pipes that cannot be opened.
 */
#include "zamble/ui/testdlg/device_test_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/device/host_file.h"
#include "platform/registry/device_keys.h"
#include "platform/registry/settings_store.h"
#include "platform/topology/world_source.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_opener.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "sim/testdev/usb_test_device.h"
#include "zamble/test/test_bench_for_test.h"
#include "zamble/ui/frame/expected_device_profile.h"
#include "zamble/ui/frame/left_view.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/view_options_profile.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/log_destination.h"

namespace {

// The test device on port 3 of a hub of an enhanced controller, at high speed.
const char kBench[] = R"(
[rig]
name = bench

[controller usb1]
index = 0
ports = 4

[hub hub1]
on = usb1:2
ports = 4

[device testdev]
kind = testdevice
on = hub1:3
serial = TD0001
)";

// SelectTestDevice matches this text exactly, including the two blanks after the colon.
constexpr const char kTestDeviceItem[] = "[Port3] DeviceConnected :  USB Test Device";

std::vector<std::string> Column(const QTreeWidget& list, int column = 0) {
  std::vector<std::string> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    rows.push_back(list.topLevelItem(i)->text(column).toStdString());
  }
  return rows;
}

// Binary mode keeps the "\r\n" line ends that the log checks look for. A file that cannot be
// opened reads as an empty text.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Contains(const std::vector<std::string>& rows, const std::string& row) {
  return std::find(rows.begin(), rows.end(), row) != rows.end();
}

// Runs `inside` once the next modal dialog is up; the test goes on after
// that dialog has closed.
template <typename Dialog>
void WhenModal(std::function<void(Dialog&)> inside) {
  // A zero timer fires only once an event loop runs, which here is that of the dialog opened next.
  // WhenModal therefore has to be called before the blocking call, and `inside` is copied because
  // this function returns before it is used.
  QTimer::singleShot(0, [inside] {
    // The cast gives null when the window on top is of another type, so a wrong or absent dialog
    // fails the test instead of being misread.
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    inside(*d);
  });
}

QTreeWidgetItem* CommandRow(CDeviceTestDlg& dlg, const std::string& name) {
  QList<QTreeWidgetItem*> found =
      dlg.CommandList().findItems(QString::fromStdString(name), Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.first();
}

// A double-click on the row of the command `name`.
void DoubleClick(CDeviceTestDlg& dlg, const std::string& name) {
  QTreeWidgetItem* row = CommandRow(dlg, name);
  ASSERT_NE(row, nullptr) << name;
  // The dialog acts on the selected row and ignores the row the signal carries, so the selection
  // has to be made before the signal is sent.
  dlg.CommandList().setCurrentItem(row);
  emit dlg.CommandList().itemDoubleClicked(row, 0);
}

// Makes the test device the bus tree's current item.
void SelectTestDevice(CLeftView& tree) {
  // The device hangs below a controller and a hub, so the search has to go down the whole tree.
  QList<QTreeWidgetItem*> found =
      tree.findItems(QString::fromLatin1(kTestDeviceItem), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_FALSE(found.isEmpty());
  tree.setCurrentItem(found.first());
}

// Gives each test its own settings file, log folder and simulated bench. Most of this is installed
// in process-wide hooks, so TearDown has to take out what SetUp put in, or the next test would see
// it.
class DeviceTestDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_->SetWaitSliceMs(1);
    plat::reg::SetSettingsStore(
        std::make_shared<plat::reg::SettingsStore>(config_ / "registry.ini"));
    // Points the log destination at a temporary folder, so the tests know where the dialog's files
    // appear.
    plat::reg::GetSettingsStore()->SetString(zamble::kLogDestinationKey,
                                             zamble::kLogDestinationValue, logs_.Path());
    // A fatal failure inside a helper only leaves that helper; this wrapper ends SetUp as well.
    ASSERT_NO_FATAL_FAILURE(
        zamble::testing::InstallRigText(kBench, "bench.ini", state_.Path(), rig_));
    plat::winview::RegisterUsbNodeOpener();
    plat::winview::InstallDeviceKeys();
    plat::usb::RegisterVendorDeviceOpener();
    // Counted last, so handles opened by the setup itself belong to the baseline.
    handles_ = plat::OpenHandleCount();
  }
  void TearDown() override {
    // A pipe or log file left open by the dialog shows up here, in whichever test caused it.
    EXPECT_EQ(plat::OpenHandleCount(), handles_);
    plat::SetOpener("usb-vendor", nullptr);
    plat::usb::SetUsbLinkResolver(nullptr);
    // The backend and the remaining hooks are cleared before the fixture lets go of the rig.
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    plat::reg::SetDeviceKeyProvider(nullptr);
    plat::reg::SetSettingsStore(nullptr);
    rig_.reset();
  }

  // Double-clicks the test device in the bus tree of a new main frame and
  // runs `inside` while its test dialog is up; then closes the dialog.
  void WithTestDialog(const std::function<void(CDeviceTestDlg&)>& inside) {
    // The frame lives only inside this helper and its tree holds the dialog, so tests must copy
    // what they need out of `inside`.
    CMainFrame frame;
    CLeftView& tree = *frame.LeftView();
    ASSERT_NO_FATAL_FAILURE(SelectTestDevice(tree));
    // Capturing by reference works because the callback runs within OnTreeDblClk below, while
    // these locals still exist.
    WhenModal<CDeviceTestDlg>([&](CDeviceTestDlg& dlg) {
      inside(dlg);
      dlg.accept();
    });
    // Returns only after the accept() queued above has ended the dialog.
    tree.OnTreeDblClk();
    dialog_ = &tree.TestDialog();
    // The dialog object outlives its window, so its closed state can still be checked here.
    EXPECT_TRUE(dialog_->isHidden());
    EXPECT_FALSE(dialog_->LogList().LogFileOpen());
    // Cleared because the dialog goes with the frame at the end of this helper.
    dialog_ = nullptr;
  }

  // Declared first, so the fake clock is in place before the other members and is destroyed after
  // them.
  plat::ScopedFakeClock clock_;
  sim::TempFolder state_;
  sim::TempFolder config_;
  sim::TempFolder logs_;
  std::shared_ptr<sim::Rig> rig_;
  size_t handles_ = 0;
  CDeviceTestDlg* dialog_ = nullptr;
};

TEST_F(DeviceTestDlgTest, OpensForTheDeviceWithItsPipesAndCommands) {
  std::string logFile;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    EXPECT_EQ(dlg.windowTitle().toStdString(), "USD device ");
    EXPECT_EQ(dlg.Io().DeviceName().rfind("\\\\?\\USB#Vid_1234&Pid_7000#", 0), 0u)
        << dlg.Io().DeviceName();
    // Endpoint numbers 1 to 6: every command but the resets of 7 and 8.
    std::vector<std::string> commands = Column(dlg.CommandList());
    // Of the 24 table commands, the two resets without a matching endpoint are left out.
    EXPECT_EQ(commands.size(), 22u);
    EXPECT_EQ(commands.front(), "Control Transfer Command(Not Verify)");
    EXPECT_EQ(commands[9], "Reset Endpoint6");
    EXPECT_EQ(commands[10], "Read Bulk Data");
    EXPECT_EQ(commands.back(), "Stop ISOchronous(Not Verify)");
    EXPECT_FALSE(Contains(commands, "Reset Endpoint7"));
    // "Read Bulk Data" directly follows the reset of endpoint 6, since the hidden resets take no
    // rows. The map still leads from row 10 to the right command.
    EXPECT_EQ(dlg.RowMap()[10], zamble::kCmdReadBulk);
    // The 22 commands fill entries 0 to 21, so entry 22 is the first unused one and holds the -1
    // at which the list filling stops.
    EXPECT_EQ(dlg.RowMap()[22], -1);
    EXPECT_EQ(dlg.CommandList().headerItem()->text(0).toStdString(), "Available Command");
    EXPECT_EQ(dlg.CommandList().columnWidth(0), dlg.CommandList().width() - 4);

    QTreeWidget& endpoints = dlg.EndpointList();
    ASSERT_EQ(endpoints.topLevelItemCount(), 6);
    EXPECT_EQ(endpoints.headerItem()->text(3).toStdString(), "Max Packet Size");
    // The last column takes what the others leave: the list's width less 4 and less their 290.
    EXPECT_EQ(endpoints.columnWidth(4), endpoints.width() - 4 - 290);
    auto row = [&](int i) {
      std::vector<std::string> texts;
      for (int c = 0; c < 5; ++c) texts.push_back(endpoints.topLevelItem(i)->text(c).toStdString());
      return texts;
    };
    // The texts are padded to fixed widths: numbers to five places on the left, and the type to
    // the eleven letters of "Isochronous" on the right.
    EXPECT_EQ(row(0), (std::vector<std::string>{"    1", "IN ", "Bulk       ", "  512", "    0"}));
    EXPECT_EQ(row(3), (std::vector<std::string>{"    4", "OUT", "Interrupt  ", "   64", "    4"}));
    EXPECT_EQ(row(4), (std::vector<std::string>{"    5", "IN ", "Isochronous", " 1024 (HBW = 0)",
                                                "    1"}));

    // The log goes to a new file in the log folder; the histogram runs.
    logFile = dlg.LogFileName();
    // After the folder come one backslash, "USB@", fourteen digits for the time and ".DAT". The
    // backslash is why the file check below goes through HostPath.
    EXPECT_TRUE(
        std::regex_match(logFile.substr(logs_.Path().size()), std::regex(R"(\\USB@\d{14}\.DAT)")))
        << logFile;
    EXPECT_TRUE(dlg.LogList().LogFileOpen());
    EXPECT_TRUE(dlg.Histogram().IsCreated());
    EXPECT_EQ(dlg.Histogram().Speed(), 500u);
    EXPECT_EQ(dlg.Histogram().parentWidget(), &dlg);
    // Both sizes start from 1 and are rounded up to a multiple of four.
    EXPECT_EQ(dlg.LoopSettings().writeSize, 4u);
    EXPECT_EQ(dlg.LoopSettings().readSize, 4u);
    // The isochronous pipes and the log file stay open while the window is up.
    EXPECT_EQ(plat::OpenHandleCount(), handles_ + 3);
    // Positions count from 0, so 4 is the isochronous IN pipe shown as endpoint 5 above, and 5 is
    // the pipe after it.
    EXPECT_EQ(dlg.Selection().InPosition(1), 4);
    EXPECT_EQ(dlg.Selection().OutPosition(1), 5);
  });
  // The file has to remain after the dialog has closed and gone.
  EXPECT_TRUE(std::filesystem::exists(plat::HostPath(logFile))) << logFile;
}

TEST_F(DeviceTestDlgTest, DoubleClickRunsTheRowsCommand) {
  plat::ScriptedMessageBoxes boxes;
  std::string logFile;
  std::vector<std::string> log;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    logFile = dlg.LogFileName();
    // Nothing selected: nothing runs.
    dlg.CommandList().setCurrentItem(nullptr);
    // Clearing the current item is not relied on alone, since the command handler looks at the
    // selection.
    dlg.CommandList().clearSelection();
    dlg.OnCommandDblClk();
    EXPECT_EQ(dlg.LogList().topLevelItemCount(), 0);

    DoubleClick(dlg, "Get Device Descriptor");
    // Copied here because the list no longer exists once WithTestDialog returns.
    log = Column(dlg.LogList());
    DoubleClick(dlg, "Write Bulk Data(Not Verify)");
    DoubleClick(dlg, "Control Transfer Command(Not Verify)");
  });
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0].rfind("DeviceName = (\\\\?\\USB#Vid_1234&Pid_7000#", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "DEVICE request complete, success = 1 nBytes = 18");
  // The descriptor is dumped as sent, low byte first, so 34 12 is the vendor number 0x1234,
  // decimal 4660. This row holds 16 of the 18 bytes.
  EXPECT_TRUE(Contains(log, "12 01 00 02 00 00 00 40 34 12 00 70 00 01 01 02 "));
  EXPECT_TRUE(Contains(log, "==================="));
  EXPECT_TRUE(Contains(log, "bLength = 0x12, decimal 18"));
  EXPECT_TRUE(Contains(log, "idVendor = 0x1234, decimal 4660"));
  EXPECT_TRUE(Contains(log, "bNumConfigurations = 0x1, decimal 1"));
  // One box for each of the two unverified commands; the descriptor request shows none.
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Not Verify");
  EXPECT_EQ(boxes.Boxes()[1].text, "Not Verify");

  // The file holds the same rows, each after its time.
  std::string text = FileText(plat::HostPath(logFile));
  EXPECT_NE(text.find(":\tDEVICE request complete, success = 1 nBytes = 18\r\n"),
            std::string::npos);
  EXPECT_NE(text.find(":\tidVendor = 0x1234, decimal 4660\r\n"), std::string::npos);
}

TEST_F(DeviceTestDlgTest, BulkReadAskForItsCountAndReportsProgress) {
  std::vector<std::string> log;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    // Queued before the double-click, which does not return until the count dialog is answered.
    WhenModal<CBulkRWCountDlg>([](CBulkRWCountDlg& count) {
      EXPECT_EQ(count.CountEdit()->text().toStdString(), "1");  // preset by the test
      count.CountEdit()->setText(QStringLiteral("3"));
      count.OnOK();
    });
    DoubleClick(dlg, "Read Bulk Data");
    // The bulk test runs to its end inside the double-click, so the log is already complete here.
    log = Column(dlg.LogList());
    // This test reports progress on a scale that ends at 100, although only three transfers were
    // asked for.
    EXPECT_EQ(dlg.Progress().value(), 100);
  });
  EXPECT_TRUE(Contains(log, " ~~~~~~~~~~ Bulk In Transfer test 3 times start ~~~~~~~~~~~"));
  EXPECT_TRUE(Contains(log, " ~~~~~~~~~~ Bulk In Transfer test 3 times finish ~~~~~~~~~~~~"));
  for (const std::string& row : log) EXPECT_EQ(row.find("ERROR"), std::string::npos) << row;
}

TEST_F(DeviceTestDlgTest, BulkAndInterruptCheckAndEndpointReset) {
  std::vector<std::string> log;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    WhenModal<CBulkRWCountDlg>([](CBulkRWCountDlg& count) {
      EXPECT_EQ(count.CountEdit()->text().toStdString(), "100");
      count.CountEdit()->setText(QStringLiteral("4"));
      count.OnOK();
    });
    DoubleClick(dlg, "Read/Write Bulk Data and Check");
    // Here the bar's range is the count itself, so four passes end at 4 of 4 instead of 100.
    EXPECT_EQ(dlg.Progress().maximum(), 4);
    EXPECT_EQ(dlg.Progress().value(), 4);
    // "Reset Endpoint1" resets the first pipe.
    DoubleClick(dlg, "Reset Endpoint1");
    log = Column(dlg.LogList());
  });
  EXPECT_TRUE(Contains(log, "01-GetDescriptorTest() passed."));
  EXPECT_TRUE(Contains(log, "********** congratulations Test 4 times finish *************"));
  // Pipe names count from 0 and endpoint commands from 1, so endpoint 1 is PIPE00.
  EXPECT_TRUE(Contains(log, "DeviceFile = (PIPE00)"));
  // The endpoint reset ran last, so this row is its own: it reports under the name reset_dev too.
  EXPECT_EQ(log.back(), "reset_dev : request complete, success = 1 nBytes = 0");
}

TEST_F(DeviceTestDlgTest, TheExpectedDescriptorComesFromTheProfile) {
  // The bench's device has a serial number string at index 3; a profile
  // that expects none fails the descriptor test, and the run is not
  // congratulated.
  ASSERT_TRUE(ZambleProfile().WriteProfileInt(kOptionSection, kOptionExpectSerialNumber, 0));
  std::vector<std::string> log;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    WhenModal<CBulkRWCountDlg>([](CBulkRWCountDlg& count) {
      count.CountEdit()->setText(QStringLiteral("2"));
      count.OnOK();
    });
    DoubleClick(dlg, "Read/Write Bulk Data and Check");
    log = Column(dlg.LogList());
  });
  EXPECT_TRUE(Contains(log, "01-GetDescriptorTest() failed."));
  // The closing message is looked for with the count entered above, 2, because the count is part
  // of its text.
  EXPECT_FALSE(Contains(log, "********** congratulations Test 2 times finish *************"));

  // Values out of their field's range, like missing ones, read as the defaults.
  ZambleProfile().WriteProfileInt(kOptionSection, kOptionExpectVendorId, 0x10000);
  ZambleProfile().WriteProfileInt(kOptionSection, kOptionExpectProductId, 0x7001);
  const zamble::ExpectedDevice read = ReadExpectedDevice(ZambleProfile());
  // 0x10000 needs 17 bits and so falls back to the default; cutting it to 16 bits would have given
  // 0.
  EXPECT_EQ(read.idVendor, 0x1234);
  EXPECT_EQ(read.idProduct, 0x7001);
  EXPECT_EQ(read.bcdDevice, 0x0100);
  EXPECT_EQ(read.iManufacturer, 1);
  EXPECT_EQ(read.iProduct, 2);
  // The 0 stored at the start is a valid value and is not mistaken for a missing one.
  EXPECT_EQ(read.iSerialNumber, 0);
}

TEST_F(DeviceTestDlgTest, IsochronousReadRunsOnTheDialogsTimer) {
  std::vector<std::string> log;
  WithTestDialog([&](CDeviceTestDlg& dlg) {
    WhenModal<CIsoVariableDlg>([](CIsoVariableDlg& vars) {
      EXPECT_EQ(vars.m_maxPacketSize, 1024);
      // Only the count is changed; the frames per transfer stay as the dialog presets them.
      vars.CountEdit()->setText(QStringLiteral("2"));
      vars.OnOK();
    });
    DoubleClick(dlg, "Read Isochronous Data");
    // The double-click returns while the test is still running, so the event loop has to turn
    // before there are results.
    EXPECT_EQ(dlg.Tests().IsoTestState(), zamble::kIsoInRunning);
    // One transfer per tick; the tick after the last one ends the test.
    plat::ui::RunUntil([&] { return dlg.Tests().IsoTestState() == zamble::kIsoIdle; });
    log = Column(dlg.LogList());
    EXPECT_EQ(dlg.Progress().value(), 100);
    // One frame per transfer gives the histogram the value 1, which its own
    // timer plots on the chart's last row, inside a chart of any height.
    const int bottom = dlg.Histogram().ClientRect().bottom;
    // The value 1 in a range of 100 lies one hundredth of the height above the bottom. With a
    // bottom of 200 that is row 198; with 50 the hundredth rounds to 0, and the second term keeps
    // the row at 49.
    const int y = std::min(bottom - bottom / 100, bottom - 1);
    // The histogram plots on its own timer, so the end of the transfers does not mean the value is
    // drawn yet.
    plat::ui::RunUntil([&] { return dlg.Histogram().Model().CurrentY() == y; });
    EXPECT_EQ(dlg.Histogram().Model().CurrentY(), y);
  });
  EXPECT_TRUE(Contains(log, " ~~~~~~~~~~ Isochronous In Transfer test 2 times start ~~~~~~~~~~~"));
  EXPECT_TRUE(
      Contains(log, " ~~~~~~~~~~ Isochronous In Transfer test 2 times finish ~~~~~~~~~~~~"));
  for (const std::string& row : log) EXPECT_EQ(row.find("ERROR"), std::string::npos) << row;
}

TEST_F(DeviceTestDlgTest, ClosingTheDialogEndsARunningIsochronousTest) {
  // The tree view keeps its dialog: the second opening is the same object.
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  ASSERT_NO_FATAL_FAILURE(SelectTestDevice(tree));
  WhenModal<CDeviceTestDlg>([&](CDeviceTestDlg& dlg) {
    WhenModal<CIsoVariableDlg>([](CIsoVariableDlg& vars) {
      // At one transfer per 500 ms tick, 1000 transfers are certain to be unfinished when the
      // dialog is accepted below.
      vars.CountEdit()->setText(QStringLiteral("1000"));
      vars.OnOK();
    });
    DoubleClick(dlg, "Write Isochronous Data");
    EXPECT_EQ(dlg.Tests().IsoTestState(), zamble::kIsoOutRunning);
    dlg.accept();
  });
  tree.OnTreeDblClk();
  // The baseline is taken after the first opening has ended, so any later increase would come from
  // the second one.
  const uint64_t sent = rig_->TestDevice("testdev")->GetCounters().isoOutBytes;
  WhenModal<CDeviceTestDlg>([&](CDeviceTestDlg& dlg) {
    // The same dialog object is running again, so a state left over from the interrupted test
    // would show here.
    EXPECT_EQ(dlg.Tests().IsoTestState(), zamble::kIsoIdle);
    // Ticks of the new opening move nothing of the old test.
    const uint64_t opened = plat::GetTickCount64();
    // 2000 ms span four periods of the dialog's timer, enough for a surviving test to send
    // something.
    plat::ui::RunUntil([&] { return plat::GetTickCount64() >= opened + 2000; });
    EXPECT_EQ(dlg.LogList().topLevelItemCount(), 0);
    dlg.accept();
  });
  tree.OnTreeDblClk();
  // The device's own counter is compared, which also catches transfers that were not logged.
  EXPECT_EQ(rig_->TestDevice("testdev")->GetCounters().isoOutBytes, sent);
}

// Without the vendor driver behind the name the isochronous pipes cannot be
// opened: the dialog says so, still opens, and says so again as it closes.
TEST(DeviceTestDlgAloneTest, IsochronousPipesThatCannotBeOpened) {
  plat::ScopedFakeClock clock;
  sim::TempFolder config, cwd;
  plat::reg::SetSettingsStore(std::make_shared<plat::reg::SettingsStore>(config / "r.ini"));
  const std::string previous = std::filesystem::current_path().string();
  // With no log destination set, the log file goes to the current folder, so that is made a
  // temporary one and restored at the end.
  std::filesystem::current_path(cwd.Path());
  plat::ScriptedMessageBoxes boxes;
  {
    // In the size field, bits 11 and 12 count the extra transactions per microframe and the low
    // eleven bits are the size: 0x1400 is 0x1000 plus 0x400, thus 2 extra and 1024 bytes.
    const zamble::PipeRecord pipes[] = {{1, 1, 1, 0x1400, 1}, {2, 0, 1, 512, 1}};
    // The inner block destroys the dialog before the current folder and the settings store are put
    // back.
    CDeviceTestDlg dlg;
    dlg.SetDevice("\\??\\USB#Vid_0000&Pid_0000#none#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", pipes,
                  2);
    WhenModal<CDeviceTestDlg>([&](CDeviceTestDlg& d) {
      EXPECT_EQ(d.EndpointList().topLevelItem(0)->text(3).toStdString(), " 1024 (HBW = 2)");
      EXPECT_EQ(d.EndpointList().topLevelItem(1)->text(3).toStdString(), "  512 (HBW = 0)");
      // With "Log Dest:" empty the file lands in the current folder.
      EXPECT_TRUE(std::regex_match(d.LogFileName(), std::regex(R"(USB@\d{14}\.DAT)")))
          << d.LogFileName();
      EXPECT_TRUE(std::filesystem::exists(cwd / d.LogFileName()));
      // Cancel has to close the pipes and the file just as OK does, so this test leaves by that
      // way.
      d.reject();
    });
    dlg.DoModal();
  }
  std::filesystem::current_path(previous);
  plat::reg::SetSettingsStore(nullptr);
  std::vector<std::string> texts;
  for (const auto& b : boxes.Boxes()) texts.push_back(b.text);
  // The first two come from opening and the last two from closing. Exactly four also shows that
  // the destructor does not close the window a second time after done().
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "******** Create ISO IN Path ERROR ********* ",
                       "******** Create ISO OUT Path ERROR ********* ",
                       " ********* Can't Close isochronous pipe ************** ",
                       " ********* Can't Close isochronous pipe ************** ",
                   }));
}

}  // namespace
