// The main frame's shell on a simulated rig: menu 128 with its keys, the
// toolbar and status bar, the option toggles kept in the profile, Refresh and
// the About box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/device/backend.h"
#include "platform/registry/device_keys.h"
#include "platform/registry/settings_store.h"
#include "platform/topology/world_source.h"
#include "platform/ui/answer_modal_for_test.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "zamble/test/test_bench_for_test.h"
#include "zamble/ui/frame/about_dlg.h"
#include "zamble/ui/frame/command_ids.h"
#include "zamble/ui/frame/ctrl_ex_view.h"
#include "zamble/ui/frame/left_view.h"
#include "zamble/ui/frame/main_frame.h"
#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_profile.h"

namespace {

namespace id = zamble_cmd;

// One controller with two ports and a single device on port 1. The tests plug and unplug that
// device by its section name, testdev.
constexpr char kRig[] = R"(
[rig]
name = zambleshell

[controller usb0]
index = 0
ports = 2

[device testdev]
kind = testdevice
on = usb0:1
serial = TD0001
)";

// "text [keys] id" of every item shown in a popup; "-" for a separator.
std::vector<std::string> Items(QMenu* menu) {
  // Builds one comparable string per item: text "&Print...", key Ctrl+P and id 57607 become
  // "&Print... [Ctrl+P] 57607". Hidden actions are skipped, so unused recent-file slots do not
  // show up in the expected lists.
  std::vector<std::string> out;
  for (QAction* a : menu->actions()) {
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      out.push_back("-");
      continue;
    }
    std::string item = a->text().toStdString();
    QStringList keys;
    // toString() gives the portable key names by default, so the expected strings do not depend on
    // the platform or language.
    for (const QKeySequence& k : a->shortcuts()) keys << k.toString();
    if (!keys.isEmpty()) item += " [" + keys.join(QStringLiteral(", ")).toStdString() + "]";
    out.push_back(item + " " + std::to_string(a->data().toInt()));
  }
  return out;
}

// Searches the whole tree, not just the top level, and gives null when no device row exists. Tests
// ask again after a refresh instead of keeping the old item, because the tree may have been
// rebuilt.
QTreeWidgetItem* DeviceItem(CLeftView& tree) {
  QList<QTreeWidgetItem*> found = tree.findItems(QStringLiteral("] DeviceConnected :  "),
                                                 Qt::MatchContains | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

class FrameShellTest : public ::testing::Test {
 protected:
  // The wrapper is needed because a fatal failure inside the helper would only return from the
  // helper; this way SetUp stops too.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        zamble::testing::InstallRigText(kRig, "zambleshell.ini", folder_.Path(), rig_));
    plat::winview::RegisterUsbNodeOpener();
    plat::winview::InstallDeviceKeys();
    clock_->SetWaitSliceMs(1);
  }
  // The backend, world source and key provider are process-wide, so they are cleared before the
  // rig is released. Otherwise they would stay set for the next test in this process.
  void TearDown() override {
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    plat::reg::SetDeviceKeyProvider(nullptr);
    rig_.reset();
  }
  // The default of -1 tells an entry that was never written from a stored 0.
  int StoredOption(const char* entry) { return ZambleProfile().GetProfileInt("Option", entry, -1); }

  // Members are built in this order and destroyed in reverse, so the empty profile is in place
  // before the rest and outlasts them.
  zamble::testing::ScopedEmptyProfile profile_;
  plat::ScopedFakeClock clock_;
  sim::TempFolder folder_;
  std::shared_ptr<sim::Rig> rig_;
};

TEST_F(FrameShellTest, MenuHoldsTheCommandsWithTheirKeys) {
  CMainFrame frame;
  std::vector<std::string> titles;
  for (QAction* a : frame.menuBar()->actions()) titles.push_back(a->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Option", "Parameters",
                                              "&Help"}));
  // The ids are written as numbers and not through their names, so a changed constant fails here
  // too.
  const std::vector<std::vector<std::string>> expected = {
      {"&Print... [Ctrl+P] 57607", "Print Pre&view 57609", "P&rint Setup... 57606", "-",
       "Recent File 57616", "-", "&Refresh 32775", "-", "E&xit 57665"},
      {"&Undo [Ctrl+Z, Alt+Backspace] 57643", "-", "Cu&t [Ctrl+X, Shift+Del] 57635",
       "&Copy [Ctrl+C, Ctrl+Ins] 57634", "&Paste [Ctrl+V, Shift+Ins] 57637"},
      {"&Toolbar 59392", "&Status Bar 59393"},
      {"&Auto Refresh 32773", "&Config Descriptors 32774", "&Raw String 32776"},
      {"&Log Folder 32779"},
      {"&About Zamble 57664"},
  };
  QList<QAction*> popups = frame.menuBar()->actions();
  // Fatal, because the loop indexes the popups by the size of the expected list, which is also
  // six.
  ASSERT_EQ(popups.size(), 6);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Items(popups[static_cast<int>(i)]->menu()), expected[i]) << titles[i];
  }
  // The own commands' prompts of the status bar.
  const std::pair<int, const char*> prompts[] = {
      {id::kAutoRefresh, "Auto refresh when plug/unplug device"},
      {id::kConfigDescriptors, "Get Config Descriptor when enumerating"},
      {id::kRefresh, "Refresh display do device enumeration"},
      {id::kRawString, "Show Raw data of string descriptor"},
      {id::kLogFolder, "Log file location of Test"},
  };
  for (const auto& [cmd, prompt] : prompts) {
    // The prompt is compared as a std::string; the command id in the message tells which row of
    // the table differs.
    EXPECT_EQ(frame.CommandAction(cmd)->statusTip().toStdString(), prompt) << cmd;
  }
}

