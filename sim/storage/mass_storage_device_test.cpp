/*
 * Checks a simulated USB mass-storage device by sending it raw SCSI command blocks and comparing
 * status, sense bytes, byte counts and clock time with fixed numbers. The fixture creates a device
 * in a temporary folder and plugs it in; commands then go to Execute together with the generation
 * of the enumeration they are meant for. Between commands the tests change media, faults or write
 * protection, or let an emulation answer first. Pending sense, unit attention, collected requests
 * and the command log carry over from one command to the next, so the order of calls inside a test
 * is part of what it checks.
 */
#include "sim/storage/mass_storage_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/win_types.h"
#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

using plat::dev::kDataIn;
using plat::dev::kDataOut;
using plat::dev::ScsiCommand;
using plat::dev::ScsiReply;

// Fields not set here keep LunConfig's defaults. The tests count on those being 512-byte sectors,
// a medium in place and no write protection.
LunConfig disk(uint64_t sectors, const std::string& product = "Test Disk") {
  LunConfig c;
  c.sectorCount = sectors;
  c.vendor = "SimVen";
  c.product = product;
  c.revision = "1.00";
  return c;
}

// Expected sense key and the two additional codes, in the order the tests write them: {5, 0x24, 0}
// is an illegal request with an invalid field in the CDB.
struct Sense {
  uint8_t key, asc, ascq;
};

class DeviceTest : public ::testing::Test {
 protected:
  // The checks are EXPECT because ASSERT needs a function returning void. The folder is the same
  // on each call within a test, so a second device made there finds the images of the first.
  std::unique_ptr<MassStorageDevice> Make(std::vector<LunConfig> luns,
                                          std::unique_ptr<DeviceEmulation> emulation = nullptr) {
    MassStorageDevice::Options o;
    o.name = "dev";
    o.stateFolder = folder_ / "dev";
    o.identity.vendorId = 0x1234;
    o.identity.productId = 0x5678;
    o.identity.serialNumber = "SER123";
    o.luns = std::move(luns);
    o.emulation = std::move(emulation);
    std::string error;
    auto d = MassStorageDevice::Create(std::move(o), &error);
    EXPECT_TRUE(d) << error;
    if (d) {
      EXPECT_TRUE(d->Plug(&error)) << error;
    }
    return d;
  }

  // The CDB length comes from the list itself, so a list of four bytes really sends a short CDB.
  // The generation is read at each call, which makes the command valid for the current enumeration
  // even after a replug.
  ScsiReply Run(MassStorageDevice& d, std::initializer_list<uint8_t> cdb, uint8_t direction,
                void* buffer, uint32_t length, uint8_t lun = 0) {
    ScsiCommand c;
    std::copy(cdb.begin(), cdb.end(), c.cdb);
    c.cdbLength = static_cast<uint8_t>(cdb.size());
    c.direction = direction;
    c.buffer = buffer;
    c.length = length;
    c.lun = lun;
    return d.Execute(c, d.Generation());
  }

  // READ(10) and WRITE(10) carry the LBA big-endian in bytes 2 to 5 and the sector count in bytes
  // 7 and 8: LBA 12345 is 0x3039, so byte 4 is 0x30 and byte 5 is 0x39. `length` is separate from
  // `count` so that a test can make the two disagree.
  static ScsiCommand Rw10(bool write, uint32_t lba, uint16_t count, void* buffer, uint32_t length) {
    ScsiCommand c;
    c.cdb[0] = write ? 0x2A : 0x28;
    c.cdb[2] = static_cast<uint8_t>(lba >> 24);
    c.cdb[3] = static_cast<uint8_t>(lba >> 16);
    c.cdb[4] = static_cast<uint8_t>(lba >> 8);
    c.cdb[5] = static_cast<uint8_t>(lba);
    c.cdb[7] = static_cast<uint8_t>(count >> 8);
    c.cdb[8] = static_cast<uint8_t>(count);
    c.cdbLength = 10;
    c.direction = write ? kDataOut : kDataIn;
    c.buffer = buffer;
    c.length = length;
    return c;
  }

