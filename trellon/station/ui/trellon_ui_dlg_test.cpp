/*
 * Drives the station's main dialog both as an operator and as a worker thread would, and checks
 * what its slots, buttons, list and captions show. The fixture sets up a simulated rig, a scratch
 * current folder and scripted message boxes before it builds and shows the dialog. Tests reach
 * controls by numeric id and slots by number, partly through the two interfaces the dialog
 * implements, SlotDisplay and IStationView. Slot text set from a worker thread is queued to the UI
 * thread, so a test has to dispatch events, with processEvents or PumpUntil, before it can see the
 * change. Two further tests run the program as a whole.
 */
#include "trellon/station/ui/trellon_ui_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/base/scripted_message_boxes.h"
#include "platform/base/thread.h"
#include "platform/device/host_file.h"
#include "platform/ui/qt_test_app.h"
#include "platform/ui/scoped_sim_rig.h"
#include "platform/ui/smoke_run_for_test.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/ui/about_dlg.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/image_button.h"
#include "trellon/station/ui/status_label.h"

namespace {

using plat::ui::testing::ScopedSimRig;

// Runs the test in a fresh current folder: the dialog reads ".\param.ini",
// lists the parameter files and makes its report folder there.
class ScopedWorkFolder {
 public:
  // The current folder belongs to the whole process, so the old one is saved before the body
  // switches to the scratch folder.
  ScopedWorkFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder_.path);
  }
  // A destructor's body runs before its members are destroyed, so the process has already left the
  // scratch folder when folder_ goes.
  ~ScopedWorkFolder() { std::filesystem::current_path(previous_); }
  const trellon::testing::ScratchFolder& Folder() const { return folder_; }

 private:
  trellon::testing::ScratchFolder folder_;
  std::filesystem::path previous_;
};

// The caption once the dialog is shown; until then it is the bare "Trellon". With the demo rig a
// suffix follows it.
const QString kTitle = QStringLiteral("Trellon(REL-90)-v1.89.00");

TEST(CTrellonUIDlgTest, ShowsItsCaptionAndClosesCleanly) {
  ScopedSimRig rig(nullptr);
  ScopedWorkFolder work;
  CTrellonUIDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Trellon"));
  dialog.show();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.windowTitle(), kTitle);
  // The template is scaled from a 1024 x 726 full-screen client area to the
  // screen's: the window rectangle lies 7 pixels and the caption outside.
  const QSize tpl = dialog.dialogUnits().Size(544, 350);
  const int c = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // On a 1024-wide screen of height 726 + c both factors are 1: left is -7, top is -7 - c, right
  // is the template width + 7 and bottom is its height + 11. The expected size is then the
  // template's width by its height + 4.
  const float fx = static_cast<float>(screen.width()) / 1024;
  const float fy = static_cast<float>(screen.height() - c) / 726;
  // Each edge is cut to a whole pixel by itself, towards zero: at 1280 wide, fx is 1.25 and -8.75
  // becomes -8. Rounding, or scaling the width in one step, could miss the real size by a pixel.
  const int left = static_cast<int>(-7 * fx);
  const int top = static_cast<int>((-7 - c) * fy);
  const int right = static_cast<int>((tpl.width() + 7) * fx);
  // Starts from the already truncated top, so the order of these lines matters.
  const int bottom = static_cast<int>((tpl.height() + 14) * fy + top + c + 4.0f);
  // size() leaves out the window frame, hence the 7 pixels taken off at either side and the
  // caption height taken off once.
  EXPECT_EQ(dialog.size(), QSize(right - left - 14, bottom - top - c - 14));
  EXPECT_TRUE(dialog.close());
  EXPECT_FALSE(dialog.isVisible());
}

TEST(CTrellonUIDlgTest, CaptionSaysWhenDevicesAreSimulated) {
  ScopedSimRig rig("demo");
  ScopedWorkFolder work;
  CTrellonUIDlg dialog;
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(),
            kTitle + QString::fromUtf8(" \u2014 simulated devices (demo rig)"));
  EXPECT_TRUE(dialog.close());
}

