/*
 * Drives the emulated flash controller through raw SCSI commands and checks status, sense data,
 * returned pages and the units the drive offers afterwards. Each test makes its own
 * FlashDriveForTest from a named profile, some with a FlashFaults set, and sends commands through
 * In, Out and NoData, for data coming in, data going out and no data. Much of the state has two
 * stages: a write is visible in the pages at once, while capacity, identity and units follow at
 * Replug. Rebuild goes further and starts a new run from the state folder. The fake clock is
 * declared ahead of the drive in each test, so it is in place before the drive is built and
 * outlives it.
 */
#include "sim/flashctl/flash_controller.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/clock.h"
#include "sim/flashctl/flash_drive_for_test.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

namespace ctl = trellon::controller;
using plat::dev::ScsiReply;

// Passes when the command got an answer and the answer is CHECK CONDITION (status 2) with sense
// key 5, ILLEGAL REQUEST. Testing ioDone as well keeps a refused command apart from a drive that
// dropped off and gave no status at all. The text in what names the failing case, since many calls
// share these three checks.
void ExpectIllegal(const ScsiReply& r, const char* what) {
  EXPECT_TRUE(r.ioDone) << what;
  EXPECT_EQ(r.status, 2) << what;
  EXPECT_EQ(SenseKey(r), 5) << what;
}

// An information block as the station builds one, from the drive's own.
std::vector<uint8_t> Block(FlashDriveForTest& drive) {
  std::vector<uint8_t> info = drive.Page("INFO");
  // Fixes the length at the 512 bytes that 06 06 01 sends, so that a block read back can be
  // compared with the written one as a whole vector.
  info.resize(512);
  return info;
}

// Stores v with the highest byte first: 20480 is 0x00005000 and becomes 00 00 50 00. There is no
// range check, so at + 3 must lie inside b; the last field used here, at 508, fills bytes 508 to
// 511 and so ends exactly with the 512-byte block.
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}

// Each request spoils one thing and leaves the rest plausible, so the refusal can be tied to that
// one check. The guard case for the information write, for example, sends the drive's own block
// and puts 12 34 in bytes 3 and 4, where G2 belongs in front of the count.
TEST(FlashControllerTest, WrongGuardsUnknownFunctionsAndZonesAreIllegalRequests) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  std::vector<uint8_t> page(528), block(512);
  ExpectIllegal(drive.In({0x06, 0x77}, page), "unknown sub-function");
  ExpectIllegal(drive.In({0x06, 0x05, 'X', 'Y'}, page), "unknown page");
  ExpectIllegal(drive.Out({0x06, 0x06, 0x02}, block), "information write without 01");
  ExpectIllegal(drive.Out({0x06, 0x06, 0x01, 0x12, 0x34, 0, 5}, Block(drive)), "wrong G2");
  ExpectIllegal(drive.In({0x06, 0x0A, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00}, block), "no G3");
  ExpectIllegal(drive.In({0x06, 0x03, 0, 0, 4, 0, 0, 0, 0, 0x80}, page), "zone 4 of 4");
  ExpectIllegal(drive.NoData({0x06, 0xB7, 0, 9}), "zone erase of zone 9");
  ExpectIllegal(drive.NoData({0x06, 0x35, 12, 1, 2, 3, 4, 5, 6}), "preformat signature");
  ExpectIllegal(drive.NoData({0x06, 0x0D, 0x01, 0, 0, 0, 0, 0, 1, 2, 3}), "LED guard");
  ExpectIllegal(drive.Out({0x0E, 0, 1, 0, 0}, block), "password without G1");
  ExpectIllegal(drive.NoData({0x06, 0xBF, 0, 0, 0x08}), "ISP on a model without it");
  // The standard set still answers what is not a vendor command.
  EXPECT_EQ(drive.NoData({0x00}).status, 0);
}

