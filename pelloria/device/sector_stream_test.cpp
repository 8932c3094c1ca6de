/*
 * Runs SectorStream against a fake card and compares its return values, the last error and the
 * bytes on the card. The cases cover chunks in order, a chunk after a failed one, the end of the
 * volume, a card that changes under a living stream, and a stream made while no length was to be
 * had. Each chunk is filled with its own byte value, so a chunk that lands on the wrong sector
 * shows up.
 */
#include "pelloria/device/sector_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "pelloria/device/card_device.h"
#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/device/sector_io.h"
#include "platform/base/last_error.h"

namespace pelloria {
namespace {

// Opens a volume on a fake card of 300 sectors. The destructor body closes the handle before the
// members, and with them the fake cards, are destroyed.
struct SectorStreamTest : ::testing::Test {
  testing::ScopedFakeCards fake;
  std::shared_ptr<testing::FakeCard> card = fake.Add('E', 300);
  plat::HANDLE h = OpenCardVolume('E' - 'A');
  ~SectorStreamTest() override { plat::CloseHandle(h); }
  // First byte of a sector, enough to tell which chunk wrote it.
  uint8_t at(uint32_t sector) { return card->bytes()[size_t{sector} * 512]; }
};

TEST_F(SectorStreamTest, ChunksInOrderAndAfterAFailureReachTheirSectors) {
  // Sector 12 lies inside the second chunk, 8 to 15, so that write fails halfway and the chunk at
  // 16 has to seek.
  card->badWriteSectors.insert(12);
  SectorStream io(h, 512);
  std::vector<uint8_t> buf(8 * 512);
  for (uint32_t first = 0; first < 32; first += 8) {
    std::fill(buf.begin(), buf.end(), static_cast<uint8_t>(first + 1));
    EXPECT_EQ(io.Write(first, 8, buf.data()), first == 8 ? 0 : 1) << first;
  }
  EXPECT_EQ(at(7), 1);
  EXPECT_EQ(at(11), 9);  // written before the bad sector stopped the chunk
  EXPECT_EQ(at(12), 0);
  EXPECT_EQ(at(16), 17);  // the failed chunk moved the position only part way
  EXPECT_EQ(at(24), 25);
  // A chunk out of order is placed where it belongs.
  std::fill(buf.begin(), buf.end(), 0x77);
  ASSERT_EQ(io.Write(100, 8, buf.data()), 1);
  EXPECT_EQ(at(100), 0x77);
  card->badReadSectors.insert(3);
  EXPECT_EQ(io.Read(0, 8, buf.data()), 0);
  // A bad sector must not be mistaken for a card that was taken out.
  EXPECT_FALSE(IsMediumGone(plat::GetLastError()));
  // Reading 16 after the failed read at 0 needs a fresh seek; the byte 17 proves that it happened.
  ASSERT_EQ(io.Read(16, 8, buf.data()), 1);
  EXPECT_EQ(buf[0], 17);
}

TEST_F(SectorStreamTest, ChunksPastTheEndFailWithoutTouchingTheCard) {
  SectorStream io(h, 512);
  std::vector<uint8_t> buf(8 * 512, 0x11);
  // 296 + 8 is 304, past the 300 sectors, although the first four sectors of the chunk exist.
  // Nothing of it is written.
  EXPECT_EQ(io.Write(296, 8, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
  EXPECT_EQ(at(296), 0);
  EXPECT_EQ(io.Read(296, 8, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
  EXPECT_EQ(card->readCalls, 0u);
}

// The length is asked once: a card that shrinks or goes away afterwards
// makes the transfer itself fail.
TEST_F(SectorStreamTest, ACardChangedAfterTheStartIsCaughtByTheTransfer) {
  SectorStream io(h, 512);
  std::vector<uint8_t> buf(8 * 512, 0x22);
  ASSERT_EQ(io.Write(0, 8, buf.data()), 1);
  // The stream still holds 300 as its length, so 160 + 8 passes its own check and the transfer has
  // to fail.
  card->claimedSectors = 100;
  EXPECT_EQ(io.Write(160, 8, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
  EXPECT_EQ(at(160), 0);
  // This chunk straddles the new end: 96 + 8 is 104, over 100.
  EXPECT_EQ(io.Read(96, 8, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
  card->mediaPresent = false;
  EXPECT_EQ(io.Write(8, 8, buf.data()), 0);
  EXPECT_TRUE(IsMediumGone(plat::GetLastError()));
  EXPECT_EQ(io.Read(0, 8, buf.data()), 0);
  EXPECT_TRUE(IsMediumGone(plat::GetLastError()));
}

TEST_F(SectorStreamTest, WithoutALengthEveryChunkAsksTheCard) {
  // With the medium out while the stream is made, its length stays 0 for the stream's whole life.
  card->mediaPresent = false;
  SectorStream io(h, 512);
  std::vector<uint8_t> buf(8 * 512, 0x33);
  EXPECT_EQ(io.Write(0, 8, buf.data()), 0);
  EXPECT_TRUE(IsMediumGone(plat::GetLastError()));
  card->mediaPresent = true;
  // The same stream works once the card is back, because the fallback call does not rely on the
  // length missed at the start.
  ASSERT_EQ(io.Write(0, 8, buf.data()), 1);
  EXPECT_EQ(at(0), 0x33);
  EXPECT_EQ(io.Write(296, 8, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
}

}  // namespace
}  // namespace pelloria
