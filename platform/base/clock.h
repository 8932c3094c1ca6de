// The clock that every delay, retry and timestamp goes through. Programs run
// on the real clock; tests install a FakeClock so sleeps return at once and
// no test waits out a real delay.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace plat {

// Local calendar time, the fields a SYSTEMTIME holds.
struct LocalTime {
  int year = 0;
  int month = 0;      // 1..12
  int day = 0;        // 1..31
  int dayOfWeek = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int milliseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, as GetTickCount gives them.
  virtual uint64_t TickMs() = 0;
  // Nanoseconds on the same monotonic clock, the performance counter of
  // the timings that must resolve less than a millisecond.
  virtual uint64_t TickNs() { return TickMs() * 1000000u; }
  virtual void SleepMs(uint32_t ms) = 0;
  // Seconds since 1970 (UTC) and the milliseconds within that second.
  virtual int64_t UnixMs() = 0;
  // True for a fake clock: timed waits then jump ahead instead of waiting.
  virtual bool IsFake() const { return false; }
  // Real milliseconds a timed wait gives other threads before a fake clock
  // jumps to its deadline.
  virtual uint32_t WaitSliceMs() const { return 0; }
};

class RealClock : public Clock {
 public:
  uint64_t TickMs() override;
  uint64_t TickNs() override;
  void SleepMs(uint32_t ms) override;
  int64_t UnixMs() override;
};

// Time moves only when someone sleeps or a test advances it. Several threads
// may sleep at once; each sleep moves the shared time forward.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t startUnixMs = 1766361600000LL /* 2025-12-22 00:00 UTC */);
  uint64_t TickMs() override { return tick_.load(); }
  uint64_t TickNs() override { return tick_.load() * 1000000u + subNs_.load(); }
  void SleepMs(uint32_t ms) override;
  int64_t UnixMs() override { return startUnix_ + static_cast<int64_t>(tick_.load()); }
  bool IsFake() const override { return true; }
  uint32_t WaitSliceMs() const override { return waitSlice_; }

  void Advance(uint64_t ms) { tick_ += ms; }
  // Moves time forward by `ns`; whole milliseconds reach TickMs too.
  void AdvanceNs(uint64_t ns);
  // Moves time forward to at least `tick`.
  void AdvanceTo(uint64_t tick);
  void SetWaitSliceMs(uint32_t ms) { waitSlice_ = ms; }
  uint64_t TotalSleptMs() const { return slept_.load(); }

 private:
  std::atomic<uint64_t> tick_{1000};
  std::atomic<uint64_t> slept_{0};
  std::atomic<uint64_t> subNs_{0};  // below one millisecond, for TickNs
  int64_t startUnix_;
  uint32_t waitSlice_ = 200;
};

// The process's clock. Never null; the real clock unless a test set one.
Clock& clock();
// Installs `c` (not owned) as the process's clock; nullptr restores the real one.
void SetClock(Clock* c);

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
 public:
  ScopedFakeClock();
  ~ScopedFakeClock();
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
  Clock* previous_;
};

// The Windows-shaped calls.
uint32_t GetTickCount();
uint64_t GetTickCount64();
void Sleep(uint32_t ms);
LocalTime GetLocalTime();
// Local time of a Unix time in milliseconds.
LocalTime ToLocalTime(int64_t unixMs);

}  // namespace plat