// Follows one information block through its three stages: stored and readable at once, in force
// after a replug, and still there in a new run. Identity and capacity are checked before the
// replug too, because a block that took effect early would otherwise go unnoticed.
TEST(FlashControllerTest, InformationBlockTakesEffectAtTheNextPlug) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  // Must be taken before the split, as the expected unit sizes are worked out from the undivided
  // capacity.
  const uint64_t before = drive.Capacity();
  std::vector<uint8_t> info = Block(drive);
  info[8] = 0x34;  // vendor and product ids
  info[9] = 0x12;
  info[10] = 0x78;
  info[11] = 0x56;
  PackSerialDescriptor("90830F05001A", info.data() + 96);
  info[16] = 3;
  // The product name has to fill all 16 bytes, 156 to 171, hence the trailing blanks; the unit
  // mode follows directly at 172.
  std::memcpy(info.data() + 156, "FLASH DISK      ", 16);
  info[172] = 7;  // public and secure unit
  info[502] = ctl::SIG2[0];
  info[503] = ctl::SIG2[1];
  PutBe32(info, 504, 4096);   // hidden sectors
  PutBe32(info, 508, 20480);  // partition boundary
  ASSERT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);

  // Read back at once as written; the drive runs as before until replugged.
  std::vector<uint8_t> back = Block(drive);
  EXPECT_EQ(back, info);
  EXPECT_EQ(drive.Device().ActiveIdentity().vendorId, ctl::VID_A);
  EXPECT_EQ(drive.Capacity(), before);

  drive.Replug();
  UsbIdentity id = drive.Device().ActiveIdentity();
  EXPECT_EQ(id.vendorId, 0x1234);
  EXPECT_EQ(id.productId, 0x5678);
  EXPECT_EQ(id.serialNumber, "90830F05001A");
  std::vector<LunConfig> luns = drive.Device().ActiveLuns();
  // Stops the test here if a unit is missing, since the checks below index both entries.
  ASSERT_EQ(luns.size(), 2u);
  // The privacy unit behind the boundary first, the public unit below it second.
  EXPECT_EQ(luns[0].sectorCount, before - 4096 - 20480);
  // The parts add up to the old capacity: (before - 4096 - 20480) for the first unit, 20480 for
  // the second and 4096 hidden sectors that neither unit shows.
  EXPECT_EQ(luns[1].sectorCount, 20480u);
  EXPECT_EQ(drive.Capacity(1), 20480u);
  std::vector<uint8_t> sys = drive.Page("", 1);
  EXPECT_EQ(sys[204], 2);
  EXPECT_EQ(sys[205], 6);
  EXPECT_EQ(sys[206], 10);
  EXPECT_EQ(sys[385], 1);
  EXPECT_EQ(sys[390], 7);
  std::vector<uint8_t> inquiry(44);
  // The product field of standard INQUIRY data is bytes 16 to 31, which is where the name from
  // info[156] has to appear.
  drive.In({0x12, 0, 0, 0, 44}, inquiry);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry.data()) + 16, 16), "FLASH DISK      ");

  // And in the next run, from the state folder.
  drive.Rebuild();
  EXPECT_EQ(drive.Device().ActiveIdentity().serialNumber, "90830F05001A");
  EXPECT_EQ(Block(drive), info);
}

TEST(FlashControllerTest, BlockWithoutSignatureIsRefusedAndTheOldOneKept) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  std::vector<uint8_t> old = Block(drive);
  std::vector<uint8_t> info = old;
  // XOR with 0xFF changes the signature byte whatever its value was, so the block is sure to be
  // wrong in this one place.
  info[196] ^= 0xFF;
  ExpectIllegal(drive.Out({0x06, 0x06, 0x01}, info), "no signature");
  EXPECT_EQ(Block(drive), old);
}

