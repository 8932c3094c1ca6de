/*
 * Turns speeds and sizes into pixel positions for the two charts. Each function works only from
 * its arguments, so the charts must pass the same plot rectangle and scale to get matching lines,
 * points and bars.
 */
#include "pelloria/pages/benchmarks/chart_geometry.h"

#include <algorithm>

namespace pelloria {

PlotRect SpeedPlotRect(int w, int h, int labelW, int labelH) {
  return {labelW, labelH, w - labelW / 2, h - labelH};
}

int SpeedLineCount(uint32_t maximumSpeed) {
  return static_cast<int>(maximumSpeed / 10);
}

ChartPoint SpeedPointOf(const PlotRect& plot, int x, int32_t kbps, uint32_t maximumSpeed) {
  int64_t top = int64_t{maximumSpeed} * 150;
  int64_t v = std::clamp<int64_t>(kbps, 0, top);
  ChartPoint p;
  p.x = plot.left + static_cast<int>(int64_t{plot.width()} * x / 199);
  // Pixel rows grow downwards, so the distance from the top speed is what gets scaled.
  p.y = top > 0 ? plot.top + static_cast<int>((top - v) * plot.height() / top) : plot.bottom;
  return p;
}

PlotRect FilePlotRect(int w, int h, int labelW, int labelH) {
  // The second legend line starts labelH + 19 below the plot and is labelH
  // high: the plot ends high enough for it to fit.
  return {labelW, labelH, w - labelW / 2, std::min(h - labelH - 30, h - 2 * labelH - 19)};
}

int FileStepCount(int32_t scaleMax) {
  return scaleMax / 1000 * 2;
}

bool FileStepLabelled(int i, int n) {
  if (i % 2 != 0 || n <= 5) return false;
  // Returns early because n / 10 would be 0 below 10 and the modulo would divide by it. With n =
  // 40, each fourth line is labelled.
  if (n < 10) return true;
  return i % (n / 10) == 0;
}

bool RaiseFileScale(int32_t kbps, int32_t* scaleMax) {
  if (kbps <= *scaleMax) return false;
  // 1001 becomes 2000, while 2000 stays 2000.
  int64_t rounded = (int64_t{kbps} + 999) / 1000 * 1000;
  *scaleMax = static_cast<int32_t>(std::min<int64_t>(rounded, 2147483000));
  return true;
}

int FileBarRight(const PlotRect& plot, int32_t kbps, int32_t scaleMax) {
  if (scaleMax <= 0) return plot.left;
  int64_t v = std::clamp<int64_t>(kbps, 0, scaleMax);
  return plot.left + static_cast<int>(int64_t{plot.width()} * v / scaleMax);
}

int FileBandCentre(const PlotRect& plot, int index) {
  return plot.top + plot.height() * index / 5 + plot.height() / 10;
}

}  // namespace pelloria