  // A failed ASSERT in here leaves only this helper; the calling test goes on.
  static void ExpectSense(const ScsiReply& r, Sense s) {
    ASSERT_TRUE(r.ioDone);
    ASSERT_EQ(r.status, kStatusCheckCondition);
    ASSERT_EQ(r.senseLength, 18);
    // The top bit only says whether the information field is valid. It is masked because medium
    // errors set it and other errors need not.
    EXPECT_EQ(r.sense[0] & 0x7F, 0x70);
    EXPECT_EQ(r.sense[2] & 0x0F, s.key);
    // The additional length counts what follows byte 7, so 8 + 10 gives the 18 bytes checked
    // above.
    EXPECT_EQ(r.sense[7], 10);
    EXPECT_EQ(r.sense[12], s.asc);
    EXPECT_EQ(r.sense[13], s.ascq);
  }

  // Execute sleeps its delays on this clock, so the timing tests can compare exact milliseconds
  // without really waiting. Both members outlive the devices, which are locals of the test bodies.
  plat::ScopedFakeClock clock_;
  TempFolder folder_;
};

TEST_F(DeviceTest, InquiryGivesTheTextsAndHonoursTheAllocationLength) {
  auto d = Make({disk(2048)});
  uint8_t data[64];
  std::memset(data, 0xEE, sizeof data);
  // The host allows 0x2C = 44 bytes but the standard data is 36 long. The 0xEE fill shows that
  // nothing is written behind it.
  ScsiReply r = Run(*d, {0x12, 0, 0, 0, 0x2C, 0}, kDataIn, data, 44);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 36u);
  EXPECT_EQ(data[0], 0x00);
  // The removable-medium bit.
  EXPECT_EQ(data[1], 0x80);
  // Additional length leaves out the first five bytes: 36 - 5 = 31.
  EXPECT_EQ(data[4], 31);
  // The texts are padded with spaces to fixed widths: 8 for the vendor, 16 for the product and 4
  // for the revision, together 28 bytes from offset 8.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 28), "SimVen  Test Disk       1.00");
  EXPECT_EQ(data[36], 0xEE);

  std::memset(data, 0xEE, sizeof data);
  // An allocation length of 5 cuts the data even though the buffer has room for all of it.
  r = Run(*d, {0x12, 0, 0, 0, 5, 0}, kDataIn, data, 44);
  EXPECT_EQ(r.transferred, 5u);
  EXPECT_EQ(data[5], 0xEE);

  r = Run(*d, {0x12, 0, 0, 0, 36, 0}, kDataIn, data, 8);  // smaller buffer: short transfer
  EXPECT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 8u);

  // With the EVPD bit set, byte 2 selects a vital product data page; 0x80 is the serial number,
  // whose length stands in byte 3.
  r = Run(*d, {0x12, 1, 0x80, 0, 64, 0}, kDataIn, data, 64);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(data[1], 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 4), data[3]), "SER123");

  // Two ways to an invalid field: a page the device does not offer, and a page code given without
  // the EVPD bit.
  ExpectSense(Run(*d, {0x12, 1, 0x83, 0, 64, 0}, kDataIn, data, 64), {5, 0x24, 0});
  ExpectSense(Run(*d, {0x12, 0, 0x80, 0, 64, 0}, kDataIn, data, 64), {5, 0x24, 0});
}

TEST_F(DeviceTest, ReadCapacityAndModeSense) {
  auto d = Make({disk(2048)});
  uint8_t data[64] = {};
  ScsiReply r = Run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, data, 8);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 8u);
  // The reply names the last LBA, not the count: 2048 sectors give 2047 = 0x07FF, followed by the
  // sector size 512 = 0x0200, both big-endian.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
            (std::vector<uint8_t>{0, 0, 0x07, 0xFF, 0, 0, 0x02, 0x00}));

  // MODE SENSE(10) as the station sends it: default values of all pages,
  // allocation length 296, a 40-byte buffer.
  std::memset(data, 0, sizeof data);
  r = Run(*d, {0x5A, 0, 0xBF, 0, 0, 0, 0, 0x01, 0x28, 0}, kDataIn, data, 40);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 40u);
  // An 8-byte header and pages of 20 and 12 bytes make 40, and the length field does not count its
  // own two bytes, so it holds 38.
  EXPECT_EQ(data[0] * 256 + data[1], 8 + 20 + 12 - 2);
  EXPECT_EQ(data[3], 0x00);
  // The first page starts right after the header, which means no block descriptor comes between
  // them.
  EXPECT_EQ(data[8], 0x08);

  d->SetWriteProtected(0, true);
  r = Run(*d, {0x1A, 0, 0x3F, 0, 4, 0}, kDataIn, data, 64);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 4u);
  // MODE SENSE(6) has a 4-byte header and a one-byte length field, hence 35. The field gives the
  // full length although the allocation length let only 4 bytes through.
  EXPECT_EQ(data[0], 4 + 20 + 12 - 1);
  // The write-protect bit sits in byte 2 of the 6-byte form's header and in byte 3 of the 10-byte
  // form's.
  EXPECT_EQ(data[2], 0x80);
  r = Run(*d, {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 64, 0}, kDataIn, data, 64);
  EXPECT_EQ(data[3], 0x80);

  // Page 0x05 is not offered. 0xFF asks for the saved values of all pages, and the device refuses
  // those with a code of its own, 0x39.
  ExpectSense(Run(*d, {0x1A, 0, 0x05, 0, 64, 0}, kDataIn, data, 64), {5, 0x24, 0});
  ExpectSense(Run(*d, {0x1A, 0, 0xFF, 0, 64, 0}, kDataIn, data, 64), {5, 0x39, 0});
}