// A shown dialog for each test, with no demo rig and an empty work folder. A fatal failure in
// SetUp keeps the test body from running on a window that never appeared.
class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // Members are built in this order and destroyed in reverse, so the dialog is created last and
  // goes first, while its rig, folder and message boxes still exist.
  ScopedSimRig rig{nullptr};
  ScopedWorkFolder work;
  plat::ScriptedMessageBoxes boxes;
  CTrellonUIDlg dialog;
};

TEST_F(MainDialogTest, StartsWithEverySlotIdleAndTheSpareControlsHidden) {
  for (int k = 0; k < 16; ++k) {
    EXPECT_TRUE(dialog.SlotEdit(k)->isVisible());
    EXPECT_FALSE(dialog.SlotEdit(k)->isEnabled());
    EXPECT_FALSE(dialog.SlotLabel(k)->isVisible());
    EXPECT_EQ(dialog.SlotText(k), "Default");
    // The slot boxes are disabled, so the disabled colour pair is the one on screen.
    EXPECT_EQ(dialog.SlotColors(k).DisabledBack(), trellon::Rgb(255, 255, 255));
    EXPECT_EQ(dialog.SlotColors(k).DisabledText(), trellon::Rgb(0, 0, 0));
  }
  for (int id : {1001, 1002, 1005, 1009, 1011}) EXPECT_FALSE(dialog.Control(id)->isVisible()) << id;
  for (int id : {1003, 1004, 1006, 1007, 1008, 1028, 1097}) {
    EXPECT_TRUE(dialog.Control(id)->isVisible()) << id;
  }
  // static_cast does not check the class, so the id and the type named here must be kept in step
  // with the dialog.
  auto* start = static_cast<CImageButton*>(dialog.Control(1004));
  EXPECT_TRUE(start->HasInImage());
  EXPECT_EQ(start->ImageAlign(), 1);
  EXPECT_FALSE(static_cast<CImageButton*>(dialog.Control(1011))->HasInImage());
  EXPECT_TRUE(static_cast<QCheckBox*>(dialog.Control(1097))->isChecked());
}

TEST_F(MainDialogTest, SlotStatesFromTheDisplayInterface) {
  trellon::SlotDisplay& display = dialog;
  // Puts the slot out of its idle state first, so that the reset below has both a text and a
  // colour to undo.
  display.SetSlotState(3, trellon::kSlotFailedBack, "E:\r\n01 2C");
  EXPECT_EQ(display.SlotText(3), "E:\r\n01 2C");
  EXPECT_EQ(display.SlotColors(3).DisabledBack(), trellon::kSlotFailedBack);
  display.ResetSlotDisplays();
  EXPECT_EQ(display.SlotText(3), "Default");
  EXPECT_EQ(display.SlotColors(3).DisabledBack(), trellon::kSlotIdleBack);
}

TEST_F(MainDialogTest, SlotNumbersWithoutABoxReachNoControl) {
  trellon::SlotDisplay& display = dialog;
  trellon::IStationView& view = dialog;
  // Valid slots run from 0 to 15, so -1 and 16 are the nearest numbers outside on either side.
  for (int slot : {-1, 16, 25, 255}) {
    display.SetSlotState(slot, trellon::kSlotFailedBack, "E:\r\n01 2C");
    display.ShowSlot(slot, false);
    EXPECT_EQ(display.SlotText(slot), "") << slot;
    view.SetSlotText(slot, "Drive: E", trellon::colour::kBlack, trellon::colour::kRed);
    view.ShowSlotEdit(slot);
    EXPECT_EQ(dialog.SlotEdit(slot), nullptr) << slot;
    EXPECT_EQ(dialog.SlotLabel(slot), nullptr) << slot;
  }
  // A bad number that was wrapped or clamped into range would show up as a changed text or colour
  // in one of the real slots.
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(display.SlotText(k), "Default") << k;
    EXPECT_EQ(display.SlotColors(k).DisabledBack(), trellon::kSlotIdleBack) << k;
    EXPECT_TRUE(dialog.SlotEdit(k)->isVisible()) << k;
  }
}

