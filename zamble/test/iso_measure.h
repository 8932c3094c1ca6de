// The sizes and the histogram value of the isochronous tests.
#pragma once

#include <cstdint>

namespace zamble {

// (wMaxPacketSize AND 0x7FF) x (high-bandwidth count + 1) x 8 microframes x
// frames per transfer: the bytes one isochronous transfer moves.
uint64_t IsoTransferSize(uint32_t maxPacketSize, uint32_t framesPerTransfer);

// The histogram value of one transfer that took `elapsedMs`:
// 3 x the whole-number part of (frames - 1) / (elapsed - 450) x 100, within
// 1 to 100; an elapsed time of exactly 450 ms counts as 0.0001, and one
// below 450 ms gives 1.
int IsoHistogramValue(uint32_t framesPerTransfer, int64_t elapsedMs);

}  // namespace zamble
