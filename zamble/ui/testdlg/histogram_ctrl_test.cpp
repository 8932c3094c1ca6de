#include "zamble/ui/testdlg/histogram_ctrl.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "platform/base/clock.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"

namespace {

const QColor kBack(0, 0, 0);
const QColor kGrid(0, 130, 66);
const QColor kPlot(0, 255, 0);

// The columns holding a curve pixel.
int CurvePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == kPlot;
  }
  return n;
}

class HistogramCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_->SetWaitSliceMs(1);
    parent_.resize(400, 300);
    // A 200 x 100 client area inside the sunken edge.
    ASSERT_TRUE(chart_.Create(QRect(10, 10, 204, 104), &parent_, 1000));
  }

  plat::ScopedFakeClock clock_;
  QWidget parent_;
  CHistogramCtrl chart_;
};

TEST_F(HistogramCtrlTest, CreationDrawsTheGridAndStartsStepping) {
  EXPECT_EQ(chart_.parentWidget(), &parent_);
  EXPECT_EQ(chart_.Id(), 1000);
  EXPECT_EQ(chart_.Speed(), 1000u);
  const QImage& p = chart_.Picture();
  ASSERT_EQ(p.size(), QSize(200, 100));
  EXPECT_EQ(p.pixelColor(5, 5), kBack);
  EXPECT_EQ(p.pixelColor(12, 50), kGrid);  // vertical line at left + 12
  EXPECT_EQ(p.pixelColor(50, 12), kGrid);  // horizontal line at top + 12
  EXPECT_EQ(CurvePixels(p), 0);

  // Its own timer moves it.
  EXPECT_EQ(chart_.SetSpeed(500), 1000u);
  const uint64_t start = clock_->TickMs();
  plat::ui::RunUntil([&] { return chart_.Model().GridPhase() != 13; });
  // Steps come every 500 ms of the clock.
  EXPECT_GE(clock_->TickMs() - start, 500u);
  EXPECT_EQ((clock_->TickMs() - start) % 500, 0u);
  EXPECT_EQ(chart_.SetSpeed(0), 500u);
  EXPECT_EQ(chart_.Speed(), 0u);
}

TEST_F(HistogramCtrlTest, StepsScrollAndPlotTheAverage) {
  chart_.SetSpeed(0);
  chart_.SetRange(1, 100);
  // No value: the grid scrolls, no curve is drawn.
  chart_.Step();
  EXPECT_EQ(CurvePixels(chart_.Picture()), 0);
  EXPECT_EQ(chart_.Picture().pixelColor(9, 50), kGrid);  // the line at 12 moved 3 left
  EXPECT_EQ(chart_.Picture().pixelColor(12, 50), kBack);

  chart_.SetValue(50);
  chart_.SetValue(100);
  chart_.Step();
  // 75 of 100 lies at 100 - 75 * 100 / 100.
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 11, 25), kPlot);
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 14, 25), kPlot);
  chart_.Step();
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 17, 25), kPlot);  // scrolled
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 11, 25), kPlot);  // ran on flat

  chart_.SetValue(1);
  chart_.Step();
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 11, 99), kPlot);  // just above the bottom
}

TEST_F(HistogramCtrlTest, ColoursPenAndANewWindow) {
  chart_.SetSpeed(500);
  EXPECT_TRUE(chart_.SetBackColor(QColor(0, 0, 80)));
  EXPECT_EQ(chart_.Speed(), 500u);
  EXPECT_EQ(chart_.Picture().pixelColor(5, 5), QColor(0, 0, 80));
  EXPECT_TRUE(chart_.SetGridColor(QColor(200, 200, 200)));
  EXPECT_EQ(chart_.Picture().pixelColor(12, 50), QColor(200, 200, 200));
  chart_.SetPen(1, QColor(255, 255, 0));
  chart_.SetSpeed(0);
  chart_.SetValue(50);
  chart_.Step();
  EXPECT_EQ(chart_.Picture().pixelColor(200 - 11, 50), QColor(255, 255, 0));

  // Destroyed with its window, created again over a new one: a fresh
  // picture and no values left over.
  chart_.SetValue(80);
  chart_.Destroy();
  EXPECT_TRUE(chart_.Picture().isNull());
  EXPECT_EQ(chart_.Speed(), 0u);
  chart_.Step();  // nothing to draw on
  QWidget other;
  ASSERT_TRUE(chart_.Create(QRect(0, 0, 104, 54), &other, 1000));
  EXPECT_EQ(chart_.Picture().size(), QSize(100, 50));
  EXPECT_EQ(chart_.Model().PendingValues(), 0u);
  EXPECT_EQ(chart_.Model().CurrentY(), 51);
  chart_.Destroy();
}

}  // namespace