TEST_F(DeviceTest, ReadsAndWritesSectorsWithCheckedLengths) {
  auto d = Make({disk(100)});
  std::vector<uint8_t> out(1024), in(2048, 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  // Sectors 98 and 99 are the last two of the 100, so this also checks that the range test lets
  // the very end through.
  ScsiReply r = d->Execute(Rw10(true, 98, 2, out.data(), 1024), d->Generation());
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 1024u);
  // A buffer larger than the command asks for gets the command's bytes.
  r = d->Execute(Rw10(false, 98, 2, in.data(), 2048), d->Generation());
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 1024u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));

  struct Case {
    const char* what;
    ScsiCommand command;
    Sense sense;
  };
  // Each command breaks one rule. Reading 2 sectors from 99 would need sector 100, which does not
  // exist; 4 sectors need 2048 bytes where the buffer has 1024.
  const Case cases[] = {
      {"past the end", Rw10(false, 99, 2, in.data(), 1024), {5, 0x21, 0}},
      {"start past the end", Rw10(true, 100, 1, out.data(), 512), {5, 0x21, 0}},
      {"buffer too small", Rw10(false, 0, 4, in.data(), 1024), {5, 0x24, 0}},
      {"write with data in",
       [&] {
         // The command is valid apart from its direction, so the error can only come from the
         // mismatch between opcode and direction.
         ScsiCommand c = Rw10(true, 0, 1, out.data(), 512);
         c.direction = kDataIn;
         return c;
       }(),
       {5, 0x24, 0}},
      {"no buffer", Rw10(false, 0, 1, nullptr, 512), {5, 0x24, 0}},
  };
  for (const Case& c : cases) {
    // ExpectSense fails on the same lines for each case; the trace adds which one it was.
    SCOPED_TRACE(c.what);
    ExpectSense(d->Execute(c.command, d->Generation()), c.sense);
  }
  // Set only after the cases above, whose writes must fail for their own reasons. This write is
  // otherwise correct, so the sense comes from the protection alone.
  d->SetWriteProtected(0, true);
  ExpectSense(d->Execute(Rw10(true, 0, 1, out.data(), 512), d->Generation()), {7, 0x27, 0});
}

