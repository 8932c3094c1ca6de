/*
 * Builds events, semaphores and waits on one process-wide mutex and one condition variable. A
 * change that can end a wait is made under the mutex and then wakes all waiters, each of which
 * looks again at its own objects. A wait tests and takes signals without letting go of the mutex
 * in between, so no other thread can take them first.
 */
#include "platform/base/sync.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/base/clock.h"

namespace plat {
namespace {

std::condition_variable& kernelCv() {
  static std::condition_variable cv;
  return cv;
}

}  // namespace

std::mutex& Waitable::Lock() {
  static std::mutex m;
  return m;
}

void Waitable::NotifyAll() {
  // All waitables share this variable, so waking a single thread could pick one that waits for
  // something else.
  kernelCv().notify_all();
}

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(Lock());
    set_ = true;
  }
  NotifyAll();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(Lock());
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(Lock());
  return set_;
}

void Event::AcquireLocked() {
  if (!manual_) set_ = false;
}

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : count_(std::clamp(initial, 0, std::max(maximum, 0))), max_(maximum) {}

bool Semaphore::Release(int32_t count, int32_t* previous) {
  {
    std::lock_guard<std::mutex> lock(Lock());
    // Subtracting avoids an overflow of count_ + count. With count_ 1 and maximum 2, releasing 1
    // passes (1 > 1 is false); a second release is refused (2 > 1).
    if (count <= 0 || count_ > max_ - count) return false;
    if (previous) *previous = count_;
    count_ += count;
  }
  NotifyAll();
  return true;
}

int32_t Semaphore::Count() const {
  std::lock_guard<std::mutex> lock(Lock());
  return count_;
}

uint32_t WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs) {
  // Without this check, waitAll on an empty list would succeed at once, since all_of is true for
  // no elements.
  if (objects.empty()) return kWaitFailed;
  Clock& clk = clock();
  const uint64_t start = clk.TickMs();
  std::unique_lock<std::mutex> lock(Waitable::Lock());
  for (;;) {
    if (waitAll) {
      // This pass only looks, so an auto-reset event stays set while another object is still
      // unsignalled.
      bool all = std::all_of(objects.begin(), objects.end(),
                             [](Waitable* w) { return w->IsSignaledLocked(); });
      if (all) {
        for (Waitable* w : objects) w->AcquireLocked();
        return kWaitObject0;
      }
    } else {
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignaledLocked()) {
          objects[i]->AcquireLocked();
          return kWaitObject0 + static_cast<uint32_t>(i);
        }
      }
    }
    if (timeoutMs == 0) return kWaitTimeout;
    if (timeoutMs == kInfinite) {
      kernelCv().wait_for(lock, std::chrono::milliseconds(50));
      continue;
    }
    const uint64_t now = clk.TickMs();
    // The sum is 64 bits wide, so a long timeout does not wrap.
    const uint64_t deadline = start + timeoutMs;
    if (now >= deadline) return kWaitTimeout;
    if (clk.IsFake()) {
      // Give the other threads a real moment to signal, then jump ahead.
      auto slice = std::chrono::milliseconds(std::max<uint32_t>(clk.WaitSliceMs(), 1));
      // A wake-up here only restarts the loop; the fake clock moves just when a whole slice passes
      // with nothing signalled.
      if (kernelCv().wait_for(lock, slice) == std::cv_status::timeout) {
        bool any = false;
        for (Waitable* w : objects) any = any || w->IsSignaledLocked();
        if (!any) {
          // The mutex is free while the clock moves, so other threads can still signal. The loop
          // then tests the objects once more before it reports a timeout.
          lock.unlock();
          uint64_t left = deadline - clk.TickMs();
          if (clk.TickMs() < deadline) clk.SleepMs(static_cast<uint32_t>(left));
          lock.lock();
        }
      }
    } else {
      uint64_t left = deadline - now;
      kernelCv().wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(left, 50)));
    }
  }
}

uint32_t WaitForSingle(Waitable& object, uint32_t timeoutMs) {
  Waitable* one[] = {&object};
  return WaitForMultiple(std::span<Waitable* const>(one, 1), false, timeoutMs);
}

}  // namespace plat
