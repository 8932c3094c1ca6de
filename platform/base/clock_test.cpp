/*
 * Checks that fake time moves by exactly what is slept or advanced, that the scoped clock undoes
 * itself, and that Unix times split into the right calendar fields.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(FakeClock, SleepAdvancesAtOnce) {
  ScopedFakeClock fake;
  uint32_t before = GetTickCount();
  Sleep(30000);
  EXPECT_EQ(GetTickCount() - before, 30000u);
  EXPECT_EQ(fake->TotalSleptMs(), 30000u);
}

TEST(FakeClock, AdvanceToNeverGoesBack) {
  FakeClock c;
  c.Advance(500);
  uint64_t now = c.TickMs();
  c.AdvanceTo(now - 100);
  EXPECT_EQ(c.TickMs(), now);
  c.AdvanceTo(now + 100);
  EXPECT_EQ(c.TickMs(), now + 100);
}

TEST(FakeClock, ScopedRestoresPrevious) {
  // Compares addresses, so the very same clock object must be back after the scope.
  Clock* real = &clock();
  {
    ScopedFakeClock fake;
    EXPECT_TRUE(clock().IsFake());
  }
  EXPECT_EQ(&clock(), real);
  EXPECT_FALSE(clock().IsFake());
}

TEST(LocalTime, FieldsFromUnixTime) {
  // Fixes the zone so the expected hour and day hold on any station; tzset makes the C library
  // take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  LocalTime t = ToLocalTime(1766361600123LL);  // 2025-12-22 00:00:00.123 UTC, a Monday
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 22);
  EXPECT_EQ(t.dayOfWeek, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.milliseconds, 123);
}

}  // namespace
}  // namespace plat
