/*
 * Routes time queries and sleeps through one replaceable clock. The free functions ask clock() on
 * each call, which returns the installed clock or, when none is set, a shared real one. A fake
 * clock keeps its time in atomics that sleeping and advancing move forward, and ScopedFakeClock
 * installs one and puts the earlier clock back.
 */
#include "platform/base/clock.h"

#include <chrono>
#include <thread>

namespace plat {
namespace {

RealClock& realClock() {
  static RealClock c;
  return c;
}

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

uint64_t RealClock::TickMs() {
  using namespace std::chrono;
  // steady_clock does not jump when the system time is set, so differences between ticks stay
  // valid.
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t RealClock::TickNs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::SleepMs(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t RealClock::UnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

FakeClock::FakeClock(int64_t startUnixMs) : startUnix_(startUnixMs) {}

void FakeClock::SleepMs(uint32_t ms) {
  tick_ += ms;
  slept_ += ms;
  // Let the other threads run, as a real sleep would.
  std::this_thread::yield();
}

void FakeClock::AdvanceNs(uint64_t ns) {
  // Carries whole milliseconds into the tick: 900000 ns held plus 200000 ns added leaves 100000 ns
  // and moves the tick by 1.
  uint64_t total = subNs_.load() + ns;
  subNs_ = total % 1000000u;
  tick_ += total / 1000000u;
}

void FakeClock::AdvanceTo(uint64_t tick) {
  uint64_t cur = tick_.load();
  // A failed exchange reloads cur, so the loop ends once another thread has moved time to the
  // target or past it.
  while (cur < tick && !tick_.compare_exchange_weak(cur, tick)) {
  }
}

Clock& clock() {
  Clock* c = g_clock.load();
  return c ? *c : realClock();
}

void SetClock(Clock* c) {
  g_clock.store(c);
}

// Remembers the installed pointer, which may be null, so nested scopes unwind in order.
ScopedFakeClock::ScopedFakeClock() : previous_(g_clock.load()) {
  SetClock(&clock_);
}
ScopedFakeClock::~ScopedFakeClock() {
  SetClock(previous_);
}

uint32_t GetTickCount() {
  // Keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned subtraction still
  // gives correct shorter intervals.
  return static_cast<uint32_t>(clock().TickMs());
}
uint64_t GetTickCount64() {
  return clock().TickMs();
}
void Sleep(uint32_t ms) {
  clock().SleepMs(ms);
}

LocalTime ToLocalTime(int64_t unixMs) {
  time_t secs = static_cast<time_t>(unixMs / 1000);
  struct tm tmv {};
  localtime_r(&secs, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.dayOfWeek = tmv.tm_wday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.milliseconds = static_cast<int>(unixMs % 1000);
  return t;
}

LocalTime GetLocalTime() {
  return ToLocalTime(clock().UnixMs());
}

}  // namespace plat
