// The layout of a slot box's text and of a status label's gradient, kept free
// of Qt so the arithmetic is tested on its own.
#pragma once

#include <string>
#include <vector>

#include "trellon/station/run/win_rect.h"

namespace trellon {

struct SlotTextLine {
  int x = 0;
  int y = 0;
  std::string text;
};

// Longest line a slot box paints; the rest of a longer line is not shown.
constexpr size_t kSlotLineMax = 99;

// Splits a slot text at every "\r\n"; line n, trimmed of white space at both
// ends, goes to (5, 15 * (n + 1)). The text after the last "\r\n" is a line
// of its own (empty when the text ends with "\r\n"), and an empty text is one
// empty line.
std::vector<SlotTextLine> LayOutSlotText(const std::string& text);

struct GradientBand {
  WinRect rect;  // filled as (left, top, right + 1, bottom)
  ColorRef color = 0;
};

// A horizontal gradient from `start` to `end` in at most `steps` bands, one
// band per pixel column where the rectangle is narrower than that.
std::vector<GradientBand> GradientBands(const WinRect& rect, ColorRef start, ColorRef end,
                                        int steps = 100);

}  // namespace trellon