TEST_F(FrameShellTest, AcceleratorsWithoutMenuItemsLiveOnTheFrame) {
  CMainFrame frame;
  const std::pair<const char*, int> keys[] = {
      {"Ctrl+N", id::kFileNew}, {"Ctrl+O", id::kFileOpen},   {"Ctrl+S", id::kFileSave},
      {"F6", id::kNextPane},    {"Shift+F6", id::kPrevPane},
  };
  for (const auto& [key, cmd] : keys) {
    QAction* a = frame.CommandAction(cmd);
    ASSERT_NE(a, nullptr) << key;
    EXPECT_EQ(a->shortcut().toString().toStdString(), key);
    // Being among the frame's own actions is what makes these keys work, as no menu carries them.
    EXPECT_TRUE(frame.actions().contains(a)) << key;
  }
}

TEST_F(FrameShellTest, NewAndOpenDoNothingAndEditIsDisabled) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  QTreeWidgetItem* device = DeviceItem(tree);
  ASSERT_NE(device, nullptr);
  tree.setCurrentItem(device);
  // Text, title and selection are noted before the two commands run. The selection is later
  // compared as an item pointer, so a different row with the same text would not pass.
  std::string text = tree.ViewText();
  QString title = frame.windowTitle();
  for (int cmd : {id::kFileNew, id::kFileOpen}) {
    EXPECT_TRUE(frame.CommandAction(cmd)->isEnabled());
    frame.CommandAction(cmd)->trigger();
  }
  EXPECT_EQ(tree.currentItem(), device);
  EXPECT_EQ(tree.ViewText(), text);
  EXPECT_EQ(frame.windowTitle(), title);
  // Checked with a device selected and its text on view, so Edit is not disabled merely for lack
  // of content.
  for (int cmd : {id::kEditUndo, id::kEditCut, id::kEditCopy, id::kEditPaste}) {
    EXPECT_FALSE(frame.CommandAction(cmd)->isEnabled()) << cmd;
  }
}

