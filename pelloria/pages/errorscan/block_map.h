// The block map of an error-scan phase: a grid of 4-pixel cells, grey while
// untested, green good, red failed, blue read back different. The map is
// kept in an image, so a repaint only copies it.
#pragma once

#include <QImage>
#include <QWidget>

#include "pelloria/pages/errorscan/block_map_cells.h"

class CBlockMap : public QWidget {
  Q_OBJECT

 public:
  explicit CBlockMap(QWidget* parent = nullptr);

  // Every cell untested; the map stands for `total` sectors from now on.
  void Reset();
  void SetRange(int64_t total) {
    EnsureLaidOut();
    m_cells.SetRange(total);
  }
  void MarkRange(int64_t last, pelloria::CellState result);

  const pelloria::BlockMapCells& cells() const { return m_cells; }
  static QColor CellColour(pelloria::CellState state);
  // The colour the map shows for a cell.
  QColor PixelOfCell(int cell) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void EnsureLaidOut();
  void DrawGrid();
  void DrawCell(int cell);

  pelloria::BlockMapCells m_cells;
  QImage m_image;
};
