/*
 * Checks the placement and colour arithmetic with plain numbers, so no window or application
 * object is needed. Station supplies a common input that the placement tests vary by caption,
 * press state, alignment or check-box mode. The colour tests use values that reach a channel limit
 * or need cutting to an integer.
 */
#include "trellon/station/ui/image_button_geometry.h"

#include <gtest/gtest.h>

namespace trellon {
namespace {

// With a 32 x 32 image in a 100 x 50 item, centring gives left (100 - 32) / 2 = 34 and top (50 -
// 32) / 2 = 9. Margins stay at 3 and press offsets at 1.
ImagePlacementInput Station(bool hasCaption, bool pressed) {
  ImagePlacementInput in;
  in.align = kAlignAboveCaption;
  in.hasCaption = hasCaption;
  in.item = {0, 0, 100, 50};
  in.imageWidth = 32;
  in.imageHeight = 32;
  in.pressed = pressed;
  return in;
}

TEST(ImagePlacementTest, IconAboveCaptionAtTheTopMarginCentredAcross) {
  ImagePlacement out = PlaceImage(Station(true, false));
  EXPECT_EQ(out.image.left, 34);
  EXPECT_EQ(out.image.top, 3);
  EXPECT_EQ(out.caption.top, 32);
  EXPECT_EQ(out.caption.left, 0);
}

TEST(ImagePlacementTest, PressedShiftsTheImageByThePressOffset) {
  ImagePlacement idle = PlaceImage(Station(true, false));
  ImagePlacement pressed = PlaceImage(Station(true, true));
  EXPECT_EQ(pressed.image.left, idle.image.left + 1);
  EXPECT_EQ(pressed.image.top, idle.image.top + 1);
  // A pressed check box keeps its image where the idle one has it.
  ImagePlacementInput check = Station(true, true);
  check.checkBoxMode = true;
  EXPECT_EQ(PlaceImage(check).image, idle.image);
}

TEST(ImagePlacementTest, EachAlignment) {
  struct Case {
    int align;
    bool caption;
    WinRect image;
    WinRect caption_rect;
  };
  const Case cases[] = {
      {kAlignLeftOfCaption, true, {3, 9, 35, 41}, {35, 0, 100, 50}},
      {kAlignLeftOfCaption, false, {34, 9, 66, 41}, {0, 0, 100, 50}},
      {kAlignAboveCaption, false, {34, 9, 66, 41}, {0, 0, 100, 50}},
      {kAlignRightOfCaption, true, {65, 9, 97, 41}, {3, 0, 65, 50}},
      {kAlignTopLeft, true, {0, 0, 100, 50}, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    ImagePlacementInput in = Station(c.caption, false);
    in.align = c.align;
    ImagePlacement out = PlaceImage(in);
    // Only the image's top-left is compared; the right and bottom values in the table are not
    // checked.
    EXPECT_EQ(out.image.left, c.image.left) << c.align;
    EXPECT_EQ(out.image.top, c.image.top) << c.align;
    EXPECT_EQ(out.caption, c.caption_rect) << c.align;
  }
}

TEST(ShadeColorTest, StepStopsWhereTheFirstChannelWouldOverflow) {
  EXPECT_EQ(ShadeColorRef(Rgb(200, 50, 0), 100), Rgb(255, 105, 55));
  EXPECT_EQ(ShadeColorRef(Rgb(200, 50, 10), -100), Rgb(190, 40, 0));
  EXPECT_EQ(ShadeColorRef(Rgb(10, 20, 30), 40), Rgb(50, 60, 70));
}

TEST(ImageCopyColorTest, GreyAndDarker) {
  EXPECT_EQ(GreyOf(Rgb(255, 0, 0)), Rgb(76, 76, 76));
  EXPECT_EQ(GreyOf(Rgb(255, 255, 255)), Rgb(255, 255, 255));
  // 3 less a quarter is 2.25, cut to 2.
  EXPECT_EQ(DarkerOf(Rgb(200, 100, 3)), Rgb(150, 75, 2));
  EXPECT_EQ(DarkerOf(Rgb(200, 100, 3), 1.5), Rgb(200, 100, 3));
}

}  // namespace
}  // namespace trellon
