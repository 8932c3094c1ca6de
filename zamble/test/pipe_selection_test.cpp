#include "zamble/test/pipe_selection.h"

#include <gtest/gtest.h>

namespace zamble {
namespace {

// The test firmware's pipes at high speed.
std::vector<PipeRecord> FirmwarePipes() {
  return {{1, 1, 2, 512, 0}, {2, 0, 2, 512, 0},  {3, 1, 3, 64, 1},
          {4, 0, 3, 64, 1},  {5, 1, 1, 1024, 1}, {6, 0, 1, 0x1400, 1}};
}

TEST(PipeSelection, ChoosesTheFirstPipeOfTheTypeInEachDirection) {
  PipeSelection s;
  s.SetPipes(FirmwarePipes());
  s.SetReadWriteFlags(true, true);
  struct Case {
    uint32_t type;
    uint32_t inSize, outSize;
    int inPosition, outPosition;
    const char* inName;
    const char* outName;
  };
  const Case cases[] = {
      {2, 512, 512, 0, 1, "PIPE00", "PIPE01"},
      {3, 64, 64, 2, 3, "PIPE02", "PIPE03"},
      {1, 1024, 0x1400, 4, 5, "PIPE04", "PIPE05"},
      // No control pipe: the default sizes, and the names of where the search stopped.
      {0, 256, 256, -1, -1, "PIPE06", "PIPE06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    s.SelectPipes(c.type);
    EXPECT_EQ(s.InPacketSize(), c.inSize);
    EXPECT_EQ(s.OutPacketSize(), c.outSize);
    EXPECT_EQ(s.InPosition(c.type), c.inPosition);
    EXPECT_EQ(s.OutPosition(c.type), c.outPosition);
    EXPECT_EQ(s.InPipeName(), c.inName);
    EXPECT_EQ(s.OutPipeName(), c.outName);
  }
  // The positions of the other types stay as they were chosen.
  EXPECT_EQ(s.InPosition(2), 0);
  EXPECT_EQ(s.OutPosition(1), 5);
  ASSERT_TRUE(s.PipeAt(4));
  EXPECT_EQ(s.PipeAt(4)->maxPacketSize, 1024u);
  EXPECT_FALSE(s.PipeAt(-1));
  EXPECT_FALSE(s.PipeAt(6));
}

TEST(PipeSelection, AClearFlagLeavesItsDirectionUnchosen) {
  PipeSelection s;
  s.SetPipes(FirmwarePipes());
  s.SetReadWriteFlags(true, false);
  s.SelectPipes(2);
  EXPECT_EQ(s.InPipeName(), "PIPE00");
  EXPECT_EQ(s.OutPipeName(), "");
  EXPECT_EQ(s.OutPosition(2), -1);
  EXPECT_EQ(s.OutPacketSize(), 256u);
}

}  // namespace
}  // namespace zamble
