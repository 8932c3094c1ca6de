/*
 * Computes where text lines and gradient bands go, as functions of their arguments alone with no
 * state kept between calls. The callers do the painting.
 */
#include "trellon/station/ui/slot_text_layout.h"

#include <algorithm>

namespace trellon {
namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  // Blank text has no first character to start from, and substr at npos would throw.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<SlotTextLine> LayOutSlotText(const std::string& text) {
  std::vector<SlotTextLine> lines;
  size_t start = 0;
  for (int n = 0;; ++n) {
    size_t end = text.find("\r\n", start);
    std::string part =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Cut before trimming, so leading blanks use up part of the 99 characters.
    if (part.size() > kSlotLineMax) part.resize(kSlotLineMax);
    lines.push_back({5, 15 * (n + 1), Trim(part)});
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

std::vector<GradientBand> GradientBands(const WinRect& rect, ColorRef start, ColorRef end,
                                        int steps) {
  std::vector<GradientBand> bands;
  steps = std::min(steps, rect.Width());
  // Keeps the divisions below defined for a rectangle without width, which then gives no bands.
  const int divisor = steps < 2 ? 1 : steps;
  // Colours run in 1/256 steps. From 0 to 255 over 40 bands the step is 65280 / 40 = 1632, and the
  // last band gets 39 * 1632 / 256 = 248, just short of `end`.
  int r = RedOf(start) * 256, g = GreenOf(start) * 256, b = BlueOf(start) * 256;
  const int dr = (RedOf(end) - RedOf(start)) * 256 / divisor;
  const int dg = (GreenOf(end) - GreenOf(start)) * 256 / divisor;
  const int db = (BlueOf(end) - BlueOf(start)) * 256 / divisor;
  const int bandWidth = rect.Width() / divisor;
  int left = rect.left;
  for (int i = 0; i < steps; ++i) {
    // The last band takes up the remainder: at width 250 the bands are 2 wide and the last runs
    // from 198 to 250.
    int right = (i == steps - 1) ? rect.right : left + bandWidth;
    bands.push_back({{left, rect.top, right + 1, rect.bottom}, Rgb(r / 256, g / 256, b / 256)});
    left = right;
    r += dr;
    g += dg;
    b += db;
  }
  return bands;
}

}  // namespace trellon
