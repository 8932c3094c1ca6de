/*
 * Keeps one process-wide start mark and turns the nanoseconds since it into seconds.
 */
#include "pelloria/device/card_timing.h"

#include <atomic>
#include <cstdint>

#include "platform/base/clock.h"

namespace pelloria {
namespace {
std::atomic<uint64_t> g_start{0};
}  // namespace

void InitTiming() {
  g_start = plat::clock().TickNs();
}

void StartTiming() {
  g_start = plat::clock().TickNs();
}

double ElapsedSeconds() {
  uint64_t now = plat::clock().TickNs();
  uint64_t start = g_start.load();
  // A mark later than this reading gives 0 instead of a wrapped unsigned difference.
  return now >= start ? static_cast<double>(now - start) / 1e9 : 0.0;
}

}  // namespace pelloria
