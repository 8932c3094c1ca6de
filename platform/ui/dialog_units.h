// Dialog-unit geometry. Dialog layouts are given in dialog units: a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height. These helpers turn them into
// pixels the way the Windows dialog manager does, so a layout keeps its
// proportions whatever font the dialog ends up with.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace plat::ui {

// a * b / c rounded half away from zero, as the Windows MulDiv; 0 for c == 0.
int MulDiv(int a, int b, int c);

// The font of a dialog template given as face name and point size: its
// character height is the point size at 96 pixels per inch, as the dialog
// manager creates it.
QFont DialogFont(const QString& family, int pointSize);

class DialogUnits {
 public:
  // Base units given directly (average character width, character height).
  DialogUnits(int baseX, int baseY);
  // Base units of `font`: the width of the 52 Latin letters, averaged and
  // rounded as (width / 26 + 1) / 2, and the font's height.
  explicit DialogUnits(const QFont& font);

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

  int X(int dluX) const { return MulDiv(dluX, baseX_, 4); }
  int Y(int dluY) const { return MulDiv(dluY, baseY_, 8); }
  QSize Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }
  // As MapDialogRect: each edge converted on its own, so the width is the
  // distance between the converted edges.
  QRect MapDialogRect(int left, int top, int right, int bottom) const;
  // The pixel rectangle of a control placed at (x, y) with size (cx, cy), as
  // the dialog manager creates it: origin and size converted separately.
  QRect Item(int x, int y, int cx, int cy) const;

 private:
  int baseX_;
  int baseY_;
};

// Places `child` at the dialog-unit rectangle (x, y, cx, cy) of its parent.
void PlaceDialogItem(QWidget* child, const DialogUnits& units, int x, int y, int cx, int cy);

}  // namespace plat::ui
