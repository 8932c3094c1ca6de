/*
 * Checks the flag and answer mappings on their own, then the whole path from plat::MessageBox to a
 * real QMessageBox and back. The fixture installs the Qt handler, and a polling timer plays the
 * user: it finds the open box, inspects it and clicks or presses a key. Each action has to be
 * armed before the call that opens the box, because that call does not return until the box is
 * answered.
 */
#include "platform/ui/message_box_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "platform/base/message_box.h"
#include "platform/base/thread.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"

namespace plat::ui {
namespace {

TEST(MessageBoxMappingTest, ButtonSetsDefaultsAndIcons) {
  using B = QMessageBox;
  // One row per flag word with the three values derived from it; the second row shows that OK
  // alone stays the default even when a second button is asked for.
  struct Case {
    unsigned flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton def;
    QMessageBox::Icon icon;
  } cases[] = {
      {kMbOk, B::Ok, B::Ok, B::NoIcon},
      {kMbOk | kMbDefButton2, B::Ok, B::Ok, B::NoIcon},
      {kMbOkCancel | kMbIconInformation, B::Ok | B::Cancel, B::Ok, B::Information},
      {kMbOkCancel | kMbDefButton2, B::Ok | B::Cancel, B::Cancel, B::NoIcon},
      {kMbAbortRetryIgnore | kMbIconError | kMbDefButton3, B::Abort | B::Retry | B::Ignore,
       B::Ignore, B::Critical},
      {kMbYesNoCancel | kMbIconQuestion | kMbDefButton3, B::Yes | B::No | B::Cancel, B::Cancel,
       B::Question},
      {kMbYesNo | kMbIconWarning | kMbDefButton2, B::Yes | B::No, B::No, B::Warning},
      {kMbRetryCancel | kMbTopMost, B::Retry | B::Cancel, B::Retry, B::NoIcon},
  };
  for (const Case& c : cases) {
    // Adds the row's flag word to a failure, since the rows share the same checks.
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons);
    EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.def);
    EXPECT_EQ(MessageBoxIcon(c.flags), c.icon);
  }
}

TEST(MessageBoxMappingTest, AnswersOfButtons) {
  using B = QMessageBox;
  EXPECT_EQ(MessageBoxAnswer(B::Ok), kIdOk);
  EXPECT_EQ(MessageBoxAnswer(B::Cancel), kIdCancel);
  EXPECT_EQ(MessageBoxAnswer(B::Abort), kIdAbort);
  EXPECT_EQ(MessageBoxAnswer(B::Retry), kIdRetry);
  EXPECT_EQ(MessageBoxAnswer(B::Ignore), kIdIgnore);
  EXPECT_EQ(MessageBoxAnswer(B::Yes), kIdYes);
  EXPECT_EQ(MessageBoxAnswer(B::No), kIdNo);
  EXPECT_EQ(MessageBoxAnswer(B::NoButton), 0);
  // Save is a real button but has no answer code, so it gives 0 just as NoButton does.
  EXPECT_EQ(MessageBoxAnswer(B::Save), 0);
}

class QtMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setApplicationName(QStringLiteral("Boxer"));
    InstallQtMessageBoxHandler();
    // The box runs its own loop, nested in whatever loop was running when it
    // came up; the test acts on it from a timer that fires inside that loop.
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      // Null until a modal box is up; such ticks do nothing and the timer tries again.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !onBox_) return;
      poll_.stop();
      // The timer is stopped and the action moved out before it runs, so the action runs once and
      // could arm another box without being overwritten.
      auto act = std::move(onBox_);
      act(box);
    });
  }
  // The handler is process-wide, so it is taken out again before the next test.
  void TearDown() override { SetMessageBoxHandler({}); }

  // Calls `act` with the next box that opens.
  void WhenBoxOpens(std::function<void(QMessageBox*)> act) {
    onBox_ = std::move(act);
    poll_.start(5);
  }

 private:
  QTimer poll_;
  std::function<void(QMessageBox*)> onBox_;
};

// The box belongs to the UI thread while the worker waits for it, so the checks inside the action
// see both sides of the blocked call.
TEST_F(QtMessageBoxTest, WorkerBlocksUntilTheBoxIsAnswered) {
  std::atomic<int> answer{0};
  std::unique_ptr<Thread> worker;
  bool seen = false;
  WhenBoxOpens([&](QMessageBox* box) {
    seen = true;
    EXPECT_EQ(box->text(), QStringLiteral("Format the drive?"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Boxer"));  // the program's name by default
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    // defaultButton() returns a QPushButton and button() a QAbstractButton; the cast lets the two
    // pointers be compared as one type.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
    // The worker sits in its call while the box is open.
    EXPECT_FALSE(worker->IsFinished());
    EXPECT_EQ(answer.load(), 0);
    // The click ends the box's loop, which lets the worker's call return with kIdYes.
    box->button(QMessageBox::Yes)->click();
  });
  worker = Thread::Start([&] {
    answer = MessageBox("Format the drive?", "", kMbYesNo | kMbIconQuestion | kMbDefButton2);
  });
  ASSERT_TRUE(worker);
  // The box is queued to this thread, so the wait has to run events; joining the worker right away
  // would block both threads for good.
  RunUntil([&] { return worker->IsFinished(); });
  worker->Join();
  EXPECT_TRUE(seen);
  EXPECT_EQ(answer.load(), kIdYes);
}

TEST_F(QtMessageBoxTest, UiThreadCallRunsTheBoxDirectly) {
  QString title;
  WhenBoxOpens([&](QMessageBox* box) {
    // Copied out here because the box no longer exists once MessageBox has returned.
    title = box->windowTitle();
    box->button(QMessageBox::Retry)->click();
  });
  EXPECT_EQ(MessageBox("Card removed", "Eraser", kMbRetryCancel | kMbIconWarning), kIdRetry);
  EXPECT_EQ(title, QStringLiteral("Eraser"));
}

TEST_F(QtMessageBoxTest, EscapeAnswersCancel) {
  WhenBoxOpens([&](QMessageBox* box) {
    // The key goes straight to the box, so the test depends neither on keyboard focus nor on the
    // platform's input.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  });
  EXPECT_EQ(MessageBox("Stop the test?", "", kMbOkCancel), kIdCancel);
}

TEST_F(QtMessageBoxTest, GivenDefaultCaptionWins) {
  // Replaces the handler from SetUp, whose fallback would have been the application's name.
  InstallQtMessageBoxHandler(QStringLiteral("Orlendt Zamble Test"));
  QString title;
  WhenBoxOpens([&](QMessageBox* box) {
    title = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(MessageBox("Pipe stalled"), kIdOk);
  EXPECT_EQ(title, QStringLiteral("Orlendt Zamble Test"));
}

}  // namespace
}  // namespace plat::ui
