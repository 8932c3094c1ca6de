// The arithmetic of the owner-drawn image button: where the image and the
// caption go for each alignment, and the colour shifts of its state colours
// and of the grey and darker idle images.
#pragma once

#include "trellon/station/run/win_rect.h"

namespace trellon {

enum ImageAlign : int {
  kAlignLeftOfCaption = 0,
  kAlignAboveCaption = 1,
  kAlignRightOfCaption = 2,
  kAlignTopLeft = 3,
};

struct ImagePlacementInput {
  int align = kAlignLeftOfCaption;
  bool hasCaption = false;
  WinRect item;        // the button's client rectangle
  int imageWidth = 0;  // the chosen image's size
  int imageHeight = 0;
  int marginX = 3;
  int marginY = 3;
  bool pressed = false;
  bool checkBoxMode = false;
  int pressOffsetX = 1;
  int pressOffsetY = 1;
};

struct ImagePlacement {
  WinRect image;    // top-left is where the image is drawn
  WinRect caption;  // what is left for the caption
};

// Places the image in the item rectangle and shrinks the caption rectangle
// (which starts as the item rectangle) where the alignment says so.
ImagePlacement PlaceImage(const ImagePlacementInput& in);

// Shifts all three channels of `color` by the same step, as far as `shade`
// goes without passing 0 or 255 in any channel, so the hue stays.
ColorRef ShadeColorRef(ColorRef color, int shade);
// 0.299 R + 0.587 G + 0.114 B, cut to an integer, in all three channels.
ColorRef GreyOf(ColorRef color);
// Each channel less `factor` of itself (cut); a factor outside 0..1 leaves
// the colour as it is.
ColorRef DarkerOf(ColorRef color, double factor = 0.25);

}  // namespace trellon
