/*
 * Drives a BulkOnlyResponder directly, with no USB stack between, and checks each transfer result
 * it gives back. A transaction runs in a fixed order: a wrapper from cbw goes in through Out, the
 * data stage follows through Out or In, and readCsw then takes the status wrapper. Leaving a stage
 * out keeps the responder in that phase, so the next call would be answered out of turn. The tests
 * build their own responders and share no state.
 */
#include "sim/testdev/bulk_only_responder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace sim {
namespace {

using plat::usb::UsbStatus;

// Packs a well-formed wrapper. Bytes 13 and 14 stay zero from the initializer, which means LUN 0
// and a command length of 0.
std::array<uint8_t, 31> cbw(uint32_t tag, uint32_t length, uint8_t flags, uint16_t offset) {
  std::array<uint8_t, 31> c{};
  uint32_t words[3] = {BulkOnlyResponder::kCbwSignature, tag, length};
  std::memcpy(c.data(), words, 12);  // little-endian host
  c[12] = flags;
  // Filler 0x20 to 0x2F for the 16 command bytes; the offset then replaces the first two. Offset
  // 500 (0x01F4) becomes 0xF4, 0x01.
  for (int i = 0; i < 16; ++i) c[15 + i] = static_cast<uint8_t>(0x20 + i);
  c[15] = static_cast<uint8_t>(offset);
  c[16] = static_cast<uint8_t>(offset >> 8);
  return c;
}

// The status starts at 0xFF, which is neither passed (0) nor failed (1), so a field left unfilled
// cannot look like a result.
struct Csw {
  uint32_t signature = 0, tag = 0, residue = 0;
  uint8_t status = 0xFF;
};

// Takes the status wrapper and so ends the transaction. The checks are EXPECT because gtest's
// ASSERT macros need a function returning void.
Csw readCsw(BulkOnlyResponder& r) {
  uint8_t b[13] = {};
  BulkOnlyResponder::Step s = r.In(b, 13, 4096);
  EXPECT_EQ(s.status, UsbStatus::kOk);
  EXPECT_EQ(s.length, 13u);
  Csw c;
  std::memcpy(&c.signature, b, 4);
  std::memcpy(&c.tag, b + 4, 4);
  std::memcpy(&c.residue, b + 8, 4);
  c.status = b[12];
  return c;
}

TEST(BulkOnlyResponder, WritesAndReadsBackTheMemoryWithStatusWrappers) {
  BulkOnlyResponder r;
  auto out = cbw(0x1234, 5, 0x00, 10);
  ASSERT_EQ(r.Out(out.data(), 31).status, UsbStatus::kOk);
  EXPECT_EQ(r.CurrentPhase(), BulkOnlyResponder::Phase::kDataOut);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(r.Out(data, 5).length, 5u);
  Csw c = readCsw(r);
  EXPECT_EQ(c.signature, BulkOnlyResponder::kCswSignature);
  EXPECT_EQ(c.tag, 0x1234u);
  EXPECT_EQ(c.residue, 0u);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(r.Memory()[10], 1);
  EXPECT_EQ(r.Memory()[14], 5);

  // Reads bytes 9 to 15, one more on either side of the five written at 10 to 14; the zeros at
  // both ends show that the write did not spill over.
  auto in = cbw(0x77, 7, 0x80, 9);
  ASSERT_EQ(r.Out(in.data(), 31).status, UsbStatus::kOk);
  uint8_t back[7] = {};
  EXPECT_EQ(r.In(back, 7, 4096).length, 7u);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 7), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(readCsw(r).tag, 0x77u);

  // No data stage: the status wrapper comes at once.
  auto none = cbw(9, 0, 0x80, 0);
  ASSERT_EQ(r.Out(none.data(), 31).status, UsbStatus::kOk);
  EXPECT_EQ(r.CurrentPhase(), BulkOnlyResponder::Phase::kStatus);
  EXPECT_EQ(readCsw(r).tag, 9u);
  EXPECT_EQ(r.CommandBlocks(), 3u);
}

TEST(BulkOnlyResponder, WrappersThatAreNotMeaningfulHaltBothPipes) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    uint32_t length;
  };
  // Each row changes one byte of a valid wrapper. In the first row 0x55 is already the low byte of
  // the signature, so the contents stay valid and only the length of 30 is wrong.
  const Case cases[] = {
      {"too short", 0, 0x55, 30},           {"signature", 0, 0x56, 31},
      {"reserved flag bits", 12, 0x81, 31}, {"another LUN", 13, 1, 31},
      {"command length", 14, 17, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new responder for each row, so that no halt or count is left over from the row before and
    // the bad count is 1.
    BulkOnlyResponder r;
    auto w = cbw(1, 4, 0x00, 0);
    w[c.at] = c.value;
    BulkOnlyResponder::Step s = r.Out(w.data(), c.length);
    EXPECT_EQ(s.status, UsbStatus::kOk);  // the packet itself is taken
    EXPECT_TRUE(s.haltIn);
    EXPECT_TRUE(s.haltOut);
    EXPECT_EQ(r.CurrentPhase(), BulkOnlyResponder::Phase::kCommand);
    EXPECT_EQ(r.BadCommandBlocks(), 1u);
  }
  // A command length of 0 (no command at all) is meaningful here.
  BulkOnlyResponder r;
  auto w = cbw(1, 0, 0x00, 0);
  EXPECT_FALSE(r.Out(w.data(), 31).haltOut);
}

