#include "platform/ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>
#include <cstdint>

namespace plat::ui {
namespace {

// The letters whose average width is a dialog font's horizontal base unit.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Pixels per inch the dialog fonts are sized for; Qt scales logical pixels
// to the screen on its own.
constexpr int kLogicalDpi = 96;

}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  int64_t product = static_cast<int64_t>(a) * b;
  bool negative = (product < 0) != (c < 0);
  int64_t num = product < 0 ? -product : product;
  int64_t den = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (num + den / 2) / den;
  return static_cast<int>(negative ? -q : q);
}

QFont DialogFont(const QString& family, int pointSize) {
  QFont font(family);
  font.setPixelSize(MulDiv(pointSize, kLogicalDpi, 72));
  return font;
}

DialogUnits::DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

DialogUnits::DialogUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(QString::fromLatin1(kAlphabet));
  baseX_ = (width / 26 + 1) / 2;
  baseY_ = metrics.height();
}

QRect DialogUnits::MapDialogRect(int left, int top, int right, int bottom) const {
  int l = X(left);
  int t = Y(top);
  return QRect(l, t, X(right) - l, Y(bottom) - t);
}

QRect DialogUnits::Item(int x, int y, int cx, int cy) const {
  return QRect(X(x), Y(y), X(cx), Y(cy));
}

void PlaceDialogItem(QWidget* child, const DialogUnits& units, int x, int y, int cx, int cy) {
  if (child) child->setGeometry(units.Item(x, y, cx, cy));
}

}  // namespace plat::ui
