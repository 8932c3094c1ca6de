/*
 * Paints the speeds held in the card's record as horizontal bars, reading them again at each
 * paint, so the widget itself keeps only the scale and the layout. AddBar takes no speed: the
 * record must already hold it, and the call just grows the scale or invalidates one bar. Bars
 * appear only after Reset has set m_bReplay; until then a paint shows the grid, labels and legend.
 */
#include "pelloria/pages/benchmarks/file_speed_chart.h"

#include <QPainter>

#include "pelloria/pages/benchmarks/chart_painting.h"
#include "pelloria/pages/frame/page_common.h"

using namespace pelloria;

namespace {
const QColor kWriteDark(128, 128, 0), kWriteLight(255, 255, 0);
const QColor kReadDark(0, 128, 0), kReadLight(0, 255, 0);
}  // namespace

CFileSpeedChart::CFileSpeedChart(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  m_font = QFont(QStringLiteral("Arial"));
  m_font.setPointSize(8);
  m_font.setStyleHint(QFont::SansSerif);
}

void CFileSpeedChart::Layout() {
  // The margins follow the font, so the layout is worked out again before each use of m_rcPlot.
  QFontMetrics fm(m_font);
  m_rcPlot =
      FilePlotRect(width(), height(), fm.horizontalAdvance(QStringLiteral(" 10 MB ")), fm.height());
}

PlotRect CFileSpeedChart::plot() {
  Layout();
  return m_rcPlot;
}

// Gives -1 without a context or device or for an index outside the record; callers take anything
// up to 0 as "no bar".
int32_t CFileSpeedChart::Speed(int index, int curve) const {
  if (!m_pContext || !m_pContext->device || index < 0 || index >= kFileBenchEntries) return -1;
  const FileBenchResults& f = m_pContext->device->fileBench;
  return curve == kWriteBar ? f.fileWriteSpeeds[index] : f.fileReadSpeeds[index];
}

void CFileSpeedChart::Reset() {
  m_bReplay = true;
  update();
}

void CFileSpeedChart::AddBar(int index, int curve) {
  int32_t v = Speed(index, curve);
  if (v <= 0) return;
  // A grown scale moves every bar, so repainting one rectangle would not do: 2350 on a scale of
  // 1000 makes it 3000. The task's flag is set instead, and no update is requested here.
  if (RaiseFileScale(v, &m_nScaleMax)) {
    if (m_pContext && m_pContext->task) m_pContext->task->chartDrawn = true;
    return;
  }
  update(barRect(index, curve));
}

QRect CFileSpeedChart::barRect(int index, int curve) {
  Layout();
  int32_t v = Speed(index, curve);
  // Speed checks the index against the record; this checks it against the five bands painted.
  if (v <= 0 || index < 0 || index > 4) return {};
  int y = FileBandCentre(m_rcPlot, index);
  // The two bars meet at the band's centre, 14 rows each: with y = 100 the write bar covers rows
  // 86 to 99 and the read bar 100 to 113.
  int top = curve == kWriteBar ? y - 14 : y;
  int right = FileBarRight(m_rcPlot, v, m_nScaleMax);
  // QRect includes both corner points, hence right - 1. A bar that rounds to no length gets width
  // 0 and counts as empty.
  return QRect(QPoint(m_rcPlot.left, top), QPoint(right - 1, top + 13));
}

void CFileSpeedChart::DrawBar(QPainter& p, const QRect& r, QColor dark, QColor light) {
  FillGradient(p, r, dark, light, 1);
  p.setPen(light);
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.drawLine(r.topLeft(), r.topRight());
  // The dark edges come last and so own the two corners they share with the light ones.
  p.setPen(dark);
  p.drawLine(r.topRight(), r.bottomRight());
  p.drawLine(r.bottomLeft(), r.bottomRight());
}

void CFileSpeedChart::paintEvent(QPaintEvent* event) {
  Layout();
  QPainter p(this);
  p.setFont(m_font);
  QFontMetrics fm(m_font);
  int h = fm.height();
  const PlotRect& r = m_rcPlot;
  DrawPlotBackground(p, r);
  p.setPen(Qt::black);
  for (int i = 0; i < 5; ++i) {
    p.drawText(QRect(0, r.top + r.height() * i / 5, r.left - 4, r.height() / 5),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 MB").arg(i + 1));
  }
  if (m_bReplay) {
    // Every stored speed fits the scale before anything is drawn.
    for (int i = 0; i < 5; ++i) {
      for (int c : {kWriteBar, kReadBar}) RaiseFileScale(Speed(i, c), &m_nScaleMax);
    }
  }
  // One step is 500 KB/s, so a scale of 3000 has 6 steps. The loop's n > 0 test keeps the division
  // by n from meeting zero.
  int n = FileStepCount(m_nScaleMax);
  for (int i = 0; i <= n && n > 0; ++i) {
    int x = r.left + r.width() * i / n;
    p.setPen(GridLinePen(i));
    p.drawLine(x, r.top, x, r.bottom + (i % 2 == 0 ? 6 : 5));
    if (FileStepLabelled(i, n)) {
      QString label = QString::number(500 * i);
      int w = fm.horizontalAdvance(label);
      p.setPen(Qt::black);
      p.drawText(QRect(x - w, r.bottom + 5, 2 * w, h), Qt::AlignHCenter | Qt::AlignTop, label);
    }
  }
  p.setPen(Qt::black);
  p.drawText(r.left, r.top - h - 2 + fm.ascent(), QStringLiteral("File Size"));
  DrawBar(p, QRect(QPoint(r.left, r.bottom + h + 8), QPoint(r.left + 7, r.bottom + h + 16)),
          kWriteDark, kWriteLight);
  p.setPen(Qt::black);
  p.drawText(r.left + 13, r.bottom + h + 6 + fm.ascent(), QStringLiteral("write speed KB/s"));
  DrawBar(p, QRect(QPoint(r.left, r.bottom + h + 21), QPoint(r.left + 7, r.bottom + h + 29)),
          kReadDark, kReadLight);
  p.setPen(Qt::black);
  p.drawText(r.left + 13, r.bottom + h + 19 + fm.ascent(), QStringLiteral("read speed KB/s"));
  if (m_bReplay) {
    QFont bold = m_font;
    bold.setBold(true);
    for (int i = 0; i < 5; ++i) {
      for (int c : {kWriteBar, kReadBar}) {
        QRect bar = barRect(i, c);
        if (bar.isEmpty()) continue;
        DrawBar(p, bar, c == kWriteBar ? kWriteDark : kReadDark,
                c == kWriteBar ? kWriteLight : kReadLight);
        p.setFont(bold);
        QString text = QStringLiteral("%1 KB/s").arg(Speed(i, c));
        // White text ending 5 pixels before the bar's end, on a black
        // shadow one pixel right of and below it.
        QRect place(bar.left(), bar.top(), bar.width() - 5, bar.height());
        p.setPen(Qt::black);
        p.drawText(place.translated(1, 1), Qt::AlignRight | Qt::AlignVCenter, text);
        p.setPen(Qt::white);
        p.drawText(place, Qt::AlignRight | Qt::AlignVCenter, text);
        p.setFont(m_font);
      }
    }
  }
  // The painter must end first, because QFrame's paintEvent opens its own on this widget; the
  // frame then lies over the chart.
  p.end();
  QFrame::paintEvent(event);
}