TEST_F(FrameShellTest, ToolbarAndStatusBar) {
  CMainFrame frame;
  frame.show();
  std::vector<int> buttons;
  for (QAction* a : frame.ToolBar()->actions()) {
    // A separator is recorded as 0, which none of the buttons has as its id, so the grouping is
    // compared along with the order.
    buttons.push_back(a->isSeparator() ? 0 : a->data().toInt());
  }
  EXPECT_EQ(buttons,
            (std::vector<int>{id::kFileNew, id::kFileOpen, id::kFileSave, 0, id::kEditCut,
                              id::kEditCopy, id::kEditPaste, 0, id::kFilePrint, 0, id::kAppAbout}));
  EXPECT_EQ(frame.ToolBar()->iconSize(), QSize(16, 15));
  EXPECT_EQ(frame.toolBarArea(frame.ToolBar()), Qt::TopToolBarArea);
  EXPECT_EQ(frame.ToolBar()->allowedAreas(), Qt::AllToolBarAreas);
  std::vector<std::string> panes;
  for (QLabel* l : frame.Indicators()) panes.push_back(l->text().toStdString());
  // Offscreen no source tells the lock keys: their panes are blank.
  EXPECT_EQ(panes, (std::vector<std::string>{"Ready", "", "", ""}));

  // View: each bar hides and shows again with its check mark.
  struct Bar {
    int cmd;
    QWidget* widget;
  };
  // Each bar is toggled twice, off and on, so both are shown again at the end and the second bar
  // starts from an unchanged frame.
  for (Bar bar :
       {Bar{id::kViewToolbar, frame.ToolBar()}, Bar{id::kViewStatusBar, frame.statusBar()}}) {
    QAction* a = frame.CommandAction(bar.cmd);
    EXPECT_TRUE(a->isChecked()) << bar.cmd;
    a->trigger();
    EXPECT_FALSE(a->isChecked());
    // isHidden() reports the widget's own hidden state, whereas isVisible() would also depend on
    // its parents.
    EXPECT_TRUE(bar.widget->isHidden());
    a->trigger();
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(bar.widget->isHidden());
  }
  EXPECT_TRUE(frame.close());
}

TEST_F(FrameShellTest, NextAndPreviousPaneMoveTheFocusBetweenTheViews) {
  CMainFrame frame;
  frame.show();
  frame.activateWindow();
  // A widget has focus only within the active window, and without a window manager nothing else
  // may activate the frame. The pump afterwards delivers the resulting events.
  QApplication::setActiveWindow(&frame);
  frame.LeftView()->setFocus();
  plat::ui::PumpPendingMessages();
  // A precondition: unless the focus starts in the left view, the moves below would prove nothing.
  ASSERT_TRUE(frame.LeftView()->hasFocus());
  // There are two views, so the next pane from the left is the list and the previous one leads
  // back.
  frame.CommandAction(id::kNextPane)->trigger();
  EXPECT_TRUE(frame.ListView()->hasFocus());
  frame.CommandAction(id::kPrevPane)->trigger();
  EXPECT_TRUE(frame.LeftView()->hasFocus());
  EXPECT_TRUE(frame.close());
}

TEST_F(FrameShellTest, FirstStartChecksAutoRefreshAndConfigDescriptors) {
  CMainFrame frame;
  // The fixture's profile is empty, so these states are the program's own defaults.
  EXPECT_TRUE(frame.CommandAction(id::kAutoRefresh)->isChecked());
  EXPECT_TRUE(frame.CommandAction(id::kConfigDescriptors)->isChecked());
  EXPECT_FALSE(frame.CommandAction(id::kRawString)->isChecked());
  EXPECT_TRUE(profile_.SectionEmpty("Option"));  // reading writes nothing
}

struct OptionCase {
  int cmd;
  const char* entry;
  bool initial;
  // A pointer to member lets one loop check a different option flag in each case.
  bool ZambleViewOptions::*flag;
};

