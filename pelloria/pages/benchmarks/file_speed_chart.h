// The file benchmark's bar chart: one band per file size of 1 to 5 MB, a
// yellow write bar above a green read bar, on a speed scale that starts at
// 1000 KB/s and grows (never shrinks) to hold the fastest bar.
#pragma once

#include <QFrame>

#include "pelloria/pages/benchmarks/chart_geometry.h"
#include "pelloria/pages/frame/tool_context.h"

class CFileSpeedChart : public QFrame {
  Q_OBJECT

 public:
  enum Curve : int { kReadBar = 1, kWriteBar = 2 };

  explicit CFileSpeedChart(QWidget* parent = nullptr);
  void SetContext(pelloria::ToolContext* context) { m_pContext = context; }

  // Draws the stored bars from now on; drawn again.
  void Reset();
  // Shows the bar of size index `index` (0..4); a speed beyond the scale
  // grows it and marks the chart for a whole redraw (the task's chartDrawn).
  void AddBar(int index, int curve);

  int32_t scaleMax() const { return m_nScaleMax; }
  pelloria::PlotRect plot();
  // The bar of an index as drawn now; empty when it has no speed.
  QRect barRect(int index, int curve);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  int32_t Speed(int index, int curve) const;
  void DrawBar(QPainter& p, const QRect& r, QColor dark, QColor light);

  pelloria::ToolContext* m_pContext = nullptr;
  bool m_bReplay = false;
  int32_t m_nScaleMax = 1000;
  pelloria::PlotRect m_rcPlot;
  QFont m_font;
};
