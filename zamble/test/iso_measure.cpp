#include "zamble/test/iso_measure.h"

#include <cmath>

namespace zamble {

uint64_t IsoTransferSize(uint32_t maxPacketSize, uint32_t framesPerTransfer) {
  uint64_t microframe = maxPacketSize & 0x7FFu;
  uint64_t perMicroframe = ((maxPacketSize >> 11) & 3u) + 1;
  return microframe * perMicroframe * 8 * framesPerTransfer;
}

int IsoHistogramValue(uint32_t framesPerTransfer, int64_t elapsedMs) {
  // A transfer quicker than 450 ms lands at the bottom of the chart, as the
  // unsigned difference of the original form (a huge divisor) put it there.
  double d = static_cast<double>(elapsedMs - 450);
  if (d == 0) d = 0.0001;
  double scaled = std::trunc((static_cast<double>(framesPerTransfer) - 1) / d * 100) * 3;
  if (!(scaled >= 1)) return 1;  // negative, zero, or not a number
  if (scaled > 100) return 100;
  return static_cast<int>(scaled);
}

}  // namespace zamble