TEST_F(MainDialogTest, EnterAndSpaceStartEscapeDoesNotClose) {
  // Without a parameter file each Start ends at once with its message.
  QTest::keyClick(&dialog, Qt::Key_Return);
  QTest::keyClick(&dialog, Qt::Key_Space);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(dialog.Core().m_bStarted, 1);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  // Even a Start that ended with its message leaves the lock box ticked and the parameter list
  // disabled.
  EXPECT_TRUE(static_cast<QCheckBox*>(dialog.Control(1028))->isChecked());
  EXPECT_FALSE(dialog.Control(1008)->isEnabled());
}

TEST_F(MainDialogTest, KeysOnAFocusedControlStillReachTheAccelerators) {
  // The operator clicked Result, then presses Enter or Space to start: the
  // keys start the run rather than pressing Result again.
  QWidget* result = dialog.Control(1007);
  result->setFocus();
  QTest::keyClick(result, Qt::Key_Return);
  QTest::keyClick(result, Qt::Key_Space);
  // Result shows no box while there is no report file, so both boxes here come from Start.
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(dialog.Core().m_bStarted, 1);
  EXPECT_TRUE(static_cast<QCheckBox*>(dialog.Control(1028))->isChecked());
  // "S" on the parameter-file box ejects (the drives of the Start that
  // ended early, none of them, as the command says).
  QTest::keyClick(dialog.Control(1008), Qt::Key_S);
  ASSERT_EQ(boxes.Count(), 3u);
  EXPECT_EQ(boxes.Last().text, "No passed drive to eject");
  // The eject's line is the list's selected last line.
  QCoreApplication::processEvents();
  // RefreshInfoList empties this widget and refills it from the core's own lines, then selects the
  // row the core names, so it is read only after events have been dispatched.
  QListWidget* list = dialog.InfoList();
  ASSERT_GT(list->count(), 0);
  EXPECT_EQ(list->currentRow(), list->count() - 1);
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("No passed drive to eject"));
  // Escape on a control does not close the dialog either, and Tab does not
  // move the focus on.
  QTest::keyClick(result, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  result->setFocus();
  // Without this precondition the Tab check below would prove nothing. focusWidget() names the
  // child last given the focus, even if the window is not active.
  ASSERT_EQ(dialog.focusWidget(), result);
  QTest::keyClick(result, Qt::Key_Tab);
  EXPECT_EQ(dialog.focusWidget(), result);
}

TEST_F(MainDialogTest, MaximiseAndRestorePlaceTheControlsAgain) {
  const QRect start = dialog.Control(1006)->geometry();
  // The label is hidden at this point, but its place has to be restored as well.
  const QRect label = dialog.SlotLabel(0)->geometry();
  dialog.showMaximized();
  // The window system may change the state some time after the call, so the test polls for it.
  QTRY_VERIFY(dialog.isMaximized());
  QCoreApplication::processEvents();
  dialog.showNormal();
  QTRY_VERIFY(!dialog.isMaximized());
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.Control(1006)->geometry(), start);
  EXPECT_EQ(dialog.SlotLabel(0)->geometry(), label);
}

TEST_F(MainDialogTest, TitleAndCaptionsComeFromTheStringTable) {
  EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(1003))->text(), QStringLiteral("Get Info."));
  EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(1004))->text(), QStringLiteral("Start"));
  EXPECT_EQ(static_cast<QGroupBox*>(dialog.Control(1010))->title(),
            QStringLiteral("Test Informations"));
}

TEST_F(MainDialogTest, LockBoxDisablesTheParameterChoice) {
  auto* lock = static_cast<QCheckBox*>(dialog.Control(1028));
  QWidget* combo = dialog.Control(1008);
  EXPECT_TRUE(combo->isEnabled());
  // click() acts as the operator does and emits clicked(), which setChecked() would not.
  lock->click();
  EXPECT_EQ(dialog.Core().m_Lock, 1);
  EXPECT_FALSE(combo->isEnabled());
  lock->click();
  EXPECT_EQ(dialog.Core().m_Lock, 0);
  EXPECT_TRUE(combo->isEnabled());
}

