/*
 * Checks the password and partition commands of the secure drive profile. Tests set or clear a
 * password with one command and read the state back with another, where byte 0 tells the state and
 * byte 1 whether it has settled. Settling depends on time, so the tests move a fake clock between
 * the two.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/clock.h"
#include "sim/flashctl/flash_drive_for_test.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

namespace ctl = trellon::controller;

class PasswordTest : public ::testing::Test {
 protected:
  // The place in the block tells the two uses apart: a password to set goes to offset 16, one to
  // clear with goes to offset 0. Exactly four characters are copied.
  plat::dev::ScsiReply Send(const char* password, bool set) {
    std::vector<uint8_t> block(512);
    std::memcpy(block.data() + (set ? 16 : 0), password, 4);
    return drive_->Out({0x0E, 0, 1, ctl::G1[0], ctl::G1[1]}, block);
  }
  std::vector<uint8_t> State() {
    std::vector<uint8_t> reply(8);
    drive_->In({0x0D, 0, 0, 0, 0x08, 0}, reply);
    return reply;
  }
  void Make(FlashFaults faults = {}) {
    drive_ = std::make_unique<FlashDriveForTest>(*FindProfile("qx7150-secure"), faults);
  }

  plat::ScopedFakeClock clock_;
  std::unique_ptr<FlashDriveForTest> drive_;
};

TEST_F(PasswordTest, SetSettlesThenReadsAsFoundAfterAReplug) {
  Make();
  EXPECT_EQ(State()[0], ctl::kSecurityNoPassword);
  ASSERT_EQ(Send("tkrv", true).status, 0);
  std::vector<uint8_t> s = State();
  EXPECT_EQ(s[0], ctl::kSecurityPasswordSet);
  EXPECT_EQ(s[1], ctl::kSecurityUnsettled);
  clock_->Advance(1000);
  EXPECT_EQ(State()[1], 0);
  // A second set while one is in force is refused.
  EXPECT_EQ(Send("abcd", true).status, 2);
  drive_->Replug();
  EXPECT_EQ(State()[0], ctl::kSecurityPasswordFound);
}

TEST_F(PasswordTest, ClearNeedsTheRightPassword) {
  Make();
  ASSERT_EQ(Send("tkrv", true).status, 0);
  // The password has not settled yet at this point; a wrong one is refused and the right one is
  // accepted all the same.
  plat::dev::ScsiReply wrong = Send("xxxx", false);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(SenseKey(wrong), 5);
  EXPECT_TRUE(drive_->Controller().PasswordSet());
  ASSERT_EQ(Send("tkrv", false).status, 0);
  clock_->Advance(200);
  EXPECT_EQ(State()[0], ctl::kSecurityNoPassword);
  EXPECT_EQ(State()[1], 0);
  // Clearing a drive without password is accepted.
  EXPECT_EQ(Send("tkrv", false).status, 0);
}

TEST_F(PasswordTest, StateThatNeverSettles) {
  FlashFaults faults;
  faults.passwordNeverSettles = true;
  Make(faults);
  ASSERT_EQ(Send("tkrv", true).status, 0);
  // A whole minute passes, far beyond the second that is enough in the first test.
  clock_->Advance(60000);
  std::vector<uint8_t> s = State();
  EXPECT_EQ(s[0], ctl::kSecurityPasswordSet);
  EXPECT_EQ(s[1], ctl::kSecurityUnsettled);
}

TEST_F(PasswordTest, RepartitionThroughTheSecurityCommand) {
  Make();
  uint64_t total = drive_->Capacity();
  // Function 2 with a boundary of 8192 sectors (little-endian at 6-9).
  std::vector<uint8_t> reply(8);
  // Bytes 00 20 00 00 at 6-9 are 0x2000, or 8192 sectors.
  ASSERT_EQ(drive_->In({0x0D, 0, 0, 0, 0x08, 2, 0x00, 0x20, 0, 0}, reply).status, 0);
  EXPECT_EQ(reply[2], 0);
  std::vector<uint8_t> info = drive_->Page("INFO");
  // The info page gives the boundary big-endian, unlike the command that set it.
  EXPECT_EQ(uint32_t(info[508] << 24 | info[509] << 16 | info[510] << 8 | info[511]), 8192u);
  // A boundary beyond the flash is refused in byte 2.
  ASSERT_EQ(drive_->In({0x0D, 0, 0, 0, 0x08, 2, 0xFF, 0xFF, 0xFF, 0x7F}, reply).status, 0);
  EXPECT_EQ(reply[2], 1);
  EXPECT_EQ(drive_->Capacity(), total);
}

}  // namespace
}  // namespace sim::flashctl
