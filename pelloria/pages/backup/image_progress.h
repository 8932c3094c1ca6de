// The figures of a running backup or restore: position, sector, percent on
// every report; speed, elapsed and remaining time at most once a second.
#pragma once

#include <cstdint>
#include <string>

namespace pelloria {

struct ImageProgressTexts {
  std::string position, sector, percentText, speed, elapsed, remaining;
  int percent = 0;
};

class ImageProgress {
 public:
  // The task's Starting report.
  void Start(uint64_t nowMs);
  // A Running report at sector `p` of `total`.
  void Update(uint64_t p, uint64_t total, uint64_t nowMs, ImageProgressTexts& texts);

 private:
  uint64_t startTick_ = 0;
  uint64_t lastElapsed_ = 0;
  uint64_t lastPosition_ = 0;
};

}  // namespace pelloria
