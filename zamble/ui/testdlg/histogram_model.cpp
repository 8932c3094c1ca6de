#include "zamble/ui/testdlg/histogram_model.h"

#include <algorithm>

namespace zamble {

bool HistogramModel::SetRange(uint32_t lower, uint32_t upper) {
  if (lower == 0 || upper == 0 || lower >= upper) return false;
  range_ = upper - lower + 1;
  offset_ = lower - 1;
  lowest_ = 1;
  return true;
}

void HistogramModel::SetValue(uint32_t value) {
  values_.push_back(value - offset_);
}

uint32_t HistogramModel::TakeAverage() {
  if (values_.empty()) return 0;
  // Summed wide so that many large values cannot wrap.
  uint64_t sum = 0;
  for (uint32_t v : values_) sum += v;
  uint64_t count = values_.size();
  values_.clear();
  return static_cast<uint32_t>(sum / count);
}

std::vector<HistogramLine> HistogramModel::HorizontalGrid(const HistogramRect& client,
                                                          int fromX) const {
  std::vector<HistogramLine> lines;
  for (int y = client.top - 1; y < client.bottom; y += kGridPeriod) {
    lines.push_back({fromX, y, client.right, y});
  }
  return lines;
}

std::vector<HistogramLine> HistogramModel::StartPicture(const HistogramRect& client) {
  std::vector<HistogramLine> lines;
  for (int x = client.left - 1; x < client.right; x += kGridPeriod) {
    lines.push_back({x, client.top, x, client.bottom});
  }
  std::vector<HistogramLine> across = HorizontalGrid(client, client.left);
  lines.insert(lines.end(), across.begin(), across.end());
  currentY_ = client.bottom + 1;
  previousY_ = client.bottom + 1;
  gridPhase_ = kStartGridPhase;
  return lines;
}

HistogramModel::Step HistogramModel::NextStep(const HistogramRect& client) {
  Step step;
  gridPhase_ -= kScrollStep;
  if (gridPhase_ < 0) gridPhase_ += kGridPeriod;
  // The grid line nearest the right edge that keeps the period of the
  // scrolled lines.
  int x = client.right - ((client.right - gridPhase_) % kGridPeriod) - 1;
  step.gridVertical = {x, client.top, x, client.bottom};
  step.gridHorizontal = HorizontalGrid(client, client.right - 6);

  step.average = TakeAverage();
  if (step.average != 0) {
    // Scaled to the height, every value lies inside the picture: rows top
    // to bottom - 1, the lowest value on the last row, whatever the height.
    const uint64_t bottom = static_cast<uint64_t>(std::max(client.bottom, 0));
    const uint64_t value = std::min<uint64_t>(step.average, range_);
    const int y = static_cast<int>(bottom - value * bottom / range_);
    currentY_ = std::clamp(y, client.top, std::max(client.top, client.bottom - 1));
    if (previousY_ == client.bottom + 1) previousY_ = currentY_;
  }
  step.plot = {client.right - 14, previousY_, client.right - 11, currentY_};
  previousY_ = currentY_;
  return step;
}

}  // namespace zamble