TEST_F(DeviceTest, StatusAndSenseOfTheSmallCommands) {
  auto d = Make({disk(64)});
  uint8_t sense[32];
  EXPECT_EQ(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  // An opcode outside the command set gets 0x20, while a known opcode with too few bytes gets
  // 0x24, as the next check shows.
  ExpectSense(Run(*d, {0xC7, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0), {5, 0x20, 0});
  ExpectSense(Run(*d, {0x28, 0, 0, 0}, kDataIn, sense, 0), {5, 0x24, 0});  // short CDB
  // REQUEST SENSE after a CHECK CONDITION: autosense took it, nothing pending.
  std::memset(sense, 0xEE, sizeof sense);
  ScsiReply r = Run(*d, {0x03, 0, 0, 0, 18, 0}, kDataIn, sense, 18);
  ASSERT_EQ(r.status, kStatusGood);
  EXPECT_EQ(r.transferred, 18u);
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], kSenseNoSense);
  EXPECT_EQ(sense[7], 10);
  // PREVENT blocks the eject; ALLOW lets it through, then the unit is not ready.
  EXPECT_EQ(Run(*d, {0x1E, 0, 0, 0, 1, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  // Byte 4 = 2 sets the eject bit with the start bit clear.
  ExpectSense(Run(*d, {0x1B, 0, 0, 0, 2, 0}, kDataIn, nullptr, 0), {5, 0x53, 2});
  EXPECT_EQ(Run(*d, {0x1E, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  // The refused eject must leave no request behind. Checking it before the second eject keeps the
  // two apart.
  EXPECT_FALSE(d->TakeRequests().ejected);
  EXPECT_EQ(Run(*d, {0x1B, 0, 0, 0, 2, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  EXPECT_TRUE(d->TakeRequests().ejected);
  EXPECT_FALSE(d->MediumReady(0));
  ExpectSense(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0), {2, 0x3A, 0});
  // The previous command's autosense already carried this error, yet it is reported again: an
  // empty unit is a lasting state, not a one-time pending sense.
  r = Run(*d, {0x03, 0, 0, 0, 18, 0}, kDataIn, sense, 18);
  EXPECT_EQ(sense[2], kSenseNotReady);
  EXPECT_EQ(sense[12], 0x3A);
}

TEST_F(DeviceTest, CardSlotReportsMediumStateAndChange) {
  LunConfig slot = disk(0, "Card Reader");
  slot.mediumPresent = false;
  auto d = Make({slot});
  uint8_t data[18];
  ExpectSense(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0), {2, 0x3A, 0});
  ExpectSense(Run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, data, 8), {2, 0x3A, 0});
  // INQUIRY has to work with an empty slot, since the host identifies the unit before any medium
  // is in it.
  EXPECT_EQ(Run(*d, {0x12, 0, 0, 0, 36, 0}, kDataIn, data, 18).status, kStatusGood);
  EXPECT_FALSE(d->MediumReady(0));

  uint64_t before = d->ChangeCounter(0);
  std::string error;
  ASSERT_TRUE(d->InsertMedium(0, 4096, "card.img", &error)) << error;
  // A new medium makes cached sectors wrong, so the counter has to move for the file-system view
  // to notice.
  EXPECT_GT(d->ChangeCounter(0), before);
  EXPECT_TRUE(d->MediumReady(0));
  // The first command after the insertion fails with UNIT ATTENTION, which also clears it; the
  // same command then succeeds.
  ExpectSense(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0), {6, 0x28, 0});
  EXPECT_EQ(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  ScsiReply r = Run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, data, 8);
  // 4096 sectors give a last LBA of 4095 = 0x0FFF, which fits in the two low bytes.
  EXPECT_EQ(data[2] * 256 + data[3], 4095);

  // A pending unit attention is what REQUEST SENSE reports, once.
  ASSERT_TRUE(d->PullMedium(0));
  ASSERT_TRUE(d->InsertMedium(0, 4096, "card.img", &error));
  r = Run(*d, {0x03, 0, 0, 0, 18, 0}, kDataIn, data, 18);
  EXPECT_EQ(data[2], kSenseUnitAttention);
  EXPECT_EQ(data[12], 0x28);
  r = Run(*d, {0x03, 0, 0, 0, 18, 0}, kDataIn, data, 18);
  EXPECT_EQ(data[2], kSenseNoSense);

  ASSERT_TRUE(d->PullMedium(0));
  EXPECT_FALSE(d->MediumReady(0));
  ExpectSense(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0), {2, 0x3A, 0});
}

TEST_F(DeviceTest, InjectedMediumErrorsStopAtTheFaultySector) {
  auto d = Make({disk(64)});
  d->AddReadError(0, 10);
  d->AddWriteError(0, 20);
  std::vector<uint8_t> buf(8 * 512, 0x33);
  // The read covers sectors 8 to 11. Sectors 8 and 9 arrive before the bad one, so two sectors
  // count as transferred although the command fails.
  ScsiReply r = d->Execute(Rw10(false, 8, 4, buf.data(), 4 * 512), d->Generation());
  ExpectSense(r, {3, 0x11, 0});
  EXPECT_EQ(r.transferred, 2u * 512);
  EXPECT_EQ(r.sense[0], 0xF0);  // valid information field
  // Low byte of the information field, which holds the LBA that failed.
  EXPECT_EQ(r.sense[6], 10);
  // Starting one sector behind the bad one succeeds, so the fault is tied to its sector and does
  // not affect the unit as a whole.
  EXPECT_EQ(d->Execute(Rw10(false, 11, 4, buf.data(), 4 * 512), d->Generation()).status,
            kStatusGood);
  // The write covers 16 to 23 and stops at 20, after four sectors.
  r = d->Execute(Rw10(true, 16, 8, buf.data(), 8 * 512), d->Generation());
  ExpectSense(r, {3, 0x0C, 0});
  EXPECT_EQ(r.transferred, 4u * 512);
  // Read and write errors are kept apart: the sector that refuses writes can still be read.
  EXPECT_EQ(d->Execute(Rw10(false, 20, 1, buf.data(), 512), d->Generation()).status, kStatusGood);
}

TEST_F(DeviceTest, FakeCapacityWrapsWritesOntoTheRealSectors) {
  auto d = Make({disk(16)});
  ASSERT_TRUE(d->SetFakeCapacity(0, 64));
  uint8_t data[8];
  Run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, data, 8);
  // The claimed size, not the real one, is reported: 64 sectors make the last LBA 63.
  EXPECT_EQ(data[3], 63);
  std::vector<uint8_t> a(512, 0xAA), b(512, 0);
  // Sector 19 lies past the 16 real sectors and lands at 19 % 16 = 3, where the next read finds
  // it.
  ASSERT_EQ(d->Execute(Rw10(true, 16 + 3, 1, a.data(), 512), d->Generation()).status, kStatusGood);
  ASSERT_EQ(d->Execute(Rw10(false, 3, 1, b.data(), 512), d->Generation()).status, kStatusGood);
  EXPECT_EQ(a, b);
  // A transfer that crosses the real end wraps in the middle.
  std::vector<uint8_t> two(1024);
  std::fill(two.begin(), two.begin() + 512, 0x01);
  std::fill(two.begin() + 512, two.end(), 0x02);
  // Sector 15 takes the first half; sector 16 wraps to 0 and takes the second half, which is why
  // sector 0 starts with 0x02.
  ASSERT_EQ(d->Execute(Rw10(true, 15, 2, two.data(), 1024), d->Generation()).status, kStatusGood);
  ASSERT_EQ(d->Execute(Rw10(false, 0, 1, b.data(), 512), d->Generation()).status, kStatusGood);
  EXPECT_EQ(b[0], 0x02);
}

TEST_F(DeviceTest, SlowRegionsAndThroughputTakeTimeOnTheRigClock) {
  auto d = Make({disk(4096)});
  d->AddSlowRegion({0, 100, 10, 250});
  std::vector<uint8_t> buf(2048 * 512);
  uint64_t t0 = clock_->TickMs();
  // Sectors 0 to 7 miss the slow region, so no time passes. The next read covers 96 to 103 and
  // touches it at sector 100; the partial overlap costs the full 250 ms, once.
  d->Execute(Rw10(false, 0, 8, buf.data(), 8 * 512), d->Generation());
  EXPECT_EQ(clock_->TickMs(), t0);
  d->Execute(Rw10(false, 96, 8, buf.data(), 8 * 512), d->Generation());
  EXPECT_EQ(clock_->TickMs(), t0 + 250);
  d->SetThroughput(1.0, 0.5);  // 1 MB/s read, 0.5 MB/s write
  t0 = clock_->TickMs();
  d->Execute(Rw10(false, 200, 2000, buf.data(), 2000 * 512), d->Generation());
  // 2000 * 512 = 1,024,000 bytes at 1,000,000 bytes per second take 1024 ms, so a megabyte is
  // decimal here. The write at half the rate takes twice as long. Both start at sector 200, clear
  // of the slow region, which would add its own delay.
  EXPECT_EQ(clock_->TickMs(), t0 + 1024);
  t0 = clock_->TickMs();
  d->Execute(Rw10(true, 200, 2000, buf.data(), 2000 * 512), d->Generation());
  EXPECT_EQ(clock_->TickMs(), t0 + 2048);
}

TEST_F(DeviceTest, SlowDriveTakesLongerForEveryCommand) {
  auto d = Make({disk(64)});
  // Starts from the current faults so that only the delay changes.
  DeviceFaults faults = d->Faults();
  faults.commandDelayMs = 40;
  d->SetFaults(faults);
  uint64_t t0 = clock_->TickMs();
  EXPECT_EQ(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  EXPECT_EQ(clock_->TickMs(), t0 + 40);
  std::vector<uint8_t> buf(512);
  d->Execute(Rw10(false, 0, 1, buf.data(), 512), d->Generation());
  // Still counted from the first t0: 40 ms for the command without data and 40 ms for the read.
  EXPECT_EQ(clock_->TickMs(), t0 + 80);
}

TEST_F(DeviceTest, VanishingMidCommandFailsThisAndEveryLaterCommand) {
  auto d = Make({disk(64)});
  // One more command gets through; the one after it drops the device off the bus.
  d->VanishAfter(1);
  EXPECT_EQ(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0).status, kStatusGood);
  ScsiReply r = Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0);
  EXPECT_FALSE(r.ioDone);
  // The command during which the device vanishes gets a general failure, while those sent
  // afterwards are told that it is not connected.
  EXPECT_EQ(r.error, plat::kErrorGenFailure);
  EXPECT_TRUE(d->TakeRequests().vanish);
  r = Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0);
  EXPECT_FALSE(r.ioDone);
  EXPECT_EQ(r.error, plat::kErrorDeviceNotConnected);
  // A new enumeration brings it back; a command for the old one stays refused.
  uint64_t old = d->Generation();
  d->Unplug();
  std::string error;
  ASSERT_TRUE(d->Plug(&error));
  // Only the length is set: TEST UNIT READY is opcode 0 with zero bytes behind it, so this relies
  // on a new ScsiCommand having a zeroed CDB.
  ScsiCommand tur;
  tur.cdbLength = 6;
  EXPECT_FALSE(d->Execute(tur, old).ioDone);
  EXPECT_EQ(d->Execute(tur, d->Generation()).status, kStatusGood);
}

TEST_F(DeviceTest, SecondUnitAndMissingUnits) {
  LunConfig cd = disk(300, "CD Unit");
  cd.type = LunType::kCdRom;
  cd.sectorSize = 2048;
  cd.writeProtected = true;
  auto d = Make({disk(64), cd});
  uint8_t data[36];
  ASSERT_EQ(Run(*d, {0x12, 0, 0, 0, 36, 0}, kDataIn, data, 36, 1).status, kStatusGood);
  // Peripheral device type 5 is a CD/DVD device.
  EXPECT_EQ(data[0], 0x05);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 7), "CD Unit");
  Run(*d, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, data, 8, 1);
  EXPECT_EQ(data[6], 0x08);  // 2048-byte sectors
  ASSERT_EQ(Run(*d, {0x12, 0, 0, 0, 36, 0}, kDataIn, data, 36, 2).status, kStatusGood);
  // 0x7F says that no unit exists at this number. INQUIRY reports that with good status, whereas
  // other commands to unit 2 fail with 0x25, logical unit not supported.
  EXPECT_EQ(data[0], 0x7F);
  ExpectSense(Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0, 2), {5, 0x25, 0});
}

