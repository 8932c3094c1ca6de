/*
 * Pins down the arithmetic of the slot text and gradient layout with plain values, so it needs
 * neither a window nor a Qt application.
 */
#include "trellon/station/ui/slot_text_layout.h"

#include <gtest/gtest.h>

namespace trellon {
namespace {

TEST(SlotTextLayoutTest, TwoLinesTrimmedAtFixedSteps) {
  // The second line has a blank at each end; both must go, while the blanks within a line stay.
  auto lines = LayOutSlotText("E: 00 96\r\n 1024 MB ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].x, 5);
  EXPECT_EQ(lines[0].y, 15);
  EXPECT_EQ(lines[0].text, "E: 00 96");
  EXPECT_EQ(lines[1].x, 5);
  EXPECT_EQ(lines[1].y, 30);
  EXPECT_EQ(lines[1].text, "1024 MB");
}

TEST(SlotTextLayoutTest, TrailingLineBreakAddsOnlyAnEmptyLine) {
  auto with = LayOutSlotText("Default\r\n");
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with[1].text, "");
  auto empty = LayOutSlotText("");
  // Even an empty text gives one line, so a caller can rely on there being a first one.
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].text, "");
}

TEST(SlotTextLayoutTest, LongLineIsCut) {
  auto lines = LayOutSlotText(std::string(150, 'x'));
  EXPECT_EQ(lines[0].text.size(), kSlotLineMax);
}

TEST(GradientTest, BandsPerWidth) {
  // Narrower than 100: one band per column, the last ending at the right edge.
  auto narrow = GradientBands({0, 0, 40, 10}, Rgb(0, 0, 0), Rgb(255, 0, 0));
  ASSERT_EQ(narrow.size(), 40u);
  EXPECT_EQ(narrow[0].rect.left, 0);
  // Column 0 ends at 1, and each band is filled one pixel further.
  EXPECT_EQ(narrow[0].rect.right, 2);
  EXPECT_EQ(narrow[39].rect.right, 41);
  EXPECT_EQ(narrow[0].color, Rgb(0, 0, 0));
  EXPECT_EQ(RedOf(narrow[39].color), 248);
  // A single column makes a single band, which takes the start colour and ignores the end colour.
  auto one = GradientBands({0, 0, 1, 10}, Rgb(10, 20, 30), Rgb(255, 255, 255));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].color, Rgb(10, 20, 30));
  auto wide = GradientBands({0, 0, 250, 10}, Rgb(0, 0, 0), Rgb(0, 0, 200));
  ASSERT_EQ(wide.size(), 100u);
  // 250 / 100 gives bands 2 pixels wide, so the second starts at 2. The last one is stretched to
  // the edge at 250, plus the extra pixel.
  EXPECT_EQ(wide[1].rect.left, 2);
  EXPECT_EQ(wide[99].rect.right, 251);
}

}  // namespace
}  // namespace trellon
