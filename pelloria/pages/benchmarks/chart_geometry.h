// Where the two benchmark charts put their lines, points and bars: plain
// arithmetic on the plot rectangle, in 64 bits, safe for a zero scale.
#pragma once

#include <cstdint>

namespace pelloria {

// Windows-style rectangle: right and bottom are one past the last pixel.
struct PlotRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct ChartPoint {
  int x = 0, y = 0;
  bool operator==(const ChartPoint&) const = default;
};

// The speed chart's plot inside a client area of `w` x `h`, for labels of
// `labelW` x `labelH` ("11999 X").
PlotRect SpeedPlotRect(int w, int h, int labelW, int labelH);
// Horizontal lines of the speed chart: one per 10 X of `maximumSpeed`.
int SpeedLineCount(uint32_t maximumSpeed);
// Point of segment `x` (0..199) at `kbps` on a chart whose top is
// `maximumSpeed` x 150 KB/s; a speed above the top stays on the top line, and
// a zero scale puts every point on the bottom line.
ChartPoint SpeedPointOf(const PlotRect& plot, int x, int32_t kbps, uint32_t maximumSpeed);

// The file chart's plot for labels of `labelW` x `labelH` (" 10 MB ").
PlotRect FilePlotRect(int w, int h, int labelW, int labelH);
// Vertical lines of the file chart past line 0: two per 1000 KB/s of scale.
int FileStepCount(int32_t scaleMax);
// Whether vertical line `i` of `n` carries its speed label.
bool FileStepLabelled(int i, int n);
// When `kbps` lies beyond the scale: the scale grows to the next multiple
// of 1000 at or above it and the answer is true (the chart is drawn anew).
bool RaiseFileScale(int32_t kbps, int32_t* scaleMax);
// Right end of a bar of `kbps` on a scale of `scaleMax`.
int FileBarRight(const PlotRect& plot, int32_t kbps, int32_t scaleMax);
// Centre line of the band of size index `index` (0..4).
int FileBandCentre(const PlotRect& plot, int index);

}  // namespace pelloria
