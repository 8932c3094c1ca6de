/*
 * Checks the SCSI command layer at three levels. The direction table is counted over all 256
 * operation codes. The pass-through tests send command blocks to a MemoryVolume, look at the
 * request it recorded in last and choose its answer through reply. The reader tests open a drive
 * letter served by an in-memory card and change that card between calls, so the same handle gives
 * different answers.
 */
#include "pelloria/device/card_scsi.h"

#include <gtest/gtest.h>

#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/device/scsi_direction.h"
#include "platform/device/memory_volume_for_test.h"
#include "platform/device/volume_handle.h"

namespace pelloria {
namespace {

using testing::ScopedFakeCards;

TEST(ScsiDirection, TableCountsMatchTheCommandSet) {
  int in = 0, out = 0, none = 0;
  for (int c = 0; c < 256; ++c) {
    switch (ScsiDirectionOf(static_cast<uint8_t>(c))) {
      case kScsiDataIn:
        ++in;
        break;
      case kScsiDataOut:
        ++out;
        break;
      case kScsiNoData:
        ++none;
        break;
    }
  }
  // The three counts add up to 256, so every operation code has a direction. Moving one code to
  // another class changes two of them.
  EXPECT_EQ(in, 40);
  EXPECT_EQ(out, 15);
  EXPECT_EQ(none, 201);
  EXPECT_EQ(ScsiDirectionOf(0x28), kScsiDataIn);
  EXPECT_EQ(ScsiDirectionOf(0x2A), kScsiDataOut);
  EXPECT_EQ(ScsiDirectionOf(0x00), kScsiNoData);
}

// The handle is made from volume, so volume must stay declared before h: members are initialized
// in declaration order.
struct PassThroughFixture : ::testing::Test {
  std::shared_ptr<plat::dev::MemoryVolume> volume = std::make_shared<plat::dev::MemoryVolume>(4096);
  plat::HANDLE h = plat::AddHandle(
      plat::MakeVolumeHandle(volume, 'E', plat::kGenericRead | plat::kGenericWrite, 0));
  ~PassThroughFixture() override { plat::CloseHandle(h); }
};

TEST_F(PassThroughFixture, SendsTwelveByteBlocksWithTheTableDirection) {
  const uint8_t write10[12] = {0x2A, 0, 0, 0, 0, 9, 0, 0, 1};
  uint8_t data[512];
  EXPECT_EQ(ScsiPassThrough(h, write10, data, sizeof data), 1);
  EXPECT_EQ(volume->last.cdbLength, 12);
  EXPECT_EQ(volume->last.direction, plat::dev::kDataOut);
  // Byte 5 is the low byte of WRITE(10)'s big-endian sector address, so 9 here means sector 9.
  EXPECT_EQ(volume->last.cdb[5], 9);
  EXPECT_EQ(volume->last.timeoutSeconds, 108000u);
  // A no-data command goes as data in, as the Windows request asks.
  const uint8_t tur[12] = {};
  EXPECT_EQ(ScsiPassThrough(h, tur, nullptr, 0), 1);
  EXPECT_EQ(volume->last.direction, plat::dev::kDataIn);
}

TEST_F(PassThroughFixture, CopiesOnlyTheCommandsOwnLength) {
  // Bytes past a 6-byte command's length stay zero in the request.
  const uint8_t inquiry[12] = {0x12, 0, 0, 0, 64, 0, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77};
  uint8_t data[64];
  ScsiPassThrough(h, inquiry, data, sizeof data);
  EXPECT_EQ(volume->last.cdb[6], 0);
  const uint8_t read10[12] = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0x55, 0x66, 0x77};
  uint8_t sector[512];
  ScsiPassThrough(h, read10, sector, sizeof sector);
  // READ(10) is ten bytes long: index 9 is the last byte copied and index 10 is already past it.
  EXPECT_EQ(volume->last.cdb[9], 0x55);
  EXPECT_EQ(volume->last.cdb[10], 0);
}

TEST_F(PassThroughFixture, ResultsFollowTheStatusAndTheIoControl) {
  const uint8_t tur[12] = {};
  volume->reply.status = 2;
  EXPECT_EQ(ScsiTestUnitReady(h), 2);
  volume->reply.status = 8;
  EXPECT_EQ(ScsiTestUnitReady(h), 8);
  // The reply still carries status 8, but a failed I/O control outranks the status and gives -1.
  volume->reply.ioDone = false;
  EXPECT_EQ(ScsiPassThrough(h, tur, nullptr, 0), -1);
  EXPECT_EQ(ScsiTestUnitReady(plat::kInvalidHandleValue), -1);
  EXPECT_EQ(ScsiReadCapacity(h), 0u);
}

TEST(CardScsi, InquiryAndCapacityOfAReader) {
  ScopedFakeCards fake;
  auto card = fake.Add('F', 2048, "SD/MMC  READER");
  CardDevice d;
  d.volume = OpenCardVolume('F' - 'A');
  ASSERT_TRUE(d.HasVolume());
  EXPECT_EQ(ScsiTestUnitReady(d.volume), 1);
  // The fake reader reports its last sector, 2047; the capacity is one more.
  EXPECT_EQ(ScsiReadCapacity(d.volume), 2048u);
  ASSERT_TRUE(IsRemovableDisk(d));
  // The vendor field is padded to eight characters, hence the four blanks after ACME. Blanks
  // inside the product name stay, while those padding its end are gone.
  EXPECT_STREQ(d.productText, "ACME    SD/MMC  READER");
  EXPECT_STREQ(d.revision, "1.00");
  EXPECT_EQ(d.sectorCount, 2048u);
  card->mediaPresent = false;
  EXPECT_EQ(ScsiTestUnitReady(d.volume), 2);
  EXPECT_EQ(ScsiReadCapacity(d.volume), 0u);
  CloseCardVolume(d);
}

TEST(CardScsi, FixedOrNonDiskDevicesAreNotRemovableDisks) {
  ScopedFakeCards fake;
  auto card = fake.Add('G', 64, "0123456789ABCDEF");
  CardDevice d;
  d.volume = OpenCardVolume('G' - 'A');
  card->removable = false;
  EXPECT_FALSE(IsRemovableDisk(d));
  // The texts are filled in all the same; 24 non-blank characters stay whole.
  EXPECT_STREQ(d.productText, "ACME    0123456789ABCDEF");
  card->removable = true;
  // With the removable bit set again, only the device type in INQUIRY byte 0 can make the answer
  // false.
  card->deviceType = 5;
  EXPECT_FALSE(IsRemovableDisk(d));
  CloseCardVolume(d);
  EXPECT_FALSE(IsRemovableDisk(d));
}

}  // namespace
}  // namespace pelloria
