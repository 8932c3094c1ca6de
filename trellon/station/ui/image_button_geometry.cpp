/*
 * Works out image and caption rectangles and shifted colours by plain integer arithmetic, with no
 * state and no drawing. PlaceImage starts both rectangles as the whole item, narrows them by
 * alignment, then applies the press offset to the image alone. The colour functions each take one
 * colour and return a new one.
 */
#include "trellon/station/ui/image_button_geometry.h"

#include <algorithm>

namespace trellon {
namespace {

// Sets only left and right, so the vertical placement is kept. An image wider than the item gets a
// negative offset and overhangs both sides.
void CentreHorizontally(WinRect& r, const WinRect& within, int w) {
  r.left = within.left + (within.Width() - w) / 2;
  r.right = r.left + w;
}
void CentreVertically(WinRect& r, const WinRect& within, int h) {
  r.top = within.top + (within.Height() - h) / 2;
  r.bottom = r.top + h;
}

}  // namespace

ImagePlacement PlaceImage(const ImagePlacementInput& in) {
  ImagePlacement out{in.item, in.item};
  WinRect& image = out.image;
  WinRect& caption = out.caption;
  const int w = in.imageWidth;
  const int h = in.imageHeight;
  switch (in.align) {
    case kAlignLeftOfCaption:
      if (in.hasCaption) {
        image.left += in.marginX;
        image.right = image.left + w;
        caption.left += w + in.marginX;
      } else {
        CentreHorizontally(image, in.item, w);
      }
      CentreVertically(image, in.item, h);
      break;
    case kAlignAboveCaption:
      CentreHorizontally(image, in.item, w);
      if (in.hasCaption) {
        // The margin is used as a coordinate, which relies on the item rectangle starting at 0,0.
        image.top = in.marginY;
        image.bottom = image.top + h;
        caption.top += h;
      } else {
        CentreVertically(image, in.item, h);
      }
      break;
    case kAlignRightOfCaption:
      if (in.hasCaption) {
        // Must come before left changes, because Width() depends on it: 100 - 32 - 3 gives 65.
        caption.right = caption.Width() - w - in.marginX;
        caption.left = in.marginX;
        image.left = in.item.right - w - in.marginX;
        image.right = image.left + w;
        CentreVertically(image, in.item, h);
      } else {
        CentreHorizontally(image, in.item, w);
      }
      break;
    // Top-left and unknown values keep both rectangles equal to the item, so the image size is not
    // applied.
    default:
      break;
  }
  if (in.pressed && !in.checkBoxMode) {
    image.left += in.pressOffsetX;
    image.right += in.pressOffsetX;
    image.top += in.pressOffsetY;
    image.bottom += in.pressOffsetY;
  }
  return out;
}

ColorRef ShadeColorRef(ColorRef color, int shade) {
  const int r = RedOf(color), g = GreenOf(color), b = BlueOf(color);
  int step = shade;
  // Each channel can only shrink the step: (200, 50, 10) with -100 goes to -50, then -10, giving
  // (190, 40, 0).
  if (shade > 0) {
    for (int c : {r, g, b}) {
      if (c + shade > 255) step = std::min(step, 255 - c);
    }
  } else {
    for (int c : {r, g, b}) {
      if (c + shade < 0) step = std::max(step, -c);
    }
  }
  return Rgb(r + step, g + step, b + step);
}

ColorRef GreyOf(ColorRef color) {
  int v = static_cast<int>(0.299 * RedOf(color) + 0.587 * GreenOf(color) + 0.114 * BlueOf(color));
  return Rgb(v, v, v);
}

ColorRef DarkerOf(ColorRef color, double factor) {
  if (factor < 0.0 || factor > 1.0) return color;
  auto shift = [factor](int c) { return static_cast<int>(c - factor * c); };
  return Rgb(shift(RedOf(color)), shift(GreenOf(color)), shift(BlueOf(color)));
}

}  // namespace trellon