TEST_F(MainDialogTest, OnTopKeepsThePlace) {
  auto* onTop = static_cast<QCheckBox*>(dialog.Control(1097));
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  // Qt hides a window when its flags are changed, so the dialog has to be shown again at the same
  // place for the checks below to hold.
  const QRect place = dialog.geometry();
  onTop->click();
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.geometry(), place);
  onTop->click();
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainDialogTest, ClearSlotDisplaysBlanksEverySlotOnTheButtonFace) {
  dialog.ClearSlotDisplays();
  // Read from the palette at run time, as the button colour depends on the style in use.
  const QColor face = QApplication::palette().color(QPalette::Button);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(dialog.SlotText(k), "");
    EXPECT_EQ(dialog.SlotColors(k).DisabledBack(),
              trellon::Rgb(face.red(), face.green(), face.blue()));
    EXPECT_EQ(dialog.SlotColors(k).DisabledText(), trellon::kSlotBlack);
  }
}

TEST_F(MainDialogTest, ResultShowsTheReportFile) {
  auto* result = static_cast<QPushButton*>(dialog.Control(1007));
  result->click();
  EXPECT_EQ(boxes.Count(), 0u);  // no report file yet
  trellon::testing::WriteAll(plat::HostPath(trellon::StationReportPath()), "E: 01 2C\r\n");
  result->click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().text, "E: 01 2C\r\n");
}

TEST_F(MainDialogTest, AJobsSlotColoursAndTextChangeTogether) {
  trellon::IStationView& view = dialog;
  // The call only posts its change and returns. If it waited for the UI thread, the join below
  // would never end, as that thread is the one joining.
  std::thread job([&view] {
    view.SetSlotText(5, "Drive: F\r\n 01 2C", trellon::colour::kBlack, trellon::colour::kRed);
  });
  job.join();  // nothing dispatched yet: the slot still shows its old state
  EXPECT_EQ(dialog.SlotText(5), "Default");
  EXPECT_EQ(dialog.SlotColors(5).DisabledBack(), trellon::kSlotIdleBack);
  // Colours and text travel in a single queued call, so one dispatch delivers both.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.SlotText(5), "Drive: F\r\n 01 2C");
  EXPECT_EQ(dialog.SlotColors(5).DisabledBack(), trellon::colour::kRed);
}

TEST_F(MainDialogTest, AWaitForAWorkerEndsWithWhatTheWorkerShowed) {
  // What a job showed in its slot is on screen when the wait for it ends,
  // before the start procedure writes the slots again.
  trellon::IStationView& view = dialog;
  std::unique_ptr<plat::Thread> worker = plat::Thread::Start([&view] {
    view.SetSlotText(2, "Drive: E\r\n PASS", trellon::colour::kBlack, trellon::colour::kGreen);
    view.ShowSlotEdit(2);
  });
  ASSERT_TRUE(worker);
  // PumpUntil dispatches once more after the worker has finished, which delivers calls queued just
  // before its end. No processEvents follows here, since it would hide the loss of that last
  // dispatch.
  EXPECT_TRUE(view.PumpUntil([&] { return worker->IsFinished(); }));
  EXPECT_EQ(dialog.SlotText(2), "Drive: E\r\n PASS");
  EXPECT_EQ(dialog.SlotColors(2).DisabledBack(), trellon::colour::kGreen);
  worker->Join();
}

