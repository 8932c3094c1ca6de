// What the throughput histogram draws, without the drawing: the values given
// since the last step and their average, the range they are scaled by, and
// the lines of the scrolling grid and curve for each step of the chart.
//
// Coordinates are those of the chart's client rectangle. The grid has a
// period of 13 pixels both ways; each step scrolls the picture 3 pixels to
// the left and draws the newest piece of grid and curve at the right edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zamble {

struct HistogramRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct HistogramLine {
  int x1 = 0;
  int y1 = 0;
  int x2 = 0;
  int y2 = 0;
  bool operator==(const HistogramLine&) const = default;
};

class HistogramModel {
 public:
  static constexpr int kGridPeriod = 13;
  static constexpr int kScrollStep = 3;
  static constexpr int kStartGridPhase = 13;

  // The range 1 to 100.
  HistogramModel() { SetRange(1, 100); }

  // Both bounds non-zero and lower below upper; anything else is refused
  // (false) and changes nothing.
  bool SetRange(uint32_t lower, uint32_t upper);
  // Keeps value - offset until the next step; callers keep values within
  // the range.
  void SetValue(uint32_t value);
  // Removes every kept value and returns their average (integer division),
  // 0 when there were none.
  uint32_t TakeAverage();

  // A fresh picture of `client`: the full grid; no point is plotted yet and
  // the grid phase starts again.
  std::vector<HistogramLine> StartPicture(const HistogramRect& client);

  // One step after the picture has been scrolled: the new vertical grid
  // line, the pieces of the horizontal grid lines at the right edge, and the
  // curve's new segment. A step without values repeats the last y; before
  // the first value the curve lies at bottom + 1, outside the picture. A
  // value's y is bottom - value x bottom / range, kept within top to
  // bottom - 1, so the lowest value plots on the last row of any height.
  struct Step {
    HistogramLine gridVertical;
    std::vector<HistogramLine> gridHorizontal;
    HistogramLine plot;
    uint32_t average = 0;
  };
  Step NextStep(const HistogramRect& client);

  uint32_t Range() const { return range_; }
  uint32_t Offset() const { return offset_; }
  int GridPhase() const { return gridPhase_; }
  int CurrentY() const { return currentY_; }
  int PreviousY() const { return previousY_; }
  size_t PendingValues() const { return values_.size(); }

 private:
  std::vector<HistogramLine> HorizontalGrid(const HistogramRect& client, int fromX) const;

  uint32_t offset_ = 0;
  uint32_t lowest_ = 1;
  uint32_t range_ = 100;
  int gridPhase_ = kStartGridPhase;
  int currentY_ = 0;
  int previousY_ = 0;
  std::vector<uint32_t> values_;
};

}  // namespace zamble