// The command itself can carry bounds beside the block, each behind its own G2: the blocks per
// zone as a big-endian number in bytes 5 and 6 (02 BC is 700) and the zone count in byte 9. The
// capacity goes from 8 * 1000 * 256 = 2048000 sectors to 5 * 700 * 256 = 896000, but not before
// the replug.
TEST(FlashControllerTest, BoundsOfTheInformationWriteNarrowTheClassicLayout) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150"));
  // 700 blocks per zone (5-6 behind G2) in 5 zones (9 behind G2).
  std::vector<uint8_t> cdb = {0x06, 0x06, 0x01,       ctl::G2[0], ctl::G2[1],
                              0x02, 0xBC, ctl::G2[0], ctl::G2[1], 5};
  ASSERT_EQ(drive.Out(cdb, Block(drive)).status, 0);
  EXPECT_EQ(drive.Capacity(), 8u * 1000 * 256);
  drive.Replug();
  EXPECT_EQ(drive.Capacity(), 5u * 700 * 256);
  std::vector<uint8_t> rd = drive.Page("RD");
  EXPECT_EQ(rd[1], 5);
  // The RD page holds the count low byte first, unlike the command: BC 02 gives 0xBC + 0x200 =
  // 700.
  EXPECT_EQ(rd[2] | rd[3] << 8, 700);
}

TEST(FlashControllerTest, HiddenAreaThroughTheRawSectorCommands) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  std::vector<uint8_t> info = Block(drive);
  info[502] = ctl::SIG2[0];
  info[503] = ctl::SIG2[1];
  // Sets aside 64 hidden sectors, numbered 0 to 63 in the raw commands; they exist from the replug
  // on, so the raw write has to come after it.
  PutBe32(info, 504, 64);
  ASSERT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);
  drive.Replug();
  std::vector<uint8_t> data(2 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
  // Bytes 2 to 5 hold the sector and 7 to 8 the count. Sectors 62 and 63 are the last two of the
  // area, so 62 + 2 = 64 just fits.
  std::vector<uint8_t> write = {0x06, 0x0B, 0, 0, 0, 62, 0, 0, 2, ctl::G4[0], ctl::G4[1]};
  ASSERT_EQ(drive.Out(write, data).status, 0);
  std::vector<uint8_t> read(2 * 512);
  ASSERT_EQ(drive.In({0x06, 0x0A, 0, 0, 0, 62, 0, 0, 2, ctl::G3[0], ctl::G3[1]}, read).status, 0);
  EXPECT_EQ(read, data);
  // The write guard is not the read guard, and the area ends at 64.
  ExpectIllegal(drive.In({0x06, 0x0A, 0, 0, 0, 0, 0, 0, 1, ctl::G4[0], ctl::G4[1]}, read),
                "read with G4");
  // One sector further on, 63 + 2 = 65 exceeds 64, so the request is refused although its first
  // sector is valid. ASC 0x21, logical block address out of range, tells this apart from the guard
  // error above.
  ScsiReply r = drive.In({0x06, 0x0A, 0, 0, 0, 63, 0, 0, 2, ctl::G3[0], ctl::G3[1]}, read);
  ExpectIllegal(r, "past the hidden area");
  EXPECT_EQ(Asc(r), 0x21);
}

