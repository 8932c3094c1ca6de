/*
 * Paints a label in its pair's normal colours, read again at each paint, filling the background
 * before QLabel draws the text over it.
 */
#include "trellon/station/ui/color_static.h"

#include <QPainter>

#include "trellon/station/ui/qt_colors.h"

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {}

void CColorStatic::paintEvent(QPaintEvent* event) {
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, trellon::ToQColor(NormalText()));
  pal.setColor(QPalette::Window, trellon::ToQColor(NormalBrush()));
  setPalette(pal);
  QPainter(this).fillRect(rect(), trellon::ToQColor(NormalBrush()));
  QLabel::paintEvent(event);
}
