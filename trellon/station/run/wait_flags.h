// The flags the station's waits end on. The main dialog's one-shot timers
// and its device-arrival hook set and clear them; the waits dispatch
// messages until their flag changes. UI thread only, except the two name
// lookup flags, which the start-up's retry thread writes while the UI thread
// only waits for gbLookupRunning to drop.
#pragma once

#include <atomic>
#include <cstdint>

namespace trellon {

extern uint8_t gbDelayDone;      // set when the arrival timer fires; 1 at load
extern uint8_t gbIgnoreArrival;  // while set an arrival restarts no timer; 1 at load
extern uint8_t gbWaitFlag;       // cleared when a wait timer fires; 0 at load
extern std::atomic<uint8_t> gbLookupRunning;
extern std::atomic<uint8_t> gbLookupOk;

}  // namespace trellon
