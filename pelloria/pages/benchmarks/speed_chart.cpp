/*
 * Keeps the samples of a read and a write curve as segment and speed, and turns them into pixels
 * only when painting, so a new size or scale needs no change to the data. The grid and labels are
 * drawn once into a pixmap, which paintEvent lays under the curves. Curves show only after Reset,
 * which also empties them.
 */
#include "pelloria/pages/benchmarks/speed_chart.h"

#include <QPainter>

#include "pelloria/pages/benchmarks/chart_painting.h"
#include "pelloria/pages/frame/page_common.h"

using namespace pelloria;

namespace {
// Indexed like m_curves: 0 is read, 1 is write.
const QColor kCurveColours[2] = {QColor(0, 255, 0), QColor(255, 240, 0)};
}  // namespace

CSpeedChart::CSpeedChart(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  m_font = QFont(QStringLiteral("Arial"));
  m_font.setPointSize(8);
  m_font.setStyleHint(QFont::SansSerif);
}

uint32_t CSpeedChart::MaximumSpeed() const {
  // Without a context or settings the scale falls back to 150.
  return m_pContext && m_pContext->settings ? m_pContext->settings->maximumSpeed : 150;
}

void CSpeedChart::Layout() {
  QFontMetrics fm(m_font);
  m_rcPlot = SpeedPlotRect(width(), height(), fm.horizontalAdvance(QStringLiteral("11999 X")),
                           fm.height());
}

PlotRect CSpeedChart::plot() {
  Layout();
  return m_rcPlot;
}

std::vector<ChartPoint> CSpeedChart::points(int curve) {
  Layout();
  uint32_t scale = MaximumSpeed();
  std::vector<ChartPoint> p;
  for (const Sample& s : m_curves[curve == kWriteCurve ? 1 : 0]) {
    p.push_back(SpeedPointOf(m_rcPlot, s.x, s.kbps, scale));
  }
  return p;
}

void CSpeedChart::Reset() {
  m_bReplay = true;
  m_curves[0].clear();
  m_curves[1].clear();
  update();
}

void CSpeedChart::AddPoint(int x, int32_t kbps, int curve) {
  std::vector<Sample>& c = m_curves[curve == kWriteCurve ? 1 : 0];
  // A curve starts at segment 0; a new pass over it starts it again.
  if (x == 0) c.clear();
  c.push_back({x, kbps});
  update();
}

void CSpeedChart::DrawBackground() {
  Layout();
  m_background = QPixmap(size());
  m_background.fill(Qt::transparent);
  // Remembered so that paintEvent can tell when the pixmap no longer fits the setting.
  m_backgroundScale = MaximumSpeed();
  QPainter p(&m_background);
  p.setFont(m_font);
  QFontMetrics fm(m_font);
  int h = fm.height();
  const PlotRect& r = m_rcPlot;
  DrawPlotBackground(p, r);
  int n = SpeedLineCount(m_backgroundScale);
  for (int i = 0; i < n; ++i) {
    int y = r.bottom - r.height() * i / n;
    p.setPen(GridLinePen(i));
    p.drawLine(r.left - 4, y, r.right, y);
    if (i % 2 == 0) {
      p.setPen(Qt::black);
      p.drawText(QRect(0, y - h / 2, r.left - 4, h), Qt::AlignRight | Qt::AlignVCenter,
                 QStringLiteral("%1 X").arg(10 * i));
    }
  }
  // Steps of 5 % of the card, with a label on every second line.
  for (int i = 0; i <= 20; ++i) {
    int x = r.left + r.width() * i / 20;
    p.setPen(GridLinePen(i));
    p.drawLine(x, r.top, x, r.bottom + (i % 2 == 0 ? 2 : 1));
    if (i % 2 == 0) {
      QString label = QString::number(5 * i) + (i == 20 ? QStringLiteral("%") : QString());
      int w = fm.horizontalAdvance(label);
      p.setPen(Qt::black);
      p.drawText(QRect(x - w, r.bottom + 2, 2 * w, h), Qt::AlignCenter, label);
    }
  }
  p.setPen(Qt::black);
  p.drawText(r.left, r.top - h - 2 + fm.ascent(), QStringLiteral("Speed"));
}

void CSpeedChart::paintEvent(QPaintEvent* event) {
  // A pixmap not yet drawn has size 0 x 0, so the first paint builds it here.
  if (m_background.size() != size() || m_backgroundScale != MaximumSpeed()) DrawBackground();
  QPainter p(this);
  p.drawPixmap(0, 0, m_background);
  if (m_bReplay) {
    for (int c = 0; c < 2; ++c) {
      p.setPen(QPen(kCurveColours[c], 1));
      const std::vector<ChartPoint> pts = points(c == 0 ? kReadCurve : kWriteCurve);
      // Starts at 1 because each line joins a point to the one before; a single sample draws
      // nothing.
      for (size_t i = 1; i < pts.size(); ++i) {
        p.drawLine(pts[i - 1].x, pts[i - 1].y, pts[i].x, pts[i].y);
      }
    }
  }
  // Ended before the base class paints the frame with a painter of its own.
  p.end();
  QFrame::paintEvent(event);
}