TEST(BulkOnlyResponder, ARangePastTheMemoryMovesWhatFits) {
  BulkOnlyResponder r;
  // Only 512 - 500 = 12 of the 20 bytes exist, which leaves a residue of 8.
  auto in = cbw(5, 20, 0x80, 500);
  r.Out(in.data(), 31);
  uint8_t back[20];
  EXPECT_EQ(r.In(back, 20, 4096).length, 12u);
  Csw c = readCsw(r);
  EXPECT_EQ(c.residue, 8u);
  EXPECT_EQ(c.status, 1);

  // Nothing fits at this offset, yet the responder still takes all 10 bytes from the host. The
  // residue, not the transfer length, tells that none of them reached the memory.
  auto out = cbw(6, 10, 0x00, 0xFFFF);
  r.Out(out.data(), 31);
  const uint8_t data[10] = {};
  EXPECT_EQ(r.Out(data, 10).length, 10u);
  c = readCsw(r);
  EXPECT_EQ(c.residue, 10u);
  EXPECT_EQ(c.status, 1);
}

TEST(BulkOnlyResponder, CounterDataBetweenCommandsAndNakOutOfTurn) {
  BulkOnlyResponder r;
  std::vector<uint8_t> b(8192, 0xEE);
  BulkOnlyResponder::Step s = r.In(b.data(), 8192, 4096);
  EXPECT_EQ(s.length, 4096u);
  // 1024 words of 4 bytes fill the 4096-byte block; the 0xEE found right after it shows that the
  // read stopped there.
  for (uint32_t i = 0; i < 1024; ++i) {
    uint32_t word =
        (uint32_t{b[4 * i]} << 24) | (b[4 * i + 1] << 16) | (b[4 * i + 2] << 8) | b[4 * i + 3];
    ASSERT_EQ(word, i);
  }
  EXPECT_EQ(b[4096], 0xEE);

  // Announces 4 bytes OUT. Sending 6 moves the 4 announced, then halts the pipe, and the responder
  // goes on to the status stage.
  auto out = cbw(1, 4, 0x00, 0);
  r.Out(out.data(), 31);
  EXPECT_EQ(r.In(b.data(), 13, 4096).status, UsbStatus::kTimeout);  // expects data OUT
  const uint8_t data[6] = {};
  BulkOnlyResponder::Step extra = r.Out(data, 6);  // two more than announced
  EXPECT_EQ(extra.status, UsbStatus::kStall);
  EXPECT_EQ(extra.length, 4u);
  EXPECT_TRUE(extra.haltOut);
  EXPECT_EQ(r.Out(data, 1).status, UsbStatus::kTimeout);  // the status wrapper waits
  uint8_t small[8];
  // The 13-byte status wrapper does not fit in 8 bytes. It is given up, not kept for a second try:
  // the responder waits for a command again.
  EXPECT_EQ(r.In(small, 8, 4096).status, UsbStatus::kOverflow);
  EXPECT_EQ(r.CurrentPhase(), BulkOnlyResponder::Phase::kCommand);
}

TEST(BulkOnlyResponder, ANewSessionClearsTheMemory) {
  BulkOnlyResponder r;
  auto out = cbw(1, 2, 0x00, 0);
  r.Out(out.data(), 31);
  const uint8_t data[2] = {7, 8};
  r.Out(data, 2);
  // Restart drops the pending status wrapper but keeps the memory; only NewSession clears it.
  r.Restart();
  EXPECT_EQ(r.CurrentPhase(), BulkOnlyResponder::Phase::kCommand);
  EXPECT_EQ(r.Memory()[1], 8);
  r.NewSession();
  EXPECT_EQ(r.Memory()[1], 0);
}

TEST(BulkOnlyResponder, AWeakCellFlipsItsBitsOnEveryReadAcrossSessions) {
  BulkOnlyResponder r;
  r.SetWeakCell(21, 0x41);
  auto out = cbw(1, 4, 0x00, 20);
  r.Out(out.data(), 31);
  const uint8_t data[4] = {1, 2, 3, 4};
  r.Out(data, 4);
  readCsw(r);
  EXPECT_EQ(r.Memory()[21], 2);  // the memory holds what was written
  // The first round reads the written data, the second the zeros left by NewSession. Cell 21 comes
  // back as 2 ^ 0x41 = 0x43, then as 0 ^ 0x41 = 0x41.
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    auto in = cbw(2, 3, 0x80, 20);
    r.Out(in.data(), 31);
    uint8_t back[3] = {};
    EXPECT_EQ(r.In(back, 3, 4096).length, 3u);
    EXPECT_EQ(back[0], session == 0 ? 1 : 0);
    EXPECT_EQ(back[1], (session == 0 ? 2 : 0) ^ 0x41);
    EXPECT_EQ(back[2], session == 0 ? 3 : 0);
    readCsw(r);
    r.NewSession();
  }
  r.SetWeakCell(21, 0);
  auto in = cbw(3, 2, 0x80, 21);
  r.Out(in.data(), 31);
  // Starts as nines so that the 0 expected below can only come from the read.
  uint8_t back[2] = {9, 9};
  r.In(back, 2, 4096);
  EXPECT_EQ(back[0], 0);
}

}  // namespace
}  // namespace sim
