#include "platform/ui/window_timers.h"

#include <gtest/gtest.h>

#include <QObject>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/thread.h"
#include "platform/ui/local_event_loop.h"
#include "platform/ui/qt_test_app.h"

namespace plat::ui {
namespace {

// A window whose timer handler records (id, tick) and, like the station's
// handler, kills each timer when it fires, or once it has fired
// `firesBeforeKill` times in all.
struct TimedWindow {
  QObject window;
  std::vector<unsigned> ids;
  std::vector<uint64_t> ticks;
  size_t firesBeforeKill = 1;
  WindowTimers timers{&window, [this](unsigned id) {
                        ids.push_back(id);
                        ticks.push_back(clock().TickMs());
                        if (ids.size() % firesBeforeKill == 0) timers.KillTimer(id);
                      }};
};

TEST(WindowTimersTest, FakeClockJumpsToTheEarliestDeadline) {
  ScopedFakeClock fake;
  fake->SetWaitSliceMs(1);
  TimedWindow w;
  uint64_t start = fake->TickMs();
  w.timers.SetTimer(1031, 10000);
  w.timers.SetTimer(1026, 1500);
  RunUntil([&] { return w.ids.size() == 2; });
  EXPECT_EQ(w.ids, (std::vector<unsigned>{1026, 1031}));
  EXPECT_EQ(w.ticks[0], start + 1500);
  EXPECT_EQ(w.ticks[1], start + 10000);
  EXPECT_FALSE(w.timers.IsActive(1026));
  EXPECT_FALSE(w.timers.KillTimer(1031));  // already killed by the handler
}

TEST(WindowTimersTest, TimerFollowsTheClockWhenOthersMoveIt) {
  ScopedFakeClock fake;
  fake->SetWaitSliceMs(3600000);  // no jump: only the advance below brings it due
  TimedWindow w;
  w.timers.SetTimer(1030, 2300);
  PumpPendingMessages();
  EXPECT_TRUE(w.ids.empty());
  fake->Advance(2300);
  RunUntil([&] { return !w.ids.empty(); });
  EXPECT_EQ(w.ids, (std::vector<unsigned>{1030}));
}

TEST(WindowTimersTest, PeriodicUntilKilledAndRestartReplaces) {
  ScopedFakeClock fake;
  fake->SetWaitSliceMs(1);
  TimedWindow w;
  w.firesBeforeKill = 3;
  uint64_t start = fake->TickMs();
  w.timers.SetTimer(1, 1000);
  w.timers.SetTimer(1, 5000);  // same id: the new period replaces the old
  RunUntil([&] { return !w.timers.IsActive(1); });
  EXPECT_EQ(w.ticks, (std::vector<uint64_t>{start + 5000, start + 10000, start + 15000}));
  EXPECT_FALSE(w.timers.KillTimer(1));
}

TEST(WindowTimersTest, SetFromAnotherThreadRunsOnTheWindowsThread) {
  ScopedFakeClock fake;
  fake->SetWaitSliceMs(1);
  TimedWindow w;
  auto worker = Thread::Start([&] { w.timers.SetTimer(200, 50); });
  ASSERT_TRUE(worker);
  worker->Join();
  RunUntil([&] { return !w.ids.empty(); });
  EXPECT_EQ(w.ids, (std::vector<unsigned>{200}));
}

TEST(WindowTimersTest, RealClockTimerFiresWithItsId) {
  TimedWindow w;
  w.timers.SetTimer(7, 0);  // raised to the 10 ms minimum
  EXPECT_TRUE(w.timers.IsActive(7));
  RunUntil([&] { return !w.ids.empty(); });
  EXPECT_EQ(w.ids, (std::vector<unsigned>{7}));
}

}  // namespace
}  // namespace plat::ui