// What the host wrote through the single unit before the split is the
// content of the units after it: the first (privacy) unit starts at the
// boundary, the second (public) unit holds the sectors below it, and the
// hidden area is the flash's last sectors.
TEST(FlashControllerTest, SplitUnitsAndHiddenAreaShowWhatTheSingleUnitHeld) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  const uint32_t total = static_cast<uint32_t>(drive.Capacity());
  const uint32_t hidden = 64, boundary = 20480;
  auto sector = [](uint8_t tag) { return std::vector<uint8_t>(512, tag); };
  // WRITE(10) of one sector filled with a single tag byte, so a sector read later shows by its
  // content where it was written. The address goes big-endian into bytes 2 to 5.
  auto write10 = [&](uint32_t lba, uint8_t tag, uint8_t lun = 0) {
    return drive.Out({0x2A, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                      static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 1},
                     sector(tag), lun);
  };
  // The status check is an EXPECT because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a lambda that returns data.
  auto read10 = [&](uint32_t lba, uint8_t lun = 0) {
    std::vector<uint8_t> data(512);
    EXPECT_EQ(drive
                  .In({0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                       static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 1},
                      data, lun)
                  .status,
              0);
    return data;
  };
  // The three tags sit on the edges of the future parts: 20479 is the last sector below the
  // boundary, 20480 the first at it, and total - 64 the first hidden one. An offset wrong by a
  // single sector would miss them.
  ASSERT_EQ(write10(boundary - 1, 0x11).status, 0);
  ASSERT_EQ(write10(boundary, 0x22).status, 0);
  ASSERT_EQ(write10(total - hidden, 0x33).status, 0);
  std::vector<uint8_t> info = Block(drive);
  info[172] = 7;
  info[502] = ctl::SIG2[0];
  info[503] = ctl::SIG2[1];
  PutBe32(info, 504, hidden);
  PutBe32(info, 508, boundary);
  ASSERT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);
  drive.Replug();
  ASSERT_EQ(drive.Device().ActiveLuns().size(), 2u);
  // The same sectors under their new addresses: 20479 keeps its number on unit 1, 20480 becomes
  // sector 0 of unit 0, and total - 64 is raw sector 0.
  EXPECT_EQ(read10(boundary - 1, 1), sector(0x11));
  EXPECT_EQ(read10(0), sector(0x22));
  std::vector<uint8_t> raw(512);
  ASSERT_EQ(drive.In({0x06, 0x0A, 0, 0, 0, 0, 0, 0, 1, ctl::G3[0], ctl::G3[1]}, raw).status, 0);
  EXPECT_EQ(raw, sector(0x33));
  // And the other way: a write to the privacy unit lands behind the boundary.
  ASSERT_EQ(write10(1, 0x44).status, 0);
  ASSERT_EQ(write10(5, 0x55, 1).status, 0);
  // Mode 3 brings back a single unit over both parts, with the hidden area and boundary fields
  // left as they were. Sector 1 of the privacy unit is then 20480 + 1 = 20481, and sector 5 of the
  // public unit is 5 again.
  info[172] = 3;
  ASSERT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);
  drive.Replug();
  EXPECT_EQ(read10(boundary + 1), sector(0x44));
  EXPECT_EQ(read10(5), sector(0x55));
}

// A positive fault count is used up by the failing commands and the next one succeeds; with -1 the
// security status still fails after three tries. The kinds differ by sense key: 2 (not ready) for
// TEST UNIT READY, 4 (hardware error) for MODE SENSE and 3 (medium error) for the information
// write.
TEST(FlashControllerTest, CommandFaultsFailAsManyTimesAsSet) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.testUnitReadyFailures = 2;
  faults.modeSenseFailures = 1;
  faults.securityFailures = -1;
  faults.infoWriteFailures = 1;
  FlashDriveForTest drive(*FindProfile("qx7150-small"), faults);
  ScsiReply r = drive.NoData({0x00});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SenseKey(r), 2);
  EXPECT_EQ(drive.NoData({0x00}).status, 2);
  EXPECT_EQ(drive.NoData({0x00}).status, 0);
  std::vector<uint8_t> sense(192), status(8);
  r = drive.In({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192}, sense);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SenseKey(r), 4);
  EXPECT_EQ(drive.In({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192}, sense).status, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(drive.In({0x0D}, status).status, 2);
  std::vector<uint8_t> old = Block(drive);
  std::vector<uint8_t> info = old;
  // Makes the block differ from the stored one; with identical data, the comparison after the
  // failed write could not show whether anything had been stored.
  info[8] ^= 1;
  r = drive.Out({0x06, 0x06, 0x01}, info);
  EXPECT_EQ(SenseKey(r), 3);
  EXPECT_EQ(Block(drive), old);  // the failed write changed nothing
  EXPECT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);
}

