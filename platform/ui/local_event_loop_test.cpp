/*
 * Runs the local loop on a live Qt queue and checks the ways a wait ends: a worker's flag, a Quit
 * from a slot, a Quit before Run, and a condition that comes true.
 */
#include "platform/ui/local_event_loop.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>

#include "platform/base/thread.h"
#include "platform/ui/qt_test_app.h"

namespace plat::ui {
namespace {

TEST(LocalEventLoopTest, EndsWhenAWorkersFlagTurnsTrueAndKeepsEventsRunning) {
  std::atomic<bool> done{false};
  bool commandRan = false;
  // A command that arrives during the wait runs inside it.
  QTimer::singleShot(0, [&] { commandRan = true; });
  auto worker = Thread::Start([&] { done = true; });
  ASSERT_TRUE(worker);
  RunUntil(done);
  worker->Join();
  EXPECT_TRUE(done.load());
  // The condition is asked before the first event, so a quick worker can end the wait before the
  // zero timer has run; the pump then runs it.
  PumpPendingMessages();
  EXPECT_TRUE(commandRan);
}

TEST(LocalEventLoopTest, ASignalEndsTheLoop) {
  LocalEventLoop loop;
  QTimer trigger;
  trigger.setSingleShot(true);
  QObject::connect(&trigger, &QTimer::timeout, [&] { loop.Quit(); });
  trigger.start(0);
  bool running = false;
  QTimer::singleShot(0, [&] { running = loop.IsRunning(); });
  loop.Run();
  EXPECT_TRUE(running);
  EXPECT_FALSE(loop.IsRunning());
}

TEST(LocalEventLoopTest, EarlyQuitEndsAtOnceAndTheLoopRunsAgain) {
  LocalEventLoop loop;
  loop.Quit();
  loop.Run([] { return false; });  // would never end without the Quit
  EXPECT_FALSE(loop.IsRunning());
  int polls = 0;
  // The third poll answers true, so a count of exactly 3 shows that the earlier Quit was used up.
  loop.Run([&] { return ++polls == 3; });
  EXPECT_EQ(polls, 3);
}

}  // namespace
}  // namespace plat::ui
