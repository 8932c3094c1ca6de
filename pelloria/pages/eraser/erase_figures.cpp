/*
 * Turns sector counts into display texts: position, percent and errors change with each report,
 * speed and times only at intervals measured from marks that Reset clears before a run.
 */
#include "pelloria/pages/eraser/erase_figures.h"

#include "pelloria/pages/frame/text_helpers.h"
#include "platform/base/format.h"

namespace pelloria {

void EraseFigures::Reset(uint64_t nowMs) {
  start_ = nowMs;
  lastElapsed_ = 0;
  lastDone_ = 0;
}

void EraseFigures::Update(uint64_t done, uint64_t base, uint32_t errors, uint64_t nowMs,
                          EraseTexts& t) {
  // A card of one sector has a base of 0: its only report is at 0 done.
  if (base == 0) base = 1;
  t.position = plat::Format("%llu MB", static_cast<unsigned long long>(done / 2048));
  t.sector = plat::Format("sector %llu", static_cast<unsigned long long>(done + 126));
  t.percent = static_cast<int>(done * 100 / base);
  t.percentText = plat::Format("%d %%", t.percent);
  uint64_t sinceStart = nowMs >= start_ ? nowMs - start_ : 0;
  uint64_t c = sinceStart >= lastElapsed_ ? sinceStart - lastElapsed_ : 0;
  // The first report passes because the mark is still 0; later ones need 1000 ms since the last
  // renewal, so the speed covers that whole interval.
  if (c >= 1000 || lastElapsed_ == 0) {
    t.speed = SpeedText(done >= lastDone_ ? done - lastDone_ : 0, c);
    lastDone_ = done;
    lastElapsed_ = sinceStart;
    t.elapsed = MinutesSecondsText(lastElapsed_);
    t.remaining = RemainingText(lastElapsed_, done * 1000 / base);
  }
  t.errors = plat::Format("%u", errors);
}

}  // namespace pelloria