// The write itself reports success, and the trouble shows when pages are read afterwards. It hits
// the RD page as well as INFO and lasts until the next plug.
TEST(FlashControllerTest, BlockThatCannotBeReadBackAfterItsWrite) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.infoReadBackFails = true;
  FlashDriveForTest drive(*FindProfile("qx7150-small"), faults);
  std::vector<uint8_t> info = Block(drive);  // reads before the write work
  ASSERT_EQ(drive.Out({0x06, 0x06, 0x01}, info).status, 0);
  std::vector<uint8_t> page(528);
  EXPECT_EQ(SenseKey(drive.In({0x06, 0x05, 'I', 'N', 'F', 'O'}, page)), 3);
  EXPECT_EQ(SenseKey(drive.In({0x06, 0x05, 'R', 'D'}, page)), 3);
  drive.Replug();
  EXPECT_EQ(drive.In({0x06, 0x05, 'R', 'D'}, page).status, 0);
}

// The two commands order the page number differently: the write takes it high byte first in bytes
// 7 and 8 (0, 5 is page 5), the read low byte first (6, 0 is page 6). Block 300 is 01 2C in both.
TEST(FlashControllerTest, PhysicalPagesWriteReadEraseAndFailToReadBack) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.unreadablePages.insert({1, 7, 3});
  FlashDriveForTest drive(*FindProfile("qx7150-small"), faults);
  std::vector<uint8_t> pages(2 * 528);
  // The byte value repeats after 256 bytes and a page has 528, so the second page starts at 528 -
  // 512 = 0x10 and the first at 0. That makes the two pages distinguishable when page 6 is
  // compared with the second half.
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<uint8_t>(i);
  // Two pages at zone 2, block 300, page 5 (big-endian page number).
  ASSERT_EQ(drive.Out({0x06, 0x02, 0, 2, 2, 0x01, 0x2C, 0, 5, 0x80}, pages).status, 0);
  std::vector<uint8_t> page(528);
  ASSERT_EQ(drive.In({0x06, 0x03, 0, 0, 2, 0x01, 0x2C, 6, 0, 0x80}, page).status, 0);  // LE 6
  EXPECT_EQ(std::vector<uint8_t>(pages.begin() + 528, pages.end()), page);
  ASSERT_EQ(drive.NoData({0x06, 0x01, 0, 0, 2, 0x01, 0x2C, 0}).status, 0);
  drive.In({0x06, 0x03, 0, 0, 2, 0x01, 0x2C, 0, 6, 0x80}, page);
  EXPECT_EQ(page, std::vector<uint8_t>(528, 0xFF));
  // Zone 1, block 7, page 3 is the address put into unreadablePages; it answers with sense key 3,
  // medium error, instead of data.
  ScsiReply r = drive.In({0x06, 0x03, 0, 0, 1, 0, 7, 3, 0, 0x80}, page);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SenseKey(r), 3);
  // A page past the end of the block reads erased, as the station's probe expects.
  EXPECT_EQ(drive.In({0x06, 0x03, 0, 0, 2, 0x01, 0xF4, 64, 0, 0x80}, page).status, 0);
}

TEST(FlashControllerTest, SystemBlocksSitAtTheTopOfTheLastZoneUntilErased) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7170"));
  std::vector<uint8_t> page(528);
  // Zone 3 (the last of four), blocks 1023 and 1022.
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFF, 4, 0, 0x80}, page);
  // The mark stands at byte 512, the first one behind the 512 data bytes of the 528-byte page,
  // while the table entries are inside the data.
  EXPECT_EQ(page[512], 'B');
  EXPECT_EQ(page[513], 'T');
  // Entries are 16-bit big-endian block numbers counted over the whole flash, as zone * 1024 +
  // block. Here 3 * 1024 + 960 = 4032, stored as 0F C0.
  uint32_t first = page[496] << 8 | page[497];
  EXPECT_EQ(first, 3u * 1024 + 960);
  EXPECT_EQ(page[498] | page[499], 0);  // one entry: no bad blocks in the zone
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFE, 0, 0, 0x80}, page);
  EXPECT_EQ(page[512], 'C');
  EXPECT_EQ(page[513], 'S');
  // Past the marked half, the table page has no mark but the same entries.
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFF, 131, 0, 0x80}, page);
  EXPECT_EQ(page[512], 0xFF);
  EXPECT_EQ(uint32_t(page[496] << 8 | page[497]), first);

  ASSERT_EQ(drive.NoData({0x06, 0xB7, 0, 3, 0, 0, 0, 0, 0, 0x11}).status, 0);
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFF, 4, 0, 0x80}, page);
  EXPECT_EQ(page, std::vector<uint8_t>(528, 0xFF));
  // Preformat rebuilds them.
  std::vector<uint8_t> cdb = {0x06, 0x35, 12};
  cdb.insert(cdb.end(), ctl::SIG6, ctl::SIG6 + 6);
  ASSERT_EQ(drive.NoData(cdb).status, 0);
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFF, 4, 0, 0x80}, page);
  EXPECT_EQ(page[512], 'B');
}

