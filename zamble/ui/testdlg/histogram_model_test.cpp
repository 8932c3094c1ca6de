#include "zamble/ui/testdlg/histogram_model.h"

#include <gtest/gtest.h>

namespace zamble {
namespace {

constexpr HistogramRect kClient{0, 0, 200, 100};

TEST(HistogramModelTest, AveragesTheValuesOfOneStep) {
  HistogramModel m;
  EXPECT_EQ(m.TakeAverage(), 0u);
  m.SetValue(50);
  m.SetValue(100);
  m.SetValue(101);  // integer division: (50 + 100 + 101) / 3
  EXPECT_EQ(m.TakeAverage(), 83u);
  EXPECT_EQ(m.PendingValues(), 0u);
  EXPECT_EQ(m.TakeAverage(), 0u);

  // The offset is taken off each value.
  ASSERT_TRUE(m.SetRange(11, 20));
  EXPECT_EQ(m.Range(), 10u);
  EXPECT_EQ(m.Offset(), 10u);
  m.SetValue(15);
  EXPECT_EQ(m.TakeAverage(), 5u);
  for (auto [lower, upper] :
       {std::pair{0u, 10u}, std::pair{5u, 0u}, std::pair{7u, 7u}, std::pair{9u, 3u}}) {
    EXPECT_FALSE(m.SetRange(lower, upper));
  }
  EXPECT_EQ(m.Range(), 10u);
}

TEST(HistogramModelTest, PictureStartsWithTheFullGrid) {
  HistogramModel m;
  std::vector<HistogramLine> lines = m.StartPicture({0, 0, 30, 20});
  std::vector<HistogramLine> expected = {
      {-1, 0, -1, 20}, {12, 0, 12, 20}, {25, 0, 25, 20},  // vertical
      {0, -1, 30, -1}, {0, 12, 30, 12},                   // horizontal
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(m.CurrentY(), 21);
  EXPECT_EQ(m.PreviousY(), 21);
}

TEST(HistogramModelTest, StepsPlotTheAverageAndScrollTheGrid) {
  HistogramModel m;
  m.StartPicture(kClient);

  // No value yet: the curve stays below the picture.
  HistogramModel::Step s = m.NextStep(kClient);
  EXPECT_EQ(s.plot, (HistogramLine{186, 101, 189, 101}));
  EXPECT_EQ(m.GridPhase(), 10);
  // The new grid line keeps the period of the scrolled ones (12, 25, ...
  // moved 3 to the left).
  EXPECT_EQ(s.gridVertical.x1 % 13, 9);
  EXPECT_EQ(s.gridVertical, (HistogramLine{191, 0, 191, 100}));
  ASSERT_EQ(s.gridHorizontal.size(), 8u);
  EXPECT_EQ(s.gridHorizontal[1], (HistogramLine{194, 12, 200, 12}));

  // 50 and 100 plot their average 75; the first point starts where it ends.
  m.SetValue(50);
  m.SetValue(100);
  s = m.NextStep(kClient);
  EXPECT_EQ(s.average, 75u);
  EXPECT_EQ(s.plot, (HistogramLine{186, 25, 189, 25}));

  // A step without values runs on flat; the value 1 lies just above the bottom.
  EXPECT_EQ(m.NextStep(kClient).plot, (HistogramLine{186, 25, 189, 25}));
  m.SetValue(1);
  EXPECT_EQ(m.NextStep(kClient).plot, (HistogramLine{186, 25, 189, 99}));

  // A value above the range plots at the top.
  m.SetValue(250);
  EXPECT_EQ(m.NextStep(kClient).plot, (HistogramLine{186, 99, 189, 0}));

  // The phase wraps within the period.
  for (int i = 0; i < 3; ++i) m.NextStep(kClient);
  EXPECT_EQ(m.GridPhase(), 2);  // 13 less 8 steps of 3, modulo 13
}

TEST(HistogramModelTest, EveryValuePlotsInsideAChartOfAnyHeight) {
  struct Case {
    HistogramRect client;
    uint32_t value;
    int y;
  };
  const Case cases[] = {
      {{0, 0, 200, 60}, 1, 59},  {{0, 0, 200, 60}, 50, 30},  {{0, 0, 200, 60}, 100, 0},
      {{0, 0, 200, 30}, 1, 29},  {{0, 0, 200, 30}, 2, 29},   {{0, 0, 200, 30}, 100, 0},
      {{0, 0, 200, 100}, 1, 99}, {{0, 0, 200, 250}, 1, 248},
  };
  for (const Case& c : cases) {
    HistogramModel m;
    m.StartPicture(c.client);
    m.SetValue(c.value);
    const HistogramLine plot = m.NextStep(c.client).plot;
    EXPECT_EQ(plot.y2, c.y) << c.client.bottom << " " << c.value;
    EXPECT_LT(plot.y2, c.client.bottom);
    EXPECT_GE(plot.y2, c.client.top);
  }
}

}  // namespace
}  // namespace zamble
