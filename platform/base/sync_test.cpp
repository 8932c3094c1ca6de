/*
 * Checks the state rules of events and semaphores with timeouts of 0, which test once and return
 * at once. The later tests block: on a fake clock, on a signal from another thread and on a
 * thread's end.
 */
#include "platform/base/sync.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/base/clock.h"
#include "platform/base/thread.h"

namespace plat {
namespace {

TEST(Event, ManualStaysSetAutoResetsOnWait) {
  Event manual(true, true);
  // Both events start set; only the second wait on each tells the two kinds apart.
  Event autoReset(false, true);
  EXPECT_EQ(WaitForSingle(manual, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingle(manual, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingle(autoReset, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingle(autoReset, 0), kWaitTimeout);
}

TEST(Semaphore, CountsAndRefusesPastMaximum) {
  // Starting at 1 of 2, one release fills the semaphore and the next is refused; two waits then
  // empty it and the third times out.
  Semaphore s(1, 2);
  int32_t prev = -1;
  EXPECT_TRUE(s.Release(1, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_FALSE(s.Release(1));
  EXPECT_EQ(WaitForSingle(s, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingle(s, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingle(s, 0), kWaitTimeout);
}

TEST(WaitForMultiple, AnyReturnsFirstSignalledIndex) {
  Event a, b, c;
  // c is signalled before b, yet b's index is expected: the position in the list decides, not the
  // order of the signals.
  c.Set();
  b.Set();
  EXPECT_EQ(WaitForMultiple({&a, &b, &c}, false, 0), kWaitObject0 + 1);
}

TEST(WaitForMultiple, AllTakesNothingUntilAllAreSignalled) {
  Event a(false, true), b(false, false);
  EXPECT_EQ(WaitForMultiple({&a, &b}, true, 0), kWaitTimeout);
  EXPECT_TRUE(a.IsSet());  // not consumed by the failed wait
  b.Set();
  EXPECT_EQ(WaitForMultiple({&a, &b}, true, 0), kWaitObject0);
  EXPECT_FALSE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

TEST(WaitForMultiple, TimeoutOnFakeClockDoesNotWaitItOut) {
  ScopedFakeClock fake;
  // Each idle slice costs 1 ms of real time before the clock jumps, so the minute passes almost at
  // once.
  fake->SetWaitSliceMs(1);
  Event never;
  uint32_t before = GetTickCount();
  EXPECT_EQ(WaitForSingle(never, 60000), kWaitTimeout);
  EXPECT_GE(GetTickCount() - before, 60000u);
}

TEST(WaitForMultiple, WakesWhenAnotherThreadSignals) {
  Event go;
  // The event is manual-reset, so its signal is kept even if the thread sets it before the wait
  // begins.
  auto t = Thread::Start([&] { go.Set(); });
  ASSERT_TRUE(t);
  EXPECT_EQ(WaitForSingle(go, kInfinite), kWaitObject0);
  t->Join();
}

TEST(Thread, EndIsWaitableAndStackSizeIsHonoured) {
  std::atomic<bool> ran{false};
  auto t = Thread::Start(
      [&] {
        volatile char big[3 * 1024 * 1024];  // fits only in a stack of 4 MB
        // Writing the first and last bytes makes the stack hold the array's full span.
        big[0] = 1;
        big[sizeof big - 1] = 1;
        ran = true;
      },
      4 * 1024 * 1024);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Wait(kInfinite));
  EXPECT_TRUE(t->IsFinished());
  EXPECT_TRUE(ran);
}

TEST(CriticalSection, IsRecursive) {
  CriticalSection cs;
  ScopedLock a(cs);
  // A lock that is not recursive could not be taken twice by one thread, so getting past this line
  // is the check.
  ScopedLock b(cs);
  SUCCEED();
}

}  // namespace
}  // namespace plat
