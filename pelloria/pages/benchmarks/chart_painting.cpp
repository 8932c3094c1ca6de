/*
 * Fills the plot, frames it one pixel outside its edges and picks a grid pen by the parity of the
 * line number.
 */
#include "pelloria/pages/benchmarks/chart_painting.h"

#include <QPainter>

#include "pelloria/pages/frame/page_common.h"

namespace pelloria {

void DrawPlotBackground(QPainter& p, const PlotRect& r) {
  FillGradient(p, QRect(r.left, r.top, r.width(), r.height()), QColor(16, 32, 64),
               QColor(32, 96, 128), 1);
  p.setPen(QPen(Qt::black, 2));
  p.drawRect(QRect(QPoint(r.left - 1, r.top - 1), QPoint(r.right + 1, r.bottom + 1)));
}

QPen GridLinePen(int line) {
  static const QColor kEvenLine(112, 112, 112);
  static const QColor kOddLine(64, 64, 64);
  return QPen(line % 2 == 0 ? kEvenLine : kOddLine, 1, Qt::DotLine);
}

}  // namespace pelloria
