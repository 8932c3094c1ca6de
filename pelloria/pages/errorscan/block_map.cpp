/*
 * Paints the block map of a scan phase. The cell states live in m_cells and their picture in
 * m_image: a mark changes the states, redraws the changed cells in the image and asks for a
 * repaint, which copies the image. The grid is laid out once, on first use, from the widget's size
 * at that moment.
 */
#include "pelloria/pages/errorscan/block_map.h"

#include <QPainter>

using pelloria::CellState;

CBlockMap::CBlockMap(QWidget* parent) : QWidget(parent) {}

QColor CBlockMap::CellColour(CellState state) {
  switch (state) {
    case pelloria::kCellGood:
      return QColor(0, 255, 0);
    case pelloria::kCellError:
      return QColor(255, 0, 0);
    case pelloria::kCellVerifyError:
      return QColor(0, 0, 255);
    default:
      return QColor(208, 208, 208);
  }
}

void CBlockMap::EnsureLaidOut() {
  if (m_cells.IsLaidOut()) return;
  m_cells.Layout(width(), height());
  m_image = QImage(m_cells.usedWidth(), m_cells.usedHeight(), QImage::Format_RGB32);
  DrawGrid();
}

void CBlockMap::DrawGrid() {
  m_image.fill(QColor(208, 208, 208));
  QPainter p(&m_image);
  p.setPen(Qt::black);
  // The `<=` adds the closing line at 4 * cols, the last pixel column of an image 4 * cols + 1
  // wide.
  for (int i = 0; i <= m_cells.cols(); ++i) p.drawLine(4 * i, 0, 4 * i, 4 * m_cells.rows());
  for (int j = 0; j <= m_cells.rows(); ++j) p.drawLine(0, 4 * j, 4 * m_cells.cols(), 4 * j);
}

void CBlockMap::Reset() {
  EnsureLaidOut();
  m_cells.Reset();
  DrawGrid();
  update();
}

void CBlockMap::DrawCell(int cell) {
  int col = cell % m_cells.cols();
  int row = cell / m_cells.cols();
  QPainter p(&m_image);
  p.setPen(Qt::black);
  p.setBrush(CellColour(m_cells.state(cell)));
  p.drawRect(4 * col, 4 * row, 4, 4);  // 5 x 5 pixels with its border
}

void CBlockMap::MarkRange(int64_t last, CellState result) {
  EnsureLaidOut();
  std::vector<int> changed;
  m_cells.MarkRange(last, result, &changed);
  for (int c : changed) DrawCell(c);
  if (!changed.empty()) update();
}

QColor CBlockMap::PixelOfCell(int cell) const {
  int col = cell % m_cells.cols();
  int row = cell / m_cells.cols();
  // Offset 2 is the middle of the three pixels between a cell's border lines.
  return m_image.pixelColor(4 * col + 2, 4 * row + 2);
}

void CBlockMap::paintEvent(QPaintEvent*) {
  EnsureLaidOut();
  QPainter p(this);
  p.drawImage(0, 0, m_image);
}
