/*
 * Collects progress under one mutex until it is taken. Marks pile up in order, while figures are
 * overwritten by newer ones. Only the first post after a take returns true, so one request covers
 * all later posts.
 */
#include "pelloria/pages/errorscan/scan_progress_mailbox.h"

#include <utility>

namespace pelloria {

// Call with m_ held.
bool ScanProgressMailbox::markPosted() {
  bool ask = !asked_;
  asked_ = true;
  return ask;
}

bool ScanProgressMailbox::PostMark(int map, uint32_t lastSector, CellState result) {
  std::lock_guard<std::mutex> lock(m_);
  waiting_.marks.push_back({map, lastSector, result});
  return markPosted();
}

bool ScanProgressMailbox::PostFigures(int phase, uint32_t sector, uint32_t failed) {
  std::lock_guard<std::mutex> lock(m_);
  Figures& f = waiting_.phases[phase == 0 ? 0 : 1];
  f.waiting = true;
  f.sector = sector;
  f.failed = failed;
  return markPosted();
}

ScanProgressMailbox::Contents ScanProgressMailbox::Take() {
  std::lock_guard<std::mutex> lock(m_);
  Contents out = std::move(waiting_);
  // A move need not empty the source and leaves the figures' waiting flags set, so the contents
  // are reset explicitly.
  waiting_ = Contents{};
  // Cleared under the same lock as the take, so the next post asks again.
  asked_ = false;
  return out;
}

}  // namespace pelloria