// Follows each option through three frames. AutoRefresh starts true: the first frame stores 0, the
// second starts unchecked and stores 1, the third starts true again. RawData runs the opposite
// way, from false through 1 back to 0.
TEST_F(FrameShellTest, EachToggleIsKeptInTheProfileAcrossARestart) {
  const OptionCase cases[] = {
      {id::kAutoRefresh, "AutoRefresh", true, &ZambleViewOptions::autoRefresh},
      {id::kConfigDescriptors, "ConfigDesc", true, &ZambleViewOptions::configDescriptors},
      {id::kRawString, "RawData", false, &ZambleViewOptions::rawString},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.entry);
    {
      // This frame is destroyed at the end of the block, so the next one can learn the new value
      // only from the profile.
      CMainFrame frame;
      frame.CommandAction(c.cmd)->trigger();
      EXPECT_EQ(frame.Options().*c.flag, !c.initial);
      EXPECT_EQ(frame.CommandAction(c.cmd)->isChecked(), !c.initial);
      EXPECT_EQ(StoredOption(c.entry), c.initial ? 0 : 1);
    }
    {
      CMainFrame frame;
      EXPECT_EQ(frame.Options().*c.flag, !c.initial);
      EXPECT_EQ(frame.CommandAction(c.cmd)->isChecked(), !c.initial);
      frame.CommandAction(c.cmd)->trigger();
      EXPECT_EQ(StoredOption(c.entry), c.initial ? 1 : 0);
    }
    // Lives until the end of the loop pass, so it is gone before the next case builds its first
    // frame.
    CMainFrame frame;
    EXPECT_EQ(frame.Options().*c.flag, c.initial);
  }
}

TEST_F(FrameShellTest, ConfigDescriptorsTakesEffectAtTheNextRefresh) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  const std::string interfaceRow = "*** Interface Descriptor:\r\n";
  tree.setCurrentItem(DeviceItem(tree));
  EXPECT_NE(tree.ViewText().find(interfaceRow), std::string::npos) << tree.ViewText();

  frame.CommandAction(id::kConfigDescriptors)->trigger();
  // Moves the selection away and back, because making the current item current again signals no
  // change and the text would not be built anew.
  tree.setCurrentItem(tree.RootItem());
  tree.setCurrentItem(DeviceItem(tree));
  EXPECT_NE(tree.ViewText().find(interfaceRow), std::string::npos) << "not before the refresh";

  frame.CommandAction(id::kRefresh)->trigger();
  // Looked up again, since the refresh walks the bus and may have replaced the earlier item.
  tree.setCurrentItem(DeviceItem(tree));
  EXPECT_EQ(tree.ViewText().find(interfaceRow), std::string::npos) << tree.ViewText();
  // The device part must still be there; otherwise an empty view would pass the check above.
  EXPECT_NE(tree.ViewText().find("*** Device Descriptor:"), std::string::npos);
}

TEST_F(FrameShellTest, RawStringTakesEffectAtTheNextSelection) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  const std::string rawRow = "String Descriptor:\r\nLanguageID:";
  tree.setCurrentItem(DeviceItem(tree));
  EXPECT_EQ(tree.ViewText().find(rawRow), std::string::npos);
  frame.CommandAction(id::kRawString)->trigger();
  // Toggling alone leaves the shown text as it was; only the selection change below builds it with
  // the raw data.
  EXPECT_EQ(tree.ViewText().find(rawRow), std::string::npos) << "not at once";
  tree.setCurrentItem(tree.RootItem());
  tree.setCurrentItem(DeviceItem(tree));
  EXPECT_NE(tree.ViewText().find(rawRow), std::string::npos) << tree.ViewText();
}

TEST_F(FrameShellTest, RefreshWalksTheRigAgainAndAutoRefreshFollowsItsToggle) {
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  ASSERT_NE(DeviceItem(tree), nullptr);

  // Automatic refresh on: an unplug rebuilds the tree after the delay.
  ASSERT_TRUE(rig_->Unplug("testdev"));
  // Runs the event loop until the device row is gone, as the rebuild comes later and not within
  // Unplug().
  plat::ui::RunUntil([&] { return DeviceItem(tree) == nullptr; });

  // Off: a plug leaves the tree alone until Refresh.
  frame.CommandAction(id::kAutoRefresh)->trigger();
  ASSERT_TRUE(rig_->Plug("testdev"));
  plat::ui::PumpPendingMessages();
  // With this timer not armed, the device's absence is a settled state and not a rebuild that has
  // yet to run.
  EXPECT_FALSE(tree.TimerArmed(2));
  EXPECT_EQ(DeviceItem(tree), nullptr);
  frame.CommandAction(id::kRefresh)->trigger();
  EXPECT_NE(DeviceItem(tree), nullptr);
  EXPECT_EQ(tree.CountsText(), "Devices Connected: 2   Hubs Connected: 0");
}