TEST_F(MainDialogTest, AQuitDuringAWaitKeepsDispatchingForTheWorkerAndIsReported) {
  // The worker needs the UI thread once, as a job's message box does.
  std::atomic<bool> served{false};
  // The blocking call holds the worker until the UI thread runs the lambda, so it can finish only
  // if PumpUntil goes on dispatching after the quit.
  std::unique_ptr<plat::Thread> worker = plat::Thread::Start([&served] {
    QMetaObject::invokeMethod(
        qApp, [&served] { served = true; }, Qt::BlockingQueuedConnection);
  });
  ASSERT_TRUE(worker);
  bool quitSent = false;
  const bool ended = dialog.PumpUntil([&] {
    // The application is told to quit as the wait begins: no event loop
    // runs from then on.
    if (!quitSent) {
      quitSent = true;
      QCoreApplication::exit(0);
    }
    return worker->IsFinished();
  });
  // False reports the quit, not an abandoned wait: PumpUntil returns only when the condition
  // holds, so the worker has finished too.
  EXPECT_FALSE(ended);
  EXPECT_TRUE(worker->IsFinished());
  EXPECT_TRUE(served);
  while (!worker->IsFinished()) QCoreApplication::processEvents();
  worker->Join();
  // The next application loop clears the quit for the tests that follow.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

TEST(TrellonProgramTest, SmokeRunEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(TRELLON_EXE, false);
}

TEST(TrellonProgramTest, SmokeRunOnTheDemoRigEndsWithZero) {
  plat::ui::testing::ExpectSmokeRunEndsWithZero(TRELLON_EXE, true);
}

// A point of the dialog where no control lies.
QPoint FreePoint(QWidget& dialog) {
  // Searches a 4-pixel grid from the bottom right corner: in a 400 x 300 dialog it tries (398,
  // 298), then (394, 298). childAt() ignores hidden children, so the place of a hidden control
  // counts as free. The result is (-1, -1) if no grid point is free, which the caller has to
  // check.
  for (int y = dialog.height() - 2; y > 0; y -= 4) {
    for (int x = dialog.width() - 2; x > 0; x -= 4) {
      if (!dialog.childAt(x, y)) return {x, y};
    }
  }
  return {-1, -1};
}

TEST_F(MainDialogTest, TheFreeAreasContextMenuRunsTheAboutBox) {
  QPoint free = FreePoint(dialog);
  ASSERT_GE(free.x(), 0);
  QContextMenuEvent event(QContextMenuEvent::Mouse, free, dialog.mapToGlobal(free));
  // sendEvent() returns once the event is handled, and the menu must still be open then, so the
  // dialog cannot run it in a blocking loop.
  QApplication::sendEvent(&dialog, &event);
  QMenu* menu = nullptr;
  for (QMenu* m : dialog.findChildren<QMenu*>()) {
    if (m->isVisible()) menu = m;
  }
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  QAction* about = menu->actions()[0];
  EXPECT_EQ(about->text(), QStringLiteral("&About Trellon..."));
  QString caption, line;
  // The modal box keeps trigger() from returning, so a timer has to answer it from within the
  // box's own event loop.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    // The timer repeats, so a tick that comes before the box is up is simply skipped.
    if (!box) return;
    caption = box->windowTitle();
    for (QLabel* l : box->findChildren<QLabel*>()) {
      if (!l->text().isEmpty()) line = l->text();
    }
    EXPECT_EQ(box->okButton()->text(), QString::fromUtf8("\xE7\xA2\xBA\xE5\xAE\x9A"));
    box->okButton()->click();
  });
  answer.start(2);
  // Closed first, so that no popup is open while the modal box runs.
  menu->close();
  about->trigger();
  // Both strings are filled in by the timer; had no box appeared they would still be empty and
  // fail here.
  EXPECT_EQ(caption, QString::fromUtf8("\xE9\x97\x9C\xE6\x96\xBC Trellon"));
  EXPECT_EQ(line, QStringLiteral("Trellon Version 1.0"));
  // A control's own area offers no such menu.
  int menus = dialog.findChildren<QMenu*>().size();
  QWidget* control = nullptr;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (b->isVisible() && !control) control = b;
  }
  ASSERT_NE(control, nullptr);
  // The event goes to the dialog rather than to the button, so the button's centre is needed in
  // dialog coordinates.
  QPoint on = control->mapTo(&dialog, control->rect().center());
  QContextMenuEvent onControl(QContextMenuEvent::Mouse, on, dialog.mapToGlobal(on));
  QApplication::sendEvent(&dialog, &onControl);
  // At most as many, not equal, because the first menu may have been deleted in the meantime.
  EXPECT_LE(dialog.findChildren<QMenu*>().size(), menus);
}

}  // namespace
