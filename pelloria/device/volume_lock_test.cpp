/*
 * Checks the volume lock on a fake card by counting its lock, dismount and unlock calls, for one
 * clean pass and for a volume that stays busy.
 */
#include "pelloria/device/volume_lock.h"

#include <gtest/gtest.h>

#include "pelloria/device/card_device.h"
#include "pelloria/device/fake_card_for_test.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

TEST(VolumeLock, LocksDismountsAndUnlocks) {
  testing::ScopedFakeCards fake;
  auto card = fake.Add('E', 64);
  plat::HANDLE h = OpenCardVolume('E' - 'A');
  {
    // The inner scope ends the lock before the unlock is checked and while the handle is still
    // open.
    ScopedVolumeLock lock(h);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(card->locked);
    EXPECT_EQ(card->dismountCalls, 1);
  }
  EXPECT_FALSE(card->locked);
  EXPECT_EQ(card->unlockCalls, 1);
  plat::CloseHandle(h);
}

TEST(VolumeLock, ABusyVolumeIsTriedTenTimesHalfASecondApart) {
  // Lets the waits pass on a fake clock, so the test can measure them.
  plat::ScopedFakeClock clock;
  testing::ScopedFakeCards fake;
  auto card = fake.Add('E', 64);
  card->lockError = plat::kErrorAccessDenied;
  plat::HANDLE h = OpenCardVolume('E' - 'A');
  uint64_t start = clock->TickMs();
  EXPECT_EQ(LockAndDismountVolume(h), plat::kErrorAccessDenied);
  EXPECT_EQ(card->lockCalls, 10);
  // Ten tries have nine waits between them, 4500 ms in all.
  EXPECT_EQ(clock->TickMs() - start, 9u * 500);
  EXPECT_EQ(card->dismountCalls, 0);
  plat::CloseHandle(h);
  // An invalid handle makes the scoped lock report failure, and its destructor then skips the
  // unlock.
  ScopedVolumeLock none(plat::kInvalidHandleValue);
  EXPECT_FALSE(none.ok());
}

}  // namespace
}  // namespace pelloria