TEST_F(DeviceTest, ContentsSurviveANewDeviceOnTheSameFolder) {
  std::vector<uint8_t> a(512, 0x4D), b(512, 0);
  {
    auto d = Make({disk(1 << 20)});
    ASSERT_EQ(d->Execute(Rw10(true, 12345, 1, a.data(), 512), d->Generation()).status, kStatusGood);
    // Unplug writes the image to disk, and the end of the scope destroys the device before another
    // one opens the same folder.
    d->Unplug();
  }
  auto d = Make({disk(1 << 20)});
  ASSERT_EQ(d->Execute(Rw10(false, 12345, 1, b.data(), 512), d->Generation()).status, kStatusGood);
  EXPECT_EQ(a, b);
}

TEST_F(DeviceTest, CommandLogKeepsTheLatestCommands) {
  auto d = Make({disk(64)});
  std::vector<uint8_t> buf(512, 0x42);
  // More commands than the log holds, so the oldest must have been dropped by the time of the
  // write.
  for (int i = 0; i < 600; ++i) Run(*d, {0, 0, 0, 0, 0, 0}, kDataIn, nullptr, 0);
  d->Execute(Rw10(true, 5, 1, buf.data(), 512), d->Generation());
  auto log = d->CommandLog();
  ASSERT_EQ(log.size(), CommandLog::kDefaultCapacity);
  const CommandRecord& last = log.back();
  EXPECT_EQ(last.Opcode(), 0x2A);
  EXPECT_EQ(last.cdb[5], 5);
  EXPECT_EQ(last.length, 512u);
  EXPECT_EQ(last.transferred, 512u);
  // A record keeps a limited part of the data written, starting with its first byte.
  ASSERT_EQ(last.dataOut.size(), CommandLog::kDataOutBytes);
  EXPECT_EQ(last.dataOut[0], 0x42);
  d->ClearCommandLog();
  EXPECT_TRUE(d->CommandLog().empty());
}

