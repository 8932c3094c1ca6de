/*
 * Turns sector positions and tick counts into the texts of a running copy; Start sets the baseline
 * that Update measures from.
 */
#include "pelloria/pages/backup/image_progress.h"

#include "pelloria/pages/frame/text_helpers.h"
#include "platform/base/format.h"

namespace pelloria {

void ImageProgress::Start(uint64_t nowMs) {
  startTick_ = nowMs;
  lastElapsed_ = 0;
  lastPosition_ = 0;
}

void ImageProgress::Update(uint64_t p, uint64_t total, uint64_t nowMs, ImageProgressTexts& t) {
  // Avoids a division by zero below.
  if (total == 0) total = 1;
  // Counts 2048 sectors to the MB: sector 4096 shows as 2 MB.
  t.position = plat::Format("%llu MB", static_cast<unsigned long long>(p / 2048));
  t.sector = plat::Format("sector %llu", static_cast<unsigned long long>(p + 126));
  t.percent = static_cast<int>(p * 100 / total);
  t.percentText = plat::Format("%d %%", t.percent);
  uint64_t sinceStart = nowMs >= startTick_ ? nowMs - startTick_ : 0;
  uint64_t e = sinceStart >= lastElapsed_ ? sinceStart - lastElapsed_ : 0;
  // The first report passes at once, as lastElapsed_ is still 0.
  if (e < 1000 && lastElapsed_ != 0) return;
  t.speed = SpeedText(p >= lastPosition_ ? p - lastPosition_ : 0, e);
  // Moved only on a refresh, so the next speed covers the whole interval since this one.
  lastPosition_ = p;
  lastElapsed_ = sinceStart;
  t.elapsed = MinutesSecondsText(sinceStart);
  t.remaining = RemainingText(sinceStart, p * 1000 / total);
}

}  // namespace pelloria