// With the fault set, the first table entry is 3 * 1024 + 1022 = 4094 instead of 4032, so it names
// the very block that carries the C S mark, directly below the table.
TEST(FlashControllerTest, FullBadBlockTableReachesTheReserveBlock) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.badBlockTableFull = true;
  FlashDriveForTest drive(*FindProfile("qx7170"), faults);
  std::vector<uint8_t> page(528);
  drive.In({0x06, 0x03, 0, 0, 3, 0x03, 0xFF, 0, 0, 0x80}, page);
  EXPECT_EQ(uint32_t(page[496] << 8 | page[497]), 3u * 1024 + 1022);
}

TEST(FlashControllerTest, SampledTopBlocksAroundTheEraseThreshold) {
  plat::ScopedFakeClock clock;
  for (uint32_t top : {79u, 80u}) {
    FlashProfile profile = *FindProfile("qx7130-worn");
    profile.badBlocksTop = top;
    // A new drive in each round, because the erase at the end clears the marks that the next count
    // needs.
    FlashDriveForTest drive(profile);
    // The station's sample: page 0 of the top 100 blocks of the last zone.
    uint32_t bad = 0;
    std::vector<uint8_t> page(528);
    for (uint32_t b = 1023; b > 923; --b) {
      // Clears what the previous block left behind. A read that delivered nothing would leave 0 at
      // byte 517 and count as bad, rather than repeating the last result.
      page.assign(528, 0);
      drive.In(
          {0x06, 0x03, 0, 0, 1, static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b), 0, 0, 0x80},
          page);
      // Any value but 0xFF at byte 517 marks a bad block. The loop covers 1023 down to 924, 100
      // blocks, so both 79 and 80 marks fit into the sample.
      bad += page[517] != 0xFF ? 1 : 0;
    }
    EXPECT_EQ(bad, top);
    // This part's erase clears the marks.
    for (uint32_t z = 0; z < 4; ++z) drive.NoData({0x06, 0xB7, 0, static_cast<uint8_t>(z)});
    drive.In({0x06, 0x03, 0, 0, 1, 0x03, 0xF0, 0, 0, 0x80}, page);
    EXPECT_EQ(page[517], 0xFF);
  }
}

// Raising a bank's bound takes blocks away from its data, and the RD page shows the new split
// before the replug while the capacity follows after it.
TEST(FlashControllerTest, PreformatWithBoundsSetsTheBankSizes) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7140"));
  // Bank 0 bound 1024 (G5 at 6, 7-8), bank 1 bound 1024 (G5 at 11, 12-13).
  std::vector<uint8_t> cdb = {
      0x06, 0x35, 12, ctl::SIG6[0], ctl::SIG6[1], ctl::SIG6[2], ctl::G5, 0x04,
      0x00, 0,    0,  ctl::G5,      0x04,         0x00};
  ASSERT_EQ(drive.NoData(cdb).status, 0);
  std::vector<uint8_t> status(8);
  drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status);
  EXPECT_EQ(status[1], 0);
  std::vector<uint8_t> rd = drive.Page("RD");
  // The bank's total stays the same, so 1024 + a0 + spares(a0) equals 24 + 1900 + spares(1900).
  // Leaving the spares aside, a0 would be 24 + 1900 - 1024 = 900; the rest is the difference
  // between the two spare counts, which is why SpareBlocks appears on both sides.
  uint32_t a0 = rd[25] | rd[26] << 8, r31 = rd[31] | rd[32] << 8;
  EXPECT_EQ(r31, 1024u);
  // The bank keeps its blocks: bound + data + spares of the data.
  EXPECT_EQ(a0 + SpareBlocks(a0, 1024), 24u + 1900 + SpareBlocks(1900, 1024) - 1024);
  drive.Replug();
  EXPECT_EQ(drive.Capacity(), 2u * a0 * 256);
}

