// The figures of a running full erase.
#pragma once

#include <cstdint>
#include <string>

namespace pelloria {

struct EraseTexts {
  std::string position, sector, percentText, elapsed, remaining, speed, errors;
  int percent = 0;
};

class EraseFigures {
 public:
  void Reset(uint64_t nowMs);
  // A running report: `done` sectors of a range whose percent base is
  // `base` (sectorCount - 1 for a full erase), `errors` failed chunks.
  void Update(uint64_t done, uint64_t base, uint32_t errors, uint64_t nowMs, EraseTexts& texts);

 private:
  uint64_t start_ = 0;
  uint64_t lastElapsed_ = 0;
  uint64_t lastDone_ = 0;
};

}  // namespace pelloria
