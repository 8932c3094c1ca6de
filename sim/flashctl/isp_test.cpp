/*
 * Plays the station's side of a firmware download against an emulated drive and checks the status
 * byte after each step. Download does the work for most tests: it programs header and body,
 * verifies both in the same order, and returns the statuses it read. A full run needs two rounds,
 * first the burner through the boot ROM, then the firmware through the running burner, each opened
 * by a jump. The other tests break one condition at a time: the mode, the header, the sector
 * count, the burner or a single status.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/base/clock.h"
#include "sim/flashctl/flash_drive_for_test.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

namespace ctl = trellon::controller;

// The station's download of one image: header, body in chunks of at most
// 128 sectors, header verify, body verify; the status after each step.
class IspTest : public ::testing::Test {
 protected:
  IspTest() : drive_(*FindProfile("qx7140")) {}

  // Asks with 06 B0 and keeps only the first of the eight reply bytes, which is the ISP status.
  uint8_t Status() {
    std::vector<uint8_t> reply(8);
    drive_.In({0x06, 0xB0, 0, 0, 0x08}, reply);
    return reply[0];
  }
  // Offset and count are in sectors and go big-endian into bytes 3-4 and 7-8, so offset 128 is
  // sent as 00 80.
  plat::dev::ScsiReply Transfer(bool verify, uint8_t mode, uint16_t offset, uint16_t count,
                                uint8_t* data) {
    std::vector<uint8_t> cdb = {0x06,
                                static_cast<uint8_t>(verify ? 0xB2 : 0xB1),
                                mode,
                                static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset),
                                0,
                                0,
                                static_cast<uint8_t>(count >> 8),
                                static_cast<uint8_t>(count)};
    // Verify sends data out as well, because the drive does the comparing. Only a read-back,
    // marked by 0x10 in the mode, brings data in.
    uint8_t dir = (mode & 0x10) ? plat::dev::kDataIn : plat::dev::kDataOut;
    return drive_.Send(cdb, dir, data, count * 512u);
  }
  // One copy; the statuses seen, in order.
  std::vector<uint8_t> Download(std::vector<uint8_t>& image, uint8_t headerMode) {
    std::vector<uint8_t> seen;
    // The header takes the first sector and is not counted. An image of 20000 bytes is padded to
    // 40 sectors, which leaves 39 for the body.
    uint16_t sectors = static_cast<uint16_t>(image.size() / 512 - 1);
    for (bool verify : {false, true}) {
      Transfer(verify, headerMode, 0, 1, image.data());
      seen.push_back(Status());
      for (uint16_t at = 0; at < sectors; at += 128) {
        uint16_t n = std::min<uint16_t>(128, sectors - at);
        // Header modes are odd, so one less is the body mode of the same copy: 3 gives 2 and 1
        // gives 0. The offset sent counts from the start of the body, while the source pointer has
        // to skip the header sector.
        Transfer(verify, headerMode - 1, at, n, image.data() + 512 + at * 512u);
        seen.push_back(Status());
      }
    }
    return seen;
  }
  // Rounds the size up to whole sectors, since transfers move nothing smaller, and puts the header
  // mark over the start of the pattern.
  static std::vector<uint8_t> Image(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> image((bytes + 511) / 512 * 512);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + seed);
    std::memcpy(image.data(), "BtPramCd", 8);
    return image;
  }

  plat::ScopedFakeClock clock_;
  FlashDriveForTest drive_;
};

TEST_F(IspTest, BurnerThenTwoFirmwareCopiesThenRestart) {
  ASSERT_EQ(drive_.NoData({0x06, 0xBF, 0, 0, 0x08}).status, 0);
  EXPECT_EQ(Status(), ctl::kIspInIspMode);
  std::vector<uint8_t> burner = Image(20000, 1);
  // Mode 3 would mean copy 1 in the burner, but in the boot ROM the same mode loads the burner
  // itself.
  std::vector<uint8_t> seen = Download(burner, 3);
  // The 39 body sectors fit one chunk, so there are four statuses: header programmed, body
  // programmed, header verified, body verified.
  EXPECT_EQ(seen, (std::vector<uint8_t>{0x55, 0xA5, 0x55, 0x5A}));
  ASSERT_EQ(drive_.NoData({0x06, 0xB3, 0}).status, 0);
  EXPECT_EQ(drive_.Controller().IspState(), IspEngine::State::kBurnerRunning);
  EXPECT_EQ(std::memcmp(drive_.Page("").data() + 176, "7140 PRAM", 9), 0);

  // The burner runs after the switch but takes no transfers until a second jump puts it into ISP
  // mode.
  ASSERT_EQ(drive_.NoData({0x06, 0xBF, 0, 0, 0x08}).status, 0);
  EXPECT_EQ(Status(), ctl::kIspInIspMode);
  std::vector<uint8_t> firmware = Image(70000, 7);  // 137 sectors: chunks of 128 and 8
  EXPECT_EQ(Download(firmware, 1), (std::vector<uint8_t>{0x55, 0xA5, 0xA5, 0x55, 0x5A, 0x5A}));
  EXPECT_EQ(Download(firmware, 3), (std::vector<uint8_t>{0x55, 0xA5, 0xA5, 0x55, 0x5A, 0x5A}));
  // Read back copy 1 in the same chunks.
  std::vector<uint8_t> back(136 * 512);
  // Mode 0x12 is the read-back bit 0x10 with body mode 2 of copy 1.
  ASSERT_EQ(Transfer(true, 0x12, 0, 128, back.data()).status, 0);
  ASSERT_EQ(Transfer(true, 0x12, 128, 8, back.data() + 128 * 512).status, 0);
  // The header is kept apart from the body, so the comparison starts at the image's second sector.
  EXPECT_TRUE(std::equal(back.begin(), back.end(), firmware.begin() + 512));

  // The switch back restarts the code: the drive re-enumerates.
  ASSERT_EQ(drive_.NoData({0x06, 0xB3, 3}).status, 0);
  MassStorageDevice::Requests requests = drive_.Device().TakeRequests();
  ASSERT_TRUE(requests.replugDelayMs.has_value());
  EXPECT_EQ(*requests.replugDelayMs, FlashController::kRestartReplugMs);
  EXPECT_TRUE(drive_.Controller().FirmwareProgrammed());
  // The saved file holds the body alone, 136 of the image's 137 sectors.
  std::ifstream copy(drive_.Folder() + "/firmware1.bin", std::ios::binary);
  std::vector<uint8_t> saved((std::istreambuf_iterator<char>(copy)), {});
  EXPECT_EQ(saved.size(), 136u * 512);
  drive_.Replug();
  EXPECT_EQ(drive_.Controller().IspState(), IspEngine::State::kNormal);
}

// A transfer of no sectors moves nothing and is refused, whatever buffer
// comes with it.
TEST_F(IspTest, EmptyTransferIsRefused) {
  // The drive is put into ISP mode first, so that the refusals below come from the zero count and
  // not from the state.
  ASSERT_EQ(drive_.NoData({0x06, 0xBF, 0, 0, 0x08}).status, 0);
  uint8_t byte = 0;
  EXPECT_EQ(Transfer(false, 2, 0, 0, &byte).status, 2);
  EXPECT_EQ(Transfer(true, 0x12, 0, 0, &byte).status, 2);
  EXPECT_EQ(Transfer(false, 2, 0, 0, nullptr).status, 2);
}

// The burner with this fault loads, verifies and starts like a good one; it shows only when
// firmware is sent to it. The refused transfer sets no status, so the value left by the jump is
// still there.
TEST_F(IspTest, RefusingBurnerTakesNoFirmware) {
  FlashFaults faults;
  faults.burnerRefuses = true;
  drive_.Controller().SetFaults(faults);
  ASSERT_EQ(drive_.NoData({0x06, 0xBF, 0, 0, 0x08}).status, 0);
  std::vector<uint8_t> burner = Image(20000, 1);
  EXPECT_EQ(Download(burner, 3), (std::vector<uint8_t>{0x55, 0xA5, 0x55, 0x5A}));
  ASSERT_EQ(drive_.NoData({0x06, 0xB3, 0}).status, 0);
  ASSERT_EQ(drive_.NoData({0x06, 0xBF, 0, 0, 0x08}).status, 0);
  std::vector<uint8_t> firmware = Image(4096, 7);
  EXPECT_EQ(SenseKey(Transfer(false, 1, 0, 1, firmware.data())), 5);
  EXPECT_EQ(Status(), ctl::kIspInIspMode);
}

TEST_F(IspTest, TransfersOutsideIspModeAndBadHeadersAreRefused) {
  std::vector<uint8_t> image = Image(4096, 3);
  plat::dev::ScsiReply r = Transfer(false, 3, 0, 1, image.data());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SenseKey(r), 5);
  drive_.NoData({0x06, 0xBF, 0, 0, 0x08});
  image[1] = 'T';  // "BT" is not "Bt"
  Transfer(false, 3, 0, 1, image.data());
  // A bad header does not fail the command itself; the refusal is seen only in the status byte.
  EXPECT_NE(Status(), ctl::kIspHeaderAccepted);
  // A switch to the burner without one loaded restarts the drive instead.
  drive_.NoData({0x06, 0xB3, 0});
  EXPECT_TRUE(drive_.Device().TakeRequests().replugDelayMs.has_value());
}

// Each case overrides the status of one stage for one read. The burner of 2048 bytes has three
// body sectors, which make a single chunk, so a download gives exactly one status for each stage
// and the index picks it.
TEST_F(IspTest, WrongStatusAtEachStage) {
  struct Case {
    IspStage stage;
    size_t index;  // in the statuses of one download
  };
  for (Case c : {Case{IspStage::kHeaderProgram, 0}, Case{IspStage::kBodyProgram, 1},
                 Case{IspStage::kHeaderVerify, 2}, Case{IspStage::kBodyVerify, 3}}) {
    FlashFaults faults;
    faults.ispStatus[c.stage] = {0xA5, 1};  // once, then right again
    drive_.Controller().SetFaults(faults);
    // The replug puts the drive back into normal operation with no images, so each case starts in
    // the boot ROM.
    drive_.Replug();
    drive_.NoData({0x06, 0xBF, 0, 0, 0x08});
    std::vector<uint8_t> burner = Image(2048, 5);
    std::vector<uint8_t> seen = Download(burner, 3);
    std::vector<uint8_t> good = {0x55, 0xA5, 0x55, 0x5A};
    std::vector<uint8_t> want = good;
    want[c.index] = 0xA5;
    EXPECT_EQ(seen, want) << static_cast<int>(c.stage);
    EXPECT_EQ(Download(burner, 3), good);  // the next attempt passes
  }
  FlashFaults jump;
  // A count of -1 never runs out, so the wrong jump status would come back on every attempt.
  jump.ispStatus[IspStage::kJump] = {0x00, -1};
  drive_.Controller().SetFaults(jump);
  drive_.NoData({0x06, 0xBF, 0, 0, 0x08});
  EXPECT_EQ(Status(), 0x00);
}

}  // namespace
}  // namespace sim::flashctl
