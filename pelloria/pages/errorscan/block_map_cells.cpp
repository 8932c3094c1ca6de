/*
 * Maps sector ranges onto grid cells in proportion, each mark continuing where the last one ended.
 */
#include "pelloria/pages/errorscan/block_map_cells.h"

#include <algorithm>

namespace pelloria {

void BlockMapCells::Layout(int width, int height) {
  cols_ = std::max(0, width / 4 - 1);
  rows_ = std::max(0, height / 4);
  states_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(rows_), kCellUntested);
  laidOut_ = true;
}

void BlockMapCells::Reset() {
  std::fill(states_.begin(), states_.end(), kCellUntested);
}

void BlockMapCells::SetRange(int64_t total, int64_t next) {
  total_ = total;
  next_ = next;
}

void BlockMapCells::MarkRange(int64_t last, CellState result, std::vector<int>* changed) {
  int n = cells();
  if (total_ > 0 && n > 0) {
    // With 1000 sectors on 100 cells, sectors 0 to 127 mark cells 0 to 12; the next mark starts at
    // 128, again cell 12, which takes the later result unless it shows an error.
    int64_t first = next_ * n / total_;
    int64_t end = std::min<int64_t>(last * n / total_, n - 1);
    for (int64_t c = std::max<int64_t>(first, 0); c <= end; ++c) {
      int32_t& s = states_[static_cast<size_t>(c)];
      if (s == kCellError) continue;
      s = result;
      if (changed) changed->push_back(static_cast<int>(c));
    }
  }
  next_ = last + 1;
}

int BlockMapCells::Count(CellState s) const {
  return static_cast<int>(std::count(states_.begin(), states_.end(), s));
}

}  // namespace pelloria
