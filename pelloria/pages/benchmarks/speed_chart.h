// The low-level benchmark's speed chart: a plot of 200 segments against
// speed in multiples of 150 KB/s, with a green read curve and a yellow write
// curve. The grid is drawn once into an image (again when the size or the
// scale changes); the curves hold the speeds added since the last reset and
// are placed on the grid as it is when they are drawn.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <vector>

#include "pelloria/pages/benchmarks/chart_geometry.h"
#include "pelloria/pages/frame/tool_context.h"

class CSpeedChart : public QFrame {
  Q_OBJECT

 public:
  enum Curve : int { kReadCurve = 1, kWriteCurve = 2 };

  explicit CSpeedChart(QWidget* parent = nullptr);
  void SetContext(pelloria::ToolContext* context) { m_pContext = context; }

  // Empty curves; drawn again.
  void Reset();
  // Segment `x` at `kbps` on curve 1 (read) or 2 (write).
  void AddPoint(int x, int32_t kbps, int curve);

  // The curve's points on the plot and scale of now.
  std::vector<pelloria::ChartPoint> points(int curve);
  pelloria::PlotRect plot();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  void DrawBackground();
  uint32_t MaximumSpeed() const;

  pelloria::ToolContext* m_pContext = nullptr;
  bool m_bReplay = false;
  QPixmap m_background;
  uint32_t m_backgroundScale = 0;
  pelloria::PlotRect m_rcPlot;
  QFont m_font;
  struct Sample {
    int x;
    int32_t kbps;
  };
  std::vector<Sample> m_curves[2];
};