TEST_F(DeviceTest, CommandLogSinceGivesEachKeptCommandOnce) {
  auto d = Make({disk(64)});
  std::vector<uint8_t> buf(512, 0x42);
  auto write = [&](uint8_t lba) {
    d->Execute(Rw10(true, lba, 1, buf.data(), 512), d->Generation());
  };
  // A watcher starts at 0. It is still 0 after the first look, so plugging in has logged no
  // commands.
  uint64_t seen = 0;
  EXPECT_TRUE(d->CommandLogSince(&seen).empty());
  EXPECT_EQ(seen, 0u);
  write(1);
  write(2);
  auto first = d->CommandLogSince(&seen);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].cdb[5], 1);
  EXPECT_EQ(first[1].cdb[5], 2);
  EXPECT_TRUE(d->CommandLogSince(&seen).empty());
  write(3);
  auto next = d->CommandLogSince(&seen);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].cdb[5], 3);
  // More commands than the log keeps between two looks: the kept ones.
  for (int i = 0; i < 600; ++i) write(static_cast<uint8_t>(i % 64));
  auto flood = d->CommandLogSince(&seen);
  ASSERT_EQ(flood.size(), CommandLog::kDefaultCapacity);
  EXPECT_EQ(flood.back().cdb[5], 599 % 64);
  // 3 earlier writes and 600 new ones: the counter also covers records that fell out of the log
  // before this look.
  EXPECT_EQ(seen, 603u);
  // A cleared log gives nothing old again, and the count goes on.
  write(7);
  d->ClearCommandLog();
  // The write to sector 7 was logged but cleared before anyone looked, so this watcher never gets
  // it.
  EXPECT_TRUE(d->CommandLogSince(&seen).empty());
  write(8);
  auto after = d->CommandLogSince(&seen);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].cdb[5], 8);
  // A fresh watcher sees what is kept.
  uint64_t other = 0;
  // Only the write to sector 8 came after the clearing, so starting from 0 yields one record
  // rather than the whole history.
  EXPECT_EQ(d->CommandLogSince(&other).size(), 1u);
}

