/*
 * Exercises sector transfers on a 300-sector in-memory card opened through its drive letter. The
 * tests compare the card's bytes with the buffers, and after a failure they use the last error to
 * tell a range error, a bad sector and a pulled card apart.
 */
#include "pelloria/device/sector_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "pelloria/device/card_device.h"
#include "pelloria/device/fake_card_for_test.h"
#include "platform/base/last_error.h"

namespace pelloria {
namespace {

struct SectorIo : ::testing::Test {
  // The fake backend must come first: the card is added to it, and h opens that card by letter.
  testing::ScopedFakeCards fake;
  std::shared_ptr<testing::FakeCard> card = fake.Add('E', 300);
  plat::HANDLE h = OpenCardVolume('E' - 'A');
  ~SectorIo() override { plat::CloseHandle(h); }
};

TEST_F(SectorIo, PositionedTransfersReachTheirSectors) {
  std::vector<uint8_t> out(3 * 512, 0x5A);
  ASSERT_EQ(WriteSectors(h, 297, 3, 512, out.data()), 1);
  EXPECT_EQ(card->bytes()[297 * 512], 0x5A);
  EXPECT_EQ(card->bytes()[297 * 512 - 1], 0);
  std::vector<uint8_t> in(3 * 512, 0);
  ASSERT_EQ(ReadSectors(h, 297, 3, 512, in.data()), 1);
  EXPECT_EQ(in, out);
  EXPECT_EQ(VolumeSectors(h, 512), 300u);
}

TEST_F(SectorIo, TransfersPastTheEndFailWithoutTouchingTheCard) {
  std::vector<uint8_t> buf(4 * 512, 0x11);
  // Sectors 298 to 301 are asked for, but the last one is 299.
  EXPECT_EQ(ReadSectors(h, 298, 4, 512, buf.data()), 0);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorSectorNotFound);
  EXPECT_EQ(WriteSectors(h, 298, 4, 512, buf.data()), 0);
  EXPECT_EQ(card->bytes()[298 * 512], 0);
  // A sequential read that the volume's end cuts short is a failure too.
  ASSERT_EQ(SeekSector(h, 298, 512), 1);
  // Only two of the four sectors are left from this position.
  EXPECT_EQ(ReadSequential(h, 4, 512, buf.data()), 0);
}

TEST_F(SectorIo, FailedSectorsAndPulledCardsAreTold) {
  std::vector<uint8_t> buf(8 * 512);
  card->badReadSectors.insert(5);
  EXPECT_EQ(ReadSectors(h, 0, 8, 512, buf.data()), 0);
  EXPECT_FALSE(IsMediumGone(plat::GetLastError()));
  card->mediaPresent = false;
  EXPECT_EQ(WriteSectors(h, 0, 8, 512, buf.data()), 0);
  EXPECT_TRUE(IsMediumGone(plat::GetLastError()));
  // The read of sector 0 fails with the card pulled, yet the answer is still 0.
  EXPECT_EQ(GetScanStartSector(h), 0u);
}

}  // namespace
}  // namespace pelloria
