#include "platform/linux/medium_eject.h"

#include <gtest/gtest.h>

#include <vector>

namespace plat::lnx {
namespace {

dev::ScsiCommand StartStop(uint8_t byte4) {
  dev::ScsiCommand c;
  c.cdb[0] = 0x1B;
  c.cdb[4] = byte4;
  c.cdbLength = 6;
  c.lun = 1;
  return c;
}

// Only a medium eject goes after an allow of medium removal; the caller
// gets the command's own reply, whatever the allow's was.
TEST(MediumEjectTest, AnEjectUnlocksTheMediumFirstAndOtherCommandsGoAsTheyAre) {
  struct Case {
    uint8_t op, byte4;
    bool unlocks;
  } cases[] = {
      {0x1B, 0x02, true},   // eject
      {0x1B, 0x06, true},   // eject, no flush
      {0x1B, 0x03, false},  // load
      {0x1B, 0x00, false},  // stop
      {0x1B, 0x01, false},  // start
      {0x00, 0x02, false},  // TEST UNIT READY
      {0x1E, 0x01, false},  // the caller's own prevent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.op) << "/" << int(k.byte4));
    dev::ScsiCommand c = StartStop(k.byte4);
    c.cdb[0] = k.op;
    std::vector<dev::ScsiCommand> sent;
    dev::ScsiReply r = SendUnlockingEject(c, [&](const dev::ScsiCommand& s) {
      sent.push_back(s);
      dev::ScsiReply reply;
      if (s.cdb[0] == 0x1E && sent.size() == 1 && k.unlocks) {
        reply.status = 2;  // a device without a lock: ILLEGAL REQUEST
        reply.senseLength = 18;
        reply.sense[2] = 5;
        reply.sense[12] = 0x20;
      } else {
        reply.transferred = 7;
      }
      return reply;
    });
    ASSERT_EQ(sent.size(), k.unlocks ? 2u : 1u);
    if (k.unlocks) {
      EXPECT_EQ(sent[0].cdb[0], 0x1E);
      EXPECT_EQ(sent[0].cdb[4] & 0x03, 0);  // allow
      EXPECT_EQ(sent[0].cdbLength, 6);
      EXPECT_EQ(sent[0].length, 0u);
      EXPECT_EQ(sent[0].lun, 1);
    }
    EXPECT_EQ(sent.back().cdb[0], k.op);
    EXPECT_EQ(sent.back().cdb[4], k.byte4);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transferred, 7u);
  }
}

}  // namespace
}  // namespace plat::lnx
