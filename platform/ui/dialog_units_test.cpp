#include "platform/ui/dialog_units.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "platform/ui/qt_test_app.h"

namespace plat::ui {
namespace {

TEST(MulDivTest, RoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {3, 5, 2, 8},
      {-3, 5, 2, -8},
      {3, -5, 2, -8},
      {1, 6, 4, 2},
      {1, 5, 4, 1},
      {10, 6, 4, 15},
      {7, 13, 8, 11},
      {0, 6, 4, 0},
      {5, 6, 0, 0},
      {-7, 13, -8, 11},
      {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

// The base units of the classic 8-point dialog font, 6 by 13 pixels.
TEST(DialogUnitsTest, ConvertsWithGivenBaseUnits) {
  DialogUnits units(6, 13);
  EXPECT_EQ(units.X(4), 6);
  EXPECT_EQ(units.Y(8), 13);
  EXPECT_EQ(units.Size(544, 350), QSize(816, 569));
  // Origin and size are converted one by one: 307 * 6 / 4 = 460.5 rounds up.
  EXPECT_EQ(units.Item(307, 14, 70, 32), QRect(461, 23, 105, 52));
}

TEST(DialogUnitsTest, MapDialogRectConvertsEdges) {
  DialogUnits units(6, 13);
  // Left 1 → 2 px, right 2 → 3 px: one pixel wide, where a control of
  // width 1 placed at 1 is two pixels wide.
  EXPECT_EQ(units.MapDialogRect(1, 1, 2, 3), QRect(2, 2, 1, 3));
  EXPECT_EQ(units.Item(1, 1, 1, 2), QRect(2, 2, 2, 3));
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontMetrics) {
  QFont font = DialogFont(QStringLiteral("MS Sans Serif"), 8);
  EXPECT_EQ(font.pixelSize(), 11);  // 8 points at 96 pixels per inch
  QFontMetrics metrics(font);
  int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units(font);
  EXPECT_EQ(units.baseX(), (letters / 26 + 1) / 2);
  EXPECT_EQ(units.baseY(), metrics.height());
  EXPECT_GT(units.baseX(), 0);
  EXPECT_GT(units.baseY(), 0);
}

TEST(DialogUnitsTest, PlacesAChildByDialogUnits) {
  QWidget parent;
  QWidget* child = new QWidget(&parent);
  PlaceDialogItem(child, DialogUnits(6, 13), 33, 16, 255, 80);
  EXPECT_EQ(child->geometry(), QRect(50, 26, 383, 130));
  PlaceDialogItem(nullptr, DialogUnits(6, 13), 0, 0, 1, 1);  // no child: nothing happens
}

}  // namespace
}  // namespace plat::ui