TEST_F(FrameShellTest, AboutBoxShowsTheVersion) {
  CMainFrame frame;
  QString caption, text, button;
  bool icon = false;
  // The handler reads everything it needs before it clicks OK, and copies it into locals, because
  // the dialog may be gone once trigger() returns. The checks then run outside the modal loop.
  plat::ui::testing::AnswerNextModal([&](QWidget* w) {
    auto* dlg = qobject_cast<CAboutDlg*>(w);
    if (!dlg) return false;
    caption = dlg->windowTitle();
    text = dlg->VersionText()->text();
    button = dlg->OkButton()->text();
    icon = !dlg->Icon()->pixmap().isNull();
    dlg->OkButton()->click();
    return true;
  });
  frame.CommandAction(id::kAppAbout)->trigger();
  EXPECT_EQ(caption.toStdString(), "About Zamble");
  EXPECT_EQ(text.toStdString(), "Zamble Version 1.0");
  EXPECT_EQ(button.toStdString(), "OK");
  EXPECT_TRUE(icon);
  EXPECT_FALSE(frame.windowIcon().isNull());
}

}  // namespace

// Saves three times: cancelled, under a newly chosen name, and again under that name. The file is
// empty after each save that succeeds, and a second frame then shows what is remembered.
TEST_F(FrameShellTest, SaveWritesAnEmptyFileNamesTheDocumentAndListsIt) {
  const std::string path = folder_ / "bench.zmb";
  {
    CMainFrame frame;
    EXPECT_EQ(frame.windowTitle().toStdString(), "Zamble - Orlendt USB Test Utility");
    // The same action serves the slot throughout: its text changes from "Recent File" to "&1 " and
    // the path, so the pointer can be kept.
    QAction* recent = frame.CommandAction(id::kFileMruFile1);
    EXPECT_EQ(recent->text().toStdString(), "Recent File");
    EXPECT_FALSE(recent->isEnabled());

    // Has to be arranged before the trigger, because an unnamed document makes Save ask for a
    // file.
    plat::ui::testing::CancelFileDialog();
    frame.CommandAction(id::kFileSave)->trigger();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(frame.windowTitle().toStdString(), "Zamble - Orlendt USB Test Utility");

    plat::ui::testing::AnswerFileDialogWith(path);
    frame.CommandAction(id::kFileSave)->trigger();
    // Fatal, since file_size() throws for a file that does not exist.
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(frame.windowTitle().toStdString(), "bench.zmb - Orlendt USB Test Utility");
    EXPECT_EQ(recent->text().toStdString(), "&1 " + path);
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(ZambleProfile().GetProfileString("Recent File List", "File1"), path);

    // Saved again under its name, without a dialog: the file is empty again.
    std::ofstream(path) << "left over";
    frame.CommandAction(id::kFileSave)->trigger();
    // The nine bytes of "left over" are gone, so the save truncated the file and did not merely
    // leave it in place.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
  }
  CMainFrame frame;
  // The recent list comes back from the profile, but the open document does not: the title is the
  // unnamed one again.
  EXPECT_EQ(frame.CommandAction(id::kFileMruFile1)->text().toStdString(), "&1 " + path);
  EXPECT_EQ(frame.windowTitle().toStdString(), "Zamble - Orlendt USB Test Utility");
}

