// The cells of a block map: the grid of 4-pixel cells that stands for the
// card's sectors, and the state each cell shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelloria {

enum CellState : int32_t { kCellUntested = 0, kCellGood = 1, kCellError = 2, kCellVerifyError = 3 };

class BlockMapCells {
 public:
  // Lays the grid out for a client area of `width` x `height` pixels:
  // width / 4 - 1 columns and height / 4 rows, every cell untested.
  void Layout(int width, int height);
  bool IsLaidOut() const { return laidOut_; }
  // Every cell untested again.
  void Reset();
  // The map stands for `total` sectors, marked from `next` on.
  void SetRange(int64_t total, int64_t next = 0);

  // Marks the cells of the sectors from the first unmarked one to `last`
  // with `result`; an error cell keeps its state until the next Reset. The
  // indexes of the cells that changed go to `changed` when given.
  void MarkRange(int64_t last, CellState result, std::vector<int>* changed = nullptr);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int cells() const { return cols_ * rows_; }
  int usedWidth() const { return cols_ * 4 + 1; }
  int usedHeight() const { return rows_ * 4 + 1; }
  int64_t total() const { return total_; }
  int64_t next() const { return next_; }
  CellState state(int cell) const {
    return static_cast<CellState>(states_[static_cast<size_t>(cell)]);
  }
  int Count(CellState s) const;

 private:
  bool laidOut_ = false;
  int cols_ = 0;
  int rows_ = 0;
  int64_t total_ = 0;
  int64_t next_ = 0;
  std::vector<int32_t> states_;
};

}  // namespace pelloria
