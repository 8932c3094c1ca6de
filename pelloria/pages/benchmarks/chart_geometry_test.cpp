#include "pelloria/pages/benchmarks/chart_geometry.h"

#include <gtest/gtest.h>

namespace pelloria {
namespace {

TEST(ChartGeometry, SpeedChartLinesAndPoints) {
  EXPECT_EQ(SpeedLineCount(150), 15);  // labels 0 X .. 140 X on the even lines
  EXPECT_EQ(SpeedLineCount(0), 0);
  PlotRect r = SpeedPlotRect(600, 400, 40, 12);
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 12);
  EXPECT_EQ(r.right, 580);
  EXPECT_EQ(r.bottom, 388);
  EXPECT_EQ(SpeedPointOf(r, 0, 0, 150), (ChartPoint{40, 388}));
  EXPECT_EQ(SpeedPointOf(r, 199, 150 * 150, 150), (ChartPoint{580, 12}));
  // Half the top speed sits half way up.
  EXPECT_EQ(SpeedPointOf(r, 0, 75 * 150, 150).y, 12 + 376 / 2);
  // Beyond the top, and a zero scale, stay inside the plot.
  EXPECT_EQ(SpeedPointOf(r, 10, 1 << 30, 150).y, 12);
  EXPECT_EQ(SpeedPointOf(r, 10, 5000, 0).y, 388);
  EXPECT_EQ(SpeedPointOf(r, 10, -1, 150).y, 388);
}

TEST(ChartGeometry, FileChartScaleGrowsToTheNextThousand) {
  int32_t scale = 1000;
  EXPECT_FALSE(RaiseFileScale(1000, &scale));  // exactly the scale: a full bar, no rescale
  EXPECT_TRUE(RaiseFileScale(2350, &scale));
  EXPECT_EQ(scale, 3000);
  EXPECT_FALSE(RaiseFileScale(2999, &scale));
  EXPECT_TRUE(RaiseFileScale(2147483647, &scale));
  EXPECT_GT(scale, 2147480000);

  int n = FileStepCount(3000);
  EXPECT_EQ(n, 6);
  std::vector<int> labelled;
  for (int i = 0; i <= n; ++i) {
    if (FileStepLabelled(i, n)) labelled.push_back(500 * i);
  }
  EXPECT_EQ(labelled, (std::vector<int>{0, 1000, 2000, 3000}));
  EXPECT_FALSE(FileStepLabelled(2, FileStepCount(2000)));  // 4 steps: no labels
  labelled.clear();
  for (int i = 0; i <= 40; ++i) {
    if (FileStepLabelled(i, 40)) labelled.push_back(i);
  }
  EXPECT_EQ(labelled, (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));

  // The read legend line (labelH high, labelH + 19 below the plot) stays
  // inside the chart for every font height.
  for (int labelH : {8, 11, 12, 13, 16, 20}) {
    PlotRect f = FilePlotRect(500, 300, 50, labelH);
    EXPECT_LE(f.bottom + 2 * labelH + 19, 300) << labelH;
    EXPECT_LE(f.bottom, 300 - labelH - 30) << labelH;
  }
  PlotRect r = FilePlotRect(500, 300, 50, 12);
  EXPECT_EQ(r.bottom, 300 - 12 - 31);
  EXPECT_EQ(FileBarRight(r, 3000, 3000), r.right);
  EXPECT_EQ(FileBarRight(r, 1500, 3000), r.left + r.width() / 2);
  EXPECT_EQ(FileBarRight(r, 100, 0), r.left);
  EXPECT_EQ(FileBandCentre(r, 0), r.top + r.height() / 10);
}

}  // namespace
}  // namespace pelloria