// A failing preformat still ends with good status; the failure is found by asking for the status
// with 06 A0, where byte 1 is then 1. Malformed option bytes, in contrast, are refused by the
// command itself.
TEST(FlashControllerTest, PreformatChecksItsMarkersAndReportsFailureInTheStatus) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.preformatFails = true;
  FlashDriveForTest drive(*FindProfile("qx7150"), faults);
  std::vector<uint8_t> plain = {0x06, 0x35, 12};
  plain.insert(plain.end(), ctl::SIG6, ctl::SIG6 + 6);
  // The command so far has 3 + 6 = 9 bytes. It is extended with zeros because the variants below
  // write to bytes 9, 10 and 11, which must exist first.
  plain.resize(16, 0);
  std::vector<uint8_t> onePlane = plain;
  onePlane[9] = ctl::G6[0];
  onePlane[10] = ctl::G6[1];
  std::vector<uint8_t> drivePreformat = plain;
  drivePreformat[9] = ctl::G7;
  std::vector<uint8_t> badOption = plain;
  badOption[9] = 0x42;
  std::vector<uint8_t> badSecond = plain;
  badSecond[11] = 0x42;
  EXPECT_EQ(drive.NoData(onePlane).status, 0);
  EXPECT_EQ(drive.NoData(drivePreformat).status, 0);
  ExpectIllegal(drive.NoData(badOption), "option bytes");
  ExpectIllegal(drive.NoData(badSecond), "second count without G5");
  // A block count narrows the classic layout.
  std::vector<uint8_t> counted = {0x06,         0x35,    12,   ctl::SIG6[0], ctl::SIG6[1],
                                  ctl::SIG6[2], ctl::G5, 0x03, 0xE0};
  ASSERT_EQ(drive.NoData(counted).status, 0);
  // Bytes 6 to 8 held G5 and the count 03 E0, 992, in place of the last three signature bytes. The
  // RD page states the narrowed layout even though this preformat is set to fail.
  std::vector<uint8_t> rd = drive.Page("RD");
  EXPECT_EQ(rd[2] | rd[3] << 8, 992);
  std::vector<uint8_t> status(8);
  drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status);
  EXPECT_EQ(status[1], 1);
}

// The two counts are independent: three failed ID reads leave the single status failure untouched,
// so the first status read still fails and the second succeeds.
TEST(FlashControllerTest, FlashIdAndStatusReadsFailAsManyTimesAsSet) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.flashIdFailures = 3;
  faults.statusFailures = 1;
  FlashDriveForTest drive(*FindProfile("qx7150-small"), faults);
  std::vector<uint8_t> id(512), status(8);
  for (int i = 0; i < 3; ++i) {
    ScsiReply r = drive.In({0x06, 0x56}, id);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(SenseKey(r), 4);
  }
  EXPECT_EQ(drive.In({0x06, 0x56}, id).status, 0);
  EXPECT_EQ(drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status).status, 2);
  EXPECT_EQ(drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status).status, 0);
}