TEST_F(FrameShellTest, RecentFileOpensOrLeavesTheListWhenItIsGone) {
  // The ampersand is there on purpose. In a menu text a single one marks the mnemonic, so the slot
  // must show "kept && used.zmb", while the window title keeps the single one.
  const std::string kept = folder_ / "kept & used.zmb";
  const std::string gone = folder_ / "gone.zmb";
  // Opening the stream creates the empty file. No file is made for the other path, which is what
  // makes it fail to open.
  std::ofstream(kept).flush();
  // Written before the frame is built, so that its recent slots are filled from these entries from
  // the start.
  ZambleProfile().WriteProfileString("Recent File List", "File1", kept);
  ZambleProfile().WriteProfileString("Recent File List", "File2", gone);
  CMainFrame frame;
  CLeftView& tree = *frame.LeftView();
  EXPECT_EQ(frame.CommandAction(id::kFileMruFile1)->text().toStdString(),
            "&1 " + folder_.Path() + "/kept && used.zmb");
  EXPECT_EQ(frame.CommandAction(id::kFileMruFile1 + 1)->text().toStdString(), "&2 " + gone);
  EXPECT_TRUE(frame.CommandAction(id::kFileMruFile1 + 1)->isVisible());
  // The third slot has no entry and is hidden, so just the two listed files can be chosen.
  EXPECT_FALSE(frame.CommandAction(id::kFileMruFile1 + 2)->isVisible());

  // Installed before the trigger, so that the error message is recorded here for the checks below.
  plat::ScriptedMessageBoxes boxes;
  frame.CommandAction(id::kFileMruFile1 + 1)->trigger();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  // A search from position 0 that must return 0 is a starts-with test; the rest of the message is
  // left open.
  EXPECT_EQ(boxes.Boxes()[0].text.rfind("Failed to open document.\n", 0), 0u);
  EXPECT_FALSE(frame.CommandAction(id::kFileMruFile1 + 1)->isVisible());
  // The failed file has left the stored list too, not only the menu.
  EXPECT_EQ(ZambleProfile().GetProfileString("Recent File List", "File2"), "");
  EXPECT_EQ(frame.windowTitle().toStdString(), "Zamble - Orlendt USB Test Utility");

  // The views start again on the bus of now.
  ASSERT_TRUE(rig_->Unplug("testdev"));
  frame.CommandAction(id::kFileMruFile1)->trigger();
  EXPECT_EQ(frame.windowTitle().toStdString(), "kept & used.zmb - Orlendt USB Test Utility");
  // The unplugged device is missing as soon as the command returns, without running the event
  // loop, so opening the document itself rebuilt the tree.
  EXPECT_EQ(DeviceItem(tree), nullptr);
  EXPECT_EQ(tree.topLevelItemCount(), 1);
  EXPECT_EQ(frame.ListView()->columnCount(), 3);
  // Still the one box from the missing file: opening the existing one raised no message.
  EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Starts the real program as a child process, so it uses none of the fixture's in-process rig and
// passes its setup through the environment.
TEST(ZambleCommandLineTest, AFileNamedOnTheCommandLineIsOpenedAndListed) {
  sim::TempFolder folder;
  const std::string document = folder / "opened.zmb";
  std::ofstream(document).flush();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SIM_RIG"), QStringLiteral("demo"));
  // State and configuration go into the temporary folder, which keeps the run off the user's own
  // settings and lets the test read the result.
  env.insert(QStringLiteral("FT_SIM_STATE"), QString::fromStdString(folder / "state"));
  env.insert(QStringLiteral("FT_CONFIG_DIR"), QString::fromStdString(folder / "config"));
  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QString::fromLocal8Bit(ZAMBLE_EXE),
                {QStringLiteral("--smoke"), QString::fromStdString(document)});
  // The limit is two minutes; the program has to end by itself within it.
  ASSERT_TRUE(program.waitForFinished(120000)) << program.errorString().toStdString();
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  plat::reg::SettingsStore store(folder / "config/flashtools/registry.ini");
  // Read only after the program has exited, so its writes are complete. The section key comes from
  // the same profile class that the tests above use, so the path to the entry is not spelled out
  // twice.
  EXPECT_EQ(store.GetString(ZambleProfile().SectionKey("Recent File List"), "File1", ""), document);
}