// An emulation that answers a vendor opcode, switches identity and units and
// asks to be enumerated again.
class SwitchingEmulation : public DeviceEmulation {
 public:
  // Runs inside Create, before the first Plug, so the first enumeration already shows 0x1111
  // instead of the product id the fixture passed in.
  bool OnAttach(EmulatedDeviceContext& c, std::string* error) override {
    UsbIdentity id = c.Identity();
    id.productId = 0x1111;
    c.SetIdentity(id);
    attached = c.StateFolder();
    return true;
  }
  // Returning true ends the command with the emulation's answer; returning false hands it to the
  // standard command set.
  bool HandleCommand(EmulatedDeviceContext& c, const ScsiCommand& command,
                     ScsiReply& reply) override {
    if (command.cdb[0] == 0x06 && command.cdb[1] == 0x01) {  // read sector 0 raw
      if (!c.ReadSectors(0, 0, 1, command.buffer)) return false;
      ReplyGood(reply, 512);
      return true;
    }
    if (command.cdb[0] == 0x06 && command.cdb[1] == 0x02) {  // mode switch
      UsbIdentity id = c.Identity();
      id.productId = 0x2222;
      c.SetIdentity(id);
      std::vector<LunConfig> luns = c.Luns();
      luns.push_back(luns[0]);
      // Images are kept by file name, so the copied unit needs a name of its own to have separate
      // contents.
      luns[1].imageName = "second.img";
      c.SetLuns(luns);
      // Stored for unit 0 and handed out by the next REQUEST SENSE, even though the mode switch
      // itself ends with good status.
      c.SetPendingSense(0, 0x0B, 0x47, 0x01);
      // This only records a request. The device stays plugged with its old identity until the
      // caller takes the request and acts on it.
      c.Replug(500);
      ReplyGood(reply);
      return true;
    }
    if (command.cdb[0] == 0x06 && command.cdb[1] == 0x03) {
      // No reply is filled in; the test expects the host to see a command that never completed.
      c.VanishNow();
      return true;
    }
    // Counts commands passed on to the standard set, not enumerations; plugEvents counts those.
    ++plugs;
    return false;
  }
  void OnPlug(EmulatedDeviceContext&) override { ++plugEvents; }
  std::string attached;
  int plugs = 0;
  int plugEvents = 0;
};

