/*
 * Checks the slot box and the status label by showing them in a dialog and reading pixels from
 * grabbed pictures. Calls from worker threads take effect on the box only once the UI thread
 * dispatches events, so those tests pump the event loop before they look. Hover and blink run on
 * timers and are tested under a fake clock, which lets elapsed times be compared exactly.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "platform/base/clock.h"
#include "platform/ui/qt_test_app.h"
#include "trellon/station/run/slot_palette.h"
#include "trellon/station/ui/color_edit.h"
#include "trellon/station/ui/qt_colors.h"
#include "trellon/station/ui/status_label.h"

namespace {

using trellon::Rgb;

// Replaces the cursor position the box asks for, so a test can move the cursor out of the box
// without a real mouse.
class TestEdit : public CColorEdit {
 public:
  using CColorEdit::CColorEdit;
  QPoint cursor;

 protected:
  QPoint CursorPos() const override { return cursor; }
};

class SlotEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.resize(400, 300);
    edit = new TestEdit(&dialog);
    edit->setGeometry(20, 20, 168, 75);
    // The box has to be disabled for the colours of SetDisabledColors to show.
    edit->setEnabled(false);
    QFont f = edit->font();
    // Without antialiasing the letters are painted in the pure text colour, which the ink searches
    // compare for equality.
    f.setStyleStrategy(QFont::NoAntialias);
    edit->setFont(f);
    edit->SetDisabledColors(trellon::kSlotBlack, trellon::kSlotIdleBack);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // A grab renders the viewport anew, so each picture shows the box as it stands at the call.
  QImage Shot() { return edit->viewport()->grab().toImage(); }

  QDialog dialog;
  TestEdit* edit = nullptr;
};

// The top row of ink (pixels of `ink`) in columns 5.. of the box, or -1.
int FirstInkRow(const QImage& img, QColor ink, int fromRow) {
  // The last row and column are left out because the frame is black and would count as ink when
  // the text is black too.
  for (int y = fromRow; y < img.height() - 1; ++y) {
    for (int x = 5; x < img.width() - 1; ++x) {
      if (QColor(img.pixel(x, y)) == ink) return y;
    }
  }
  return -1;
}
// Goes column by column, so the leftmost ink in the rows from `fromRow` up to but not including
// `toRow` wins; -1 when there is none. Column 0 is frame.
int FirstInkColumn(const QImage& img, QColor ink, int fromRow, int toRow) {
  for (int x = 1; x < img.width() - 1; ++x) {
    for (int y = fromRow; y < toRow; ++y) {
      if (QColor(img.pixel(x, y)) == ink) return x;
    }
  }
  return -1;
}

TEST_F(SlotEditTest, TwoLinesOnTheBackColourInsideABlackFrame) {
  edit->SetDisabledColors(Rgb(0, 0, 255), trellon::kSlotPassedBack);
  edit->SetWindowText(QStringLiteral("IIII\r\n IIII"));
  QImage img = Shot();
  EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(img.width() - 1, img.height() - 1)), QColor(Qt::black));
  // Three pixels in from the corner lies inside the frame and away from the text, so it shows the
  // bare back colour.
  EXPECT_EQ(QColor(img.pixel(img.width() - 3, img.height() - 3)), QColor(0, 255, 0));
  const QColor ink(0, 0, 255);
  int firstTop = FirstInkRow(img, ink, 1);
  // The layout puts the first line at y = 15 and the second at 30, so the first must have its top
  // ink between the two.
  ASSERT_GE(firstTop, 15);
  EXPECT_LT(firstTop, 30);
  int secondTop = FirstInkRow(img, ink, 30);
  // Both lines hold the same letters, so their ink tops differ by exactly the line step.
  EXPECT_EQ(secondTop - firstTop, 15);
  // The second line's leading blank is trimmed: both lines start at one column.
  EXPECT_EQ(FirstInkColumn(img, ink, 15, 30), FirstInkColumn(img, ink, 30, 45));
  EXPECT_GE(FirstInkColumn(img, ink, 15, 30), 5);
}

// The layout makes a second, empty line of the text after the break; the picture must not differ
// by a single pixel.
TEST_F(SlotEditTest, TrailingLineBreakPaintsNothingMore) {
  edit->SetWindowText(QStringLiteral("Default"));
  QImage plain = Shot();
  edit->SetWindowText(QStringLiteral("Default\r\n"));
  EXPECT_EQ(Shot(), plain);
}

TEST_F(SlotEditTest, ColoursShowOnlyAtTheNextPaint) {
  edit->SetWindowText(QStringLiteral("Default"));
  QImage before = Shot();
  edit->SetDisabledColors(trellon::kSlotBlack, trellon::kSlotFailedBack);
  EXPECT_EQ(edit->DisabledBack(), trellon::kSlotFailedBack);
  edit->viewport()->update();
  EXPECT_NE(Shot(), before);
}

TEST_F(SlotEditTest, TextFromAWorkerThreadRepaintsWithTheStoredColours) {
  std::thread worker([this] {
    // The colours are stored before the text is sent, so the repaint that the text causes already
    // finds them.
    edit->SetDisabledColors(trellon::kSlotBlack, trellon::kSlotWorkingBack);
    edit->SetWindowText(QStringLiteral("E:\r\nWorking"));
  });
  while (edit->WindowText().isEmpty()) QCoreApplication::processEvents();
  worker.join();
  EXPECT_EQ(edit->WindowText(), QStringLiteral("E:\r\nWorking"));
  QImage img = Shot();
  EXPECT_EQ(QColor(img.pixel(img.width() - 3, 3)), QColor(255, 255, 0));
}

TEST_F(SlotEditTest, WorkerCallsReturnWhileTheUiThreadWaitsForTheWorker) {
  // The UI thread joins the worker without dispatching anything, as the end
  // of a pool round without a message loop does: the worker's text and show
  // calls must not wait for the UI thread, and arrive once it dispatches.
  std::thread worker([this] {
    edit->SetWindowText(QStringLiteral("E:\r\nPassed"));
    edit->ShowWindow(false);
  });
  worker.join();
  // One round of dispatching has to deliver both calls, the text and the hiding.
  QCoreApplication::processEvents();
  EXPECT_EQ(edit->WindowText(), QStringLiteral("E:\r\nPassed"));
  EXPECT_FALSE(edit->isVisible());
}

TEST_F(SlotEditTest, EnabledEditReportsHoverColoursUntilTheCursorLeaves) {
  plat::ScopedFakeClock fake;
  edit->setEnabled(true);
  // In order: text, back, hover text and hover back, as the checks below tell them apart.
  edit->SetColors(Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0), Rgb(0, 0, 128));
  EXPECT_EQ(edit->ReportedBack(), Rgb(255, 255, 255));
  edit->cursor = edit->mapToGlobal(QPoint(10, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), edit->mapToGlobal(QPointF(10, 10)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // Sent to the viewport, since that is the widget of a text edit that receives mouse events.
  // sendEvent returns after the event is handled, so the hover state can be checked at once.
  QCoreApplication::sendEvent(edit->viewport(), &move);
  EXPECT_TRUE(edit->IsHovered());
  EXPECT_EQ(edit->ReportedText(), Rgb(255, 0, 0));
  EXPECT_EQ(edit->ReportedBack(), Rgb(0, 0, 128));
  const uint64_t start = plat::GetTickCount64();
  while (plat::GetTickCount64() < start + 50) QCoreApplication::processEvents();
  EXPECT_TRUE(edit->IsHovered());  // still inside
  // No leave event is sent: the box has to notice by itself that the cursor has gone.
  edit->cursor = edit->mapToGlobal(QPoint(-20, -20));
  while (edit->IsHovered()) QCoreApplication::processEvents();
  // The cursor left about 50 ms after `start`, so the hover must end within roughly another 50 ms.
  EXPECT_LT(plat::GetTickCount64(), start + 100);
  EXPECT_EQ(edit->ReportedBack(), Rgb(255, 255, 255));
}

class StatusLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog.resize(300, 200);
    label = new CStatusLabel(&dialog);
    label->setGeometry(10, 10, 120, 40);
    label->SetText(QStringLiteral("IIIIIIII"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  // A single pixel of the exact colour anywhere in the label is enough; blended pixels at the
  // edges of letters do not count.
  bool HasInk(QColor ink) {
    QImage img = label->grab().toImage();
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        if (QColor(img.pixel(x, y)) == ink) return true;
      }
    }
    return false;
  }

  QDialog dialog;
  CStatusLabel* label = nullptr;
};

TEST_F(StatusLabelTest, TextBlinkShowsTheTextEveryOtherTick) {
  plat::ScopedFakeClock fake;
  label->SetBackColor(Rgb(0, 0, 255)).SetTextColor(Rgb(255, 255, 0)).BlinkText(true);
  EXPECT_TRUE(label->BlinkTimerRunning());
  // Blinking starts in phase 0, with the text hidden. It first appears at the next tick, 500 ms
  // later.
  EXPECT_EQ(label->BlinkPhase(), 0);
  EXPECT_FALSE(HasInk(QColor(255, 255, 0)));
  const uint64_t start = plat::GetTickCount64();
  while (label->BlinkPhase() == 0) QCoreApplication::processEvents();
  EXPECT_EQ(plat::GetTickCount64() - start, 500u);
  EXPECT_TRUE(HasInk(QColor(255, 255, 0)));
  while (label->BlinkPhase() == 1) QCoreApplication::processEvents();
  EXPECT_FALSE(HasInk(QColor(255, 255, 0)));
  label->BlinkText(false);
  // Turning the blink off must stop the timer too, not just leave the text in one state.
  EXPECT_FALSE(label->BlinkTimerRunning());
}

TEST_F(StatusLabelTest, GradientLeavesNoCustomBrushSoABlinkUsesBlack) {
  label->SetBackColor(Rgb(0, 0, 0), Rgb(0, 0, 255), true);
  EXPECT_FALSE(label->HasCustomBrush());
  label->SetTextColor(Rgb(255, 255, 0)).BlinkText(true);
  QImage img = label->grab().toImage();
  EXPECT_EQ(QColor(img.pixel(0, 20)), QColor(0, 0, 0));
  // The last column is not quite full blue. GradientBands with 100 steps from 0 to 255 adds 652 /
  // 256 per band and ends at 99 * 652 / 256 = 252, so the check leaves some room.
  EXPECT_GT(QColor(img.pixel(119, 20)).blue(), 240);
  // The blink is still in its first phase, so none of the yellow text may show over the gradient.
  EXPECT_FALSE(HasInk(QColor(255, 255, 0)));
}

TEST_F(StatusLabelTest, LinkModeNotifiesTheParent) {
  label->SetControlId(1072);
  label->SetLinkMode(true, true);
  QSignalSpy spy(label, &CStatusLabel::linkNotify);
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(spy.count(), 1);
  // The signal carries the control id first, so a parent can tell which label was clicked.
  EXPECT_EQ(spy[0][0].toInt(), 1072);
  EXPECT_EQ(spy[0][1].toInt(), 0x8200);
}

TEST_F(StatusLabelTest, FontSettings) {
  label->SetBold(true).SetItalic(true).SetUnderline(true).SetPointSize(14);
  EXPECT_EQ(label->LabelFont().weight(), QFont::Bold);
  EXPECT_TRUE(label->LabelFont().italic());
  EXPECT_TRUE(label->LabelFont().underline());
  EXPECT_EQ(label->LabelFont().pointSize(), 14);
  label->SetBold(false);
  EXPECT_EQ(label->LabelFont().weight(), QFont::Normal);
}

}  // namespace
