/*
 * Defines the shared wait flags; both lookup flags start at 0.
 */
#include "trellon/station/run/wait_flags.h"

namespace trellon {

uint8_t gbDelayDone = 1;
uint8_t gbIgnoreArrival = 1;
uint8_t gbWaitFlag = 0;
std::atomic<uint8_t> gbLookupRunning{0};
std::atomic<uint8_t> gbLookupOk{0};

}  // namespace trellon