TEST_F(DeviceTest, EmulationSeesCommandsFirstAndChangesTheNextEnumeration) {
  auto emulation = std::make_unique<SwitchingEmulation>();
  // The device takes over ownership, so this pointer is valid only as long as `d` lives.
  SwitchingEmulation* e = emulation.get();
  auto d = Make({disk(64)}, std::move(emulation));
  EXPECT_EQ(e->attached, folder_ / "dev");
  EXPECT_EQ(e->plugEvents, 1);
  EXPECT_EQ(d->ActiveIdentity().productId, 0x1111);

  std::vector<uint8_t> a(512, 0x77), b(512, 0);
  ASSERT_EQ(d->Execute(Rw10(true, 0, 1, a.data(), 512), d->Generation()).status, kStatusGood);
  EXPECT_EQ(e->plugs, 1);  // the emulation passed WRITE(10) on
  // The emulation reads sector 0 through its context and finds what the standard WRITE(10) stored,
  // so both work on the same image.
  ASSERT_EQ(Run(*d, {0x06, 0x01}, kDataIn, b.data(), 512).status, kStatusGood);
  EXPECT_EQ(a, b);

  ASSERT_EQ(Run(*d, {0x06, 0x02}, kDataIn, nullptr, 0).status, kStatusGood);
  MassStorageDevice::Requests req = d->TakeRequests();
  ASSERT_TRUE(req.replugDelayMs);
  EXPECT_EQ(*req.replugDelayMs, 500u);
  EXPECT_EQ(d->ActiveIdentity().productId, 0x1111);  // until the next enumeration
  uint8_t sense[18];
  // The emulation does not answer opcode 0x03, so this reaches the standard REQUEST SENSE, which
  // reports the sense set during the mode switch.
  Run(*d, {0x03, 0, 0, 0, 18, 0}, kDataIn, sense, 18);
  EXPECT_EQ(sense[2], 0x0B);
  EXPECT_EQ(sense[12], 0x47);
  // The test plays the rig's part and replugs at once; the 500 ms are for the caller to keep, not
  // for the device.
  d->Unplug();
  std::string error;
  ASSERT_TRUE(d->Plug(&error));
  EXPECT_EQ(d->ActiveIdentity().productId, 0x2222);
  EXPECT_EQ(d->ActiveLuns().size(), 2u);
  EXPECT_EQ(e->plugEvents, 2);

  ScsiReply r = Run(*d, {0x06, 0x03}, kDataIn, nullptr, 0);
  EXPECT_FALSE(r.ioDone);
  EXPECT_TRUE(d->TakeRequests().vanish);
}

TEST_F(DeviceTest, RefusingEmulationStopsTheDevice) {
  class Refusing : public DeviceEmulation {
   public:
    bool OnAttach(EmulatedDeviceContext&, std::string* error) override {
      *error = "unknown model";
      return false;
    }
    bool HandleCommand(EmulatedDeviceContext&, const ScsiCommand&, ScsiReply&) override {
      return false;
    }
  };
  // No units are needed, because Create stops when OnAttach refuses.
  MassStorageDevice::Options o;
  o.name = "bad";
  o.stateFolder = folder_ / "bad";
  o.emulation = std::make_unique<Refusing>();
  std::string error;
  EXPECT_FALSE(MassStorageDevice::Create(std::move(o), &error));
  // Create puts the device's name in front of the emulation's own message.
  EXPECT_EQ(error, "bad: unknown model");
}

TEST(EmulationRegistry, RegistersAndRemovesFactories) {
  EXPECT_FALSE(FindEmulationFactory("nothing"));
  // The lookup only has to find the entry and never calls the factory, so one that returns null is
  // enough.
  RegisterEmulationFactory("test-kind", [](const EmulationSpec&, std::string*) {
    return std::unique_ptr<DeviceEmulation>();
  });
  EXPECT_TRUE(FindEmulationFactory("test-kind"));
  // Registering null removes the kind, which also keeps it from staying registered after this
  // test.
  RegisterEmulationFactory("test-kind", nullptr);
  EXPECT_FALSE(FindEmulationFactory("test-kind"));
}

}  // namespace
}  // namespace sim