TEST(FlashControllerTest, LedCommandWithItsGuard) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7120"));
  std::vector<uint8_t> zeros(512);
  std::vector<uint8_t> cdb = {
      0x06, 0x0D, 0x01, 0, 0, 0, 0, 0, ctl::kLedGuard[0], ctl::kLedGuard[1], ctl::kLedGuard[2]};
  ASSERT_EQ(drive.Out(cdb, zeros).status, 0);  // the QX7120 form: 512 bytes out
  EXPECT_TRUE(drive.Controller().LedFlashing());
  // A replug switches the flashing off, so the check after the second command proves that the form
  // without data works by itself and does not see the earlier state.
  drive.Replug();
  EXPECT_FALSE(drive.Controller().LedFlashing());
  ASSERT_EQ(drive.NoData(cdb).status, 0);
  EXPECT_TRUE(drive.Controller().LedFlashing());
}

// The first write shows that the sector is writable, so the later refusal with sense key 7, data
// protect, comes from the switch. The switch is set on a running drive and acts on the next
// command without a replug; reading goes on as before.
TEST(FlashControllerTest, LockSwitchWriteProtectsTheUnits) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  std::vector<uint8_t> sector(512, 0x11);
  std::vector<uint8_t> write10 = {0x2A, 0, 0, 0, 0, 200, 0, 0, 1};
  ASSERT_EQ(drive.Out(write10, sector).status, 0);
  FlashFaults faults;
  faults.lockSwitch = true;
  drive.Controller().SetFaults(faults);
  ScsiReply r = drive.Out(write10, sector);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(SenseKey(r), 7);
  std::vector<uint8_t> read(512);
  EXPECT_EQ(drive.In({0x28, 0, 0, 0, 0, 200, 0, 0, 1}, read).status, 0);
  std::vector<uint8_t> mode(40);
  drive.In({0x5A, 0, 0xBF, 0, 0, 0, 0, 0x01, 0x28}, mode);
  // Byte 3 of the ten-byte mode header is the device-specific parameter, and its top bit reports
  // write protection, so a host can learn of the lock without trying a write.
  EXPECT_NE(mode[3] & 0x80, 0);
}

// The fault is tied to the sub-function in byte 1 of the 06 command, here the preformat. A drive
// that is gone returns no status, hence ioDone is false, and it stays that way for the plain TEST
// UNIT READY that follows.
TEST(FlashControllerTest, DriveDropsOffInTheMiddleOfACommand) {
  plat::ScopedFakeClock clock;
  FlashFaults faults;
  faults.dropOnVendorCommand = 0x35;
  FlashDriveForTest drive(*FindProfile("qx7150-small"), faults);
  std::vector<uint8_t> cdb = {0x06, 0x35, 12};
  cdb.insert(cdb.end(), ctl::SIG6, ctl::SIG6 + 6);
  ScsiReply r = drive.NoData(cdb);
  EXPECT_FALSE(r.ioDone);
  EXPECT_FALSE(drive.NoData({0x00}).ioDone);
  EXPECT_TRUE(drive.Device().TakeRequests().vanish);
}

TEST(FlashControllerTest, PhysicalPagesAndPasswordSurviveTheNextRun) {
  plat::ScopedFakeClock clock;
  FlashDriveForTest drive(*FindProfile("qx7150-small"));
  std::vector<uint8_t> page(528, 0x3C);
  // One page at zone 0, block 9, page 1. The page number is 0, 1 in this write and 1, 0 in the
  // read below, as the two commands use opposite byte orders.
  ASSERT_EQ(drive.Out({0x06, 0x02, 0, 1, 0, 0, 9, 0, 1, 0x80}, page).status, 0);
  std::vector<uint8_t> block(512);
  std::memcpy(block.data() + 16, "tkrv", 4);
  ASSERT_EQ(drive.Out({0x0E, 0, 1, ctl::G1[0], ctl::G1[1]}, block).status, 0);
  // Starts a new run on the same state folder, so the page and the password can no longer come
  // from the first controller's memory.
  drive.Rebuild();
  std::vector<uint8_t> back(528);
  drive.In({0x06, 0x03, 0, 0, 0, 0, 9, 1, 0, 0x80}, back);
  EXPECT_EQ(back, page);
  EXPECT_TRUE(drive.Controller().PasswordSet());
}

}  // namespace
}  // namespace sim::flashctl
