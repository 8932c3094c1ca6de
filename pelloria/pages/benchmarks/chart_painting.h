// What the two benchmark charts paint alike: the plot's blue gradient inside
// a black frame, and the dotted grid lines (even lines lighter than odd).
#pragma once

#include <QPen>

#include "pelloria/pages/benchmarks/chart_geometry.h"

class QPainter;

namespace pelloria {

void DrawPlotBackground(QPainter& p, const PlotRect& plot);
QPen GridLinePen(int line);

}  // namespace pelloria
