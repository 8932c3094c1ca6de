// Events, semaphores, critical sections and waits on several objects, with
// the semantics of their Windows counterparts. Every timed wait measures its
// timeout on the process's clock, so tests on a fake clock do not wait.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

#include "platform/base/win_types.h"

namespace plat {

// Something a thread can wait for. All waitables share one lock, so a wait
// on several of them sees a consistent state.
class Waitable {
 public:
  virtual ~Waitable() = default;

 protected:
  friend uint32_t WaitForMultiple(std::span<Waitable* const>, bool, uint32_t);
  // Both called with the shared lock held.
  virtual bool IsSignaledLocked() const = 0;
  // Takes the signal (resets an auto-reset event, counts down a semaphore).
  virtual void AcquireLocked() {}
  // Wakes every waiter; call after a change of state, lock not held.
  static void NotifyAll();
  static std::mutex& Lock();
};

class Event : public Waitable {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false);
  void Set();
  void Reset();
  bool IsSet() const;

 protected:
  bool IsSignaledLocked() const override { return set_; }
  void AcquireLocked() override;

 private:
  bool manual_;
  bool set_;
};

class Semaphore : public Waitable {
 public:
  Semaphore(int32_t initial, int32_t maximum);
  // Adds `count`; false (and no change) when that would pass the maximum.
  bool Release(int32_t count = 1, int32_t* previous = nullptr);
  int32_t Count() const;

 protected:
  bool IsSignaledLocked() const override { return count_ > 0; }
  void AcquireLocked() override { --count_; }

 private:
  int32_t count_;
  int32_t max_;
};

// kWaitObject0 + index of the signalled object (the first when waitAll is
// false), or kWaitTimeout. A timeout of kInfinite waits for ever.
uint32_t WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs);
uint32_t WaitForSingle(Waitable& object, uint32_t timeoutMs);
inline uint32_t WaitForMultiple(std::initializer_list<Waitable*> objects, bool waitAll,
                                uint32_t timeoutMs) {
  return WaitForMultiple(std::span<Waitable* const>(objects.begin(), objects.size()), waitAll,
                         timeoutMs);
}

// A recursive lock, as a CRITICAL_SECTION is.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace plat
