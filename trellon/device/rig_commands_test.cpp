// The command layer against the simulated controller: standard commands,
// each vendor command group with the bytes it brings back, volume lock and
// dismount, the unplug checks, and drives that fail or drop off.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/win_types.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using testing::FlashRig;

// Registers the station's texts and runs on a fake clock, so the waits in these tests can be
// measured exactly. Each test builds its own rig, and no controller state carries over from one to
// the next.
class RigCommandsTest : public ::testing::Test {
 protected:
  RigCommandsTest() { RegisterTrellonStrings(); }
  // A device object on the drive's first unit.
  void Attach(FlashRig& rig, CSlotDevice& dev, const std::string& name = "drive") {
    // The letter is asked for at the moment of the call, so the drive must be plugged in and have
    // one. After a replug a test calls this again, because the device would otherwise go on using
    // the earlier letter.
    dev.ident.letter = static_cast<uint8_t>(rig.Letter(name) - 'A');
    dev.ident.secondLunLetter = kNoLetter;
  }
  int Count(FlashRig& rig, uint8_t opcode) {
    int n = 0;
    // The comparison adds 1 for each record whose first CDB byte, the opcode, matches. Only the
    // log of the drive named "drive" is searched.
    for (const sim::CommandRecord& c : rig.Rig().CommandLog("drive")) n += c.cdb[0] == opcode;
    return n;
  }

  plat::ScopedFakeClock clock;
};

TEST_F(RigCommandsTest, StandardCommandsAnswerWithTheDrivesData) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  const char L = dev.Letter();
  uint8_t sense[18] = {0xEE};
  EXPECT_EQ(dev.TestUnitReady(L, sense), 0);
  EXPECT_EQ(sense[2], 0);
  ASSERT_EQ(dev.Inquiry(L), 0);
  EXPECT_EQ(std::memcmp(dev.m_InquiryData + kInquiryTagOffset, kInquiryTag, 8), 0);
  EXPECT_EQ(std::memcmp(dev.m_InquiryData + 8, "QXTEK   ", 8), 0);
  uint8_t capacity[8] = {};
  ASSERT_EQ(dev.ReadCapacity(L, capacity), 0);
  // The reply holds the last sector's number, high byte first, so 1 is added. Two zones of 500
  // blocks with 64 sectors each make 64000 sectors, the size that later tests count from.
  EXPECT_EQ(Be32(capacity) + 1, 2u * 500 * 64);
  EXPECT_EQ(Be32(capacity + 4), 512u);
  uint8_t mode[40] = {};
  EXPECT_EQ(dev.ModeSense10(L, mode), 0);
  // Bit 7 of byte 3 in the MODE SENSE(10) header is the write-protect flag.
  EXPECT_EQ(mode[3] & 0x80, 0);  // not write-protected
  uint8_t request[18] = {};
  EXPECT_EQ(dev.RequestSense(L, request), 0);

  // Sectors written, verified on the way and read back.
  std::vector<uint8_t> out(8 * 512), in(8 * 512);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 31 + 7);
  dev.m_F2Merged = dev.m_WriteVerify = 1;
  EXPECT_EQ(dev.ReadWrite10(L, 1000, 8, out.data(), false), 0);
  EXPECT_EQ(dev.ReadWrite10(L, 1000, 8, in.data(), true), 0);
  EXPECT_EQ(in, out);
  // The same through the kept handle.
  plat::HANDLE h = dev.OpenVolumeHandle(L);
  ASSERT_NE(h, plat::kInvalidHandleValue);
  // Cleared so that the match below can only come from the new read and not from bytes left by the
  // last one.
  std::fill(in.begin(), in.end(), 0);
  EXPECT_EQ(dev.NT_readwrite_sectors(h, 1000, 8, in.data(), true), 0);
  EXPECT_EQ(in, out);
  // Nothing reads sector 2000 back in the test itself; m_WriteVerify is still 1, so the method
  // makes the comparison and a mismatch would give a nonzero result.
  EXPECT_EQ(dev.NT_readwrite_sectors(h, 2000, 8, out.data(), false), 0);
  dev.CloseVolumeHandle(&h);
  EXPECT_EQ(dev.MyHandle, plat::kInvalidHandleValue);
  // Past the end of the unit: ILLEGAL REQUEST, after ten sends.
  rig.ClearLog("drive");
  // Sectors run from 0 to 63999, so 64000 is the first one that doesn't exist.
  EXPECT_EQ(dev.ReadWrite10(L, 64000, 1, in.data(), true), -5);
  EXPECT_EQ(Count(rig, 0x28), 10);
}

TEST_F(RigCommandsTest, FailingSectorsAndWriteProtectGiveTheirSenseKeys) {
  // The third string goes unchanged into the drive's section of the rig text, one key to a line.
  // Sector 300 fails when read and sector 400 when written, so the two directions are tested
  // apart.
  FlashRig rig({{"drive", "qx7150-small", "read_errors = 300\nwrite_errors = 400\n"},
                {"locked", "qx7150-small", "lock_switch = 1\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  std::vector<uint8_t> data(512);
  EXPECT_EQ(dev.ReadWrite10(dev.Letter(), 300, 1, data.data(), true), -3);
  // The low four bits are the sense key, 3 for a medium error; the upper bits of this byte are
  // flags and have to be masked off.
  EXPECT_EQ(dev.m_LastSense[2] & 0x0F, 3);
  EXPECT_EQ(dev.ReadWrite10(dev.Letter(), 400, 1, data.data(), false), -3);
  CSlotDevice locked;
  Attach(rig, locked, "locked");
  EXPECT_EQ(locked.ReadWrite10(locked.Letter(), 10, 1, data.data(), true), 0);
  // Sense key 7 is DATA PROTECT. The read just before succeeds, which shows that the switch blocks
  // writing only.
  EXPECT_EQ(locked.ReadWrite10(locked.Letter(), 10, 1, data.data(), false), -7);
  uint8_t mode[40] = {};
  ASSERT_EQ(locked.ModeSense10(locked.Letter(), mode), 0);
  EXPECT_EQ(mode[3] & 0x80, 0x80);
}

TEST_F(RigCommandsTest, SystemPagesAndStatusReplies) {
  FlashRig rig({{"drive", "qx7150", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  const char L = dev.Letter();
  // Room for 512 bytes of data and the 16 that follow them; the INFO check below looks at byte
  // 512, the first of those.
  std::vector<uint8_t> page(528);
  // With a null name the method reads the page that ScanLetter keeps as idPage. Its 16-bit fields
  // checked here are stored low byte first.
  ASSERT_EQ(dev.ReadNamedPage(L, nullptr, page.data()), 0);
  EXPECT_EQ(Le16(page.data() + 382), W13);
  EXPECT_EQ(std::memcmp(page.data() + 196, SIG6, 6), 0);
  EXPECT_EQ(Le16(page.data() + 450), kPageVersionMarker);
  ASSERT_EQ(dev.ReadNamedPage(L, "RD", page.data()), 0);
  EXPECT_EQ(page[0], kRdPageValid);
  EXPECT_EQ(page[1], 8);
  EXPECT_EQ(Le16(page.data() + 2), 1000);
  EXPECT_EQ(Le16(page.data() + 4), 256);
  ASSERT_EQ(dev.ReadNamedPage(L, "INFO", page.data()), 0);
  EXPECT_EQ(std::memcmp(page.data() + 196, SIG6, 6), 0);
  EXPECT_EQ(page[512], 0xFF);
  EXPECT_EQ(dev.ReadNamedPage(L, "XYZ", page.data()), -5);

  uint8_t status[8] = {};
  ASSERT_EQ(dev.ReadControllerStatus(L, 1, status), 0);
  // This is the same byte that GetFlashId returns second, so the status reply and the flash ID
  // must agree about the chip.
  EXPECT_EQ(status[6], 0xDC);
  EXPECT_EQ(status[7], 2);
  uint8_t id[512] = {};
  ASSERT_EQ(dev.GetFlashId(L, id), 0);
  EXPECT_EQ(id[0], 0xEC);
  EXPECT_EQ(id[1], 0xDC);
  ASSERT_EQ(dev.ReadFlashIdPage(L, page.data()), 0);
  EXPECT_EQ(std::memcmp(page.data(), kFlashIdPageHeader, 8), 0);
  // The flash ID follows the eight-byte header, so its first byte lands at offset 8.
  EXPECT_EQ(page[8], 0xEC);
  EXPECT_EQ(dev.SendVendor30(L), 0);

  // An unknown sub-function: CHECK CONDITION, ILLEGAL REQUEST, sense kept.
  uint8_t cdb[16] = {0x06, 0x99};
  EXPECT_EQ(dev.SendScsiCommand(L, cdb, 1, page.data(), 528, 10), -5);
  EXPECT_EQ(dev.m_LastSense[2] & 0x0F, 5);
  // Additional sense code 0x24 means an invalid field in the CDB, which tells a bad sub-function
  // apart from other illegal requests.
  EXPECT_EQ(dev.m_LastSense[12], 0x24);
}

TEST_F(RigCommandsTest, PhysicalPagesBlocksZonesAndPreformat) {
  // Zone 1, block 20, page 3: the page that the read after the loop expects to fail.
  FlashRig rig({{"drive", "qx7150-small", "fault_page = 1/20/3\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  const char L = dev.Letter();
  std::vector<uint8_t> out(2 * 528), in(528);
  // The pattern repeats every 251 bytes, which does not divide 528. The second page therefore
  // starts at 528 % 251 = 26 and differs from the first, so mixing up the two pages would be
  // noticed.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i % 251);
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    // Two pages starting at page 4 fill pages 4 and 5. Reading page 5 must then return the second
    // half of the buffer.
    ASSERT_EQ(dev.WritePhysicalPages(L, 0, 100, 4, 0x80, bigEndian, 2, out.data()), 0);
    ASSERT_EQ(dev.ReadPhysicalPage(L, 0, 100, 5, 0x80, bigEndian, in.data()), 0);
    EXPECT_EQ(std::memcmp(in.data(), out.data() + 528, 528), 0);
    // EraseBlock takes no byte-order flag, so finding the page blank afterwards shows that the
    // flag did not change which block was meant. The erase also readies the block for the second
    // pass, since flash has to be erased before it is written again.
    ASSERT_EQ(dev.EraseBlock(L, 0, 100, 0), 0);
    ASSERT_EQ(dev.ReadPhysicalPage(L, 0, 100, 5, 0x80, bigEndian, in.data()), 0);
    // Erased flash reads as all ones.
    EXPECT_EQ(in, std::vector<uint8_t>(528, 0xFF));
  }
  EXPECT_EQ(dev.ReadPhysicalPage(L, 1, 20, 3, 0, false, in.data()), -3);  // does not read back
  EXPECT_EQ(dev.ReadPhysicalPage(L, 9, 0, 0, 0, false, in.data()), -5);   // no such zone
  EXPECT_EQ(dev.EraseBlock(L, 0, 600, 0), -5);
  // Zone 3 is accepted and zone 4 refused, so the physical commands reach beyond the two zones
  // that make up the 64000 public sectors.
  EXPECT_EQ(dev.EraseZone(L, 3, 0), 0);
  EXPECT_EQ(dev.EraseZone(L, 4, 0), -5);

  // Preformat: the signature is required; the status reply tells the outcome.
  EXPECT_EQ(dev.SendPreformatCommand(L, 1, false, 0, 0, 0, 0, false, false, false), -5);
  EXPECT_EQ(dev.SendPreformatCommand(L, 1, true, 0, 0, 0, 0, false, false, false), 0);
  // The 400 passed here has to come back in bytes 2 and 3 of the RD page, low byte first, where
  // the last check of this test looks for it.
  EXPECT_EQ(dev.SendPreformatCommand(L, 1, true, 0, 400, 0, 0, false, false, true), 0);
  uint8_t status[8] = {};
  ASSERT_EQ(dev.ReadControllerStatus(L, 1, status), 0);
  EXPECT_EQ(status[1], 0);
  std::vector<uint8_t> rd(528);
  ASSERT_EQ(dev.ReadNamedPage(L, "RD", rd.data()), 0);
  EXPECT_EQ(Le16(rd.data() + 2), 400);
}

TEST_F(RigCommandsTest, FailedPreformatShowsInTheStatusReply) {
  FlashRig rig({{"drive", "qx7150-small", "fault_preformat = 1\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  // The command itself returns 0 although the preformat fails, so its return value doesn't tell
  // the outcome. Byte 1 of the status reply does: 1 here, 0 after a preformat that worked.
  EXPECT_EQ(dev.SendPreformatCommand(dev.Letter(), 1, true, 0, 0, 0, 0, false, false, false), 0);
  uint8_t status[8] = {};
  ASSERT_EQ(dev.ReadControllerStatus(dev.Letter(), 1, status), 0);
  EXPECT_EQ(status[1], 1);
}

TEST_F(RigCommandsTest, PasswordCycleAndSecurityState) {
  FlashRig rig({{"drive", "qx7150-secure", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  const char L = dev.Letter();
  uint8_t state[8] = {};
  ASSERT_EQ(dev.GetSecurityStatus(L, 0, 0, state), 0);
  EXPECT_EQ(state[0], kSecurityNoPassword);
  std::vector<uint8_t> block(512, 0);
  std::memcpy(block.data() + 16, "tkrv", 4);
  // A refused password block gives a positive 2, not a negated sense key as the other refused
  // vendor commands do.
  EXPECT_EQ(dev.SendPasswordBlock(L, 1, false, block.data()), 2);  // the guard is missing
  EXPECT_EQ(dev.SendPasswordBlock(L, 1, true, block.data()), 0);
  ASSERT_EQ(dev.GetSecurityStatus(L, 0, 0, state), 0);
  EXPECT_EQ(state[0], kSecurityPasswordSet);
  EXPECT_EQ(state[1], kSecurityUnsettled);
  // Right after the password is set the state reads as unsettled. 200 ms on the fake clock are
  // enough for it to become 0.
  plat::Sleep(200);
  ASSERT_EQ(dev.GetSecurityStatus(L, 0, 0, state), 0);
  EXPECT_EQ(state[1], 0);
  rig.Replug("drive");
  // The letter is fetched anew after the replug. From here on the calls use dev.Letter(), because
  // L was taken before the drive went away.
  Attach(rig, dev);
  ASSERT_EQ(dev.GetSecurityStatus(dev.Letter(), 0, 0, state), 0);
  EXPECT_EQ(state[0], kSecurityPasswordFound);
  // Clearing takes the password at bytes 0-3.
  std::vector<uint8_t> clear(512, 0);
  // A wrong password is tried first. It must be refused and must not stop the right one from being
  // accepted afterwards.
  std::memcpy(clear.data(), "nope", 4);
  EXPECT_EQ(dev.SendPasswordBlock(dev.Letter(), 1, true, clear.data()), 2);
  std::memcpy(clear.data(), "tkrv", 4);
  EXPECT_EQ(dev.SendPasswordBlock(dev.Letter(), 1, true, clear.data()), 0);
  EXPECT_FALSE(rig.Controller("drive").PasswordSet());
}

TEST_F(RigCommandsTest, PasswordThatNeverSettlesStaysUnsettled) {
  FlashRig rig({{"drive", "qx7150-secure", "fault_password = never-settles\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  // Five times the wait after which the same profile settles when no fault is set.
  plat::Sleep(1000);
  uint8_t state[8] = {};
  ASSERT_EQ(dev.GetSecurityStatus(dev.Letter(), 0, 0, state), 0);
  EXPECT_EQ(state[1], kSecurityUnsettled);
}

TEST_F(RigCommandsTest, HiddenAreaSectorsWithinTheBlocksHiddenSize) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  std::vector<uint8_t> sector(4 * 512, 0x5C), back(4 * 512);
  // No hidden area yet: every try is refused, 11 sends 100 ms apart.
  rig.ClearLog("drive");
  EXPECT_EQ(dev.RawSectorIo(dev.Letter(), 0, 4, sector.data(), false), -2);
  // The first send and ten retries, counted by the vendor sub-function in CDB byte 1.
  EXPECT_EQ(rig.CountVendor("drive", 0x0B), 11);
  // A block with a hidden area of 1024 sectors, in effect after a replug.
  std::vector<uint8_t> info(528);
  ASSERT_EQ(dev.ReadNamedPage(dev.Letter(), "INFO", info.data()), 0);
  // The page is read, changed in three places and written back whole, because the controller
  // refuses a block that lacks its signature. The hidden size goes in as a 32-bit sector count,
  // high byte first.
  info[502] = SIG2[0];
  info[503] = SIG2[1];
  PutBe32(info.data() + 504, 1024);
  // With both bounds 0 the public size is not limited any further: the capacity read at the end
  // drops by the 1024 hidden sectors and nothing else.
  ASSERT_EQ(dev.WriteInfoPageWithBounds(dev.Letter(), 0, 0, info.data()), 0);
  rig.Replug("drive");
  Attach(rig, dev);
  // 1020 + 4 = 1024, so this is the last group of four that fits. Starting one sector later would
  // need sector 1024, which lies outside, and is refused below.
  EXPECT_EQ(dev.RawSectorIo(dev.Letter(), 1020, 4, sector.data(), false), 0);
  EXPECT_EQ(dev.RawSectorIo(dev.Letter(), 1020, 4, back.data(), true), 0);
  EXPECT_EQ(back, sector);
  EXPECT_EQ(dev.RawSectorIo(dev.Letter(), 1021, 4, back.data(), true), -2);
  // The public unit lost the hidden sectors.
  uint8_t capacity[8] = {};
  ASSERT_EQ(dev.ReadCapacity(dev.Letter(), capacity), 0);
  EXPECT_EQ(Be32(capacity) + 1, 64000u - 1024);
}

TEST_F(RigCommandsTest, InformationPageWriteGuards) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  std::vector<uint8_t> info(528);
  ASSERT_EQ(dev.ReadNamedPage(dev.Letter(), "INFO", info.data()), 0);
  // A first bound of blocks per zone, a second of zones, with their G2 guards.
  ASSERT_EQ(dev.WriteInfoPageWithBlockBound(dev.Letter(), 1, 250, info.data()), 0);
  // The new bound shows in the capacity after the drive has been plugged in again.
  rig.Replug("drive");
  Attach(rig, dev);
  uint8_t capacity[8] = {};
  ASSERT_EQ(dev.ReadCapacity(dev.Letter(), capacity), 0);
  // One zone of 250 blocks with 64 sectors each leaves 16000 sectors.
  EXPECT_EQ(Be32(capacity) + 1, 1u * 250 * 64);
  // A bound without its guard, and a block without the signature, are refused.
  uint8_t cdb[16] = {0x06, 0x06, 0x01, 0, 0, 0x01, 0x00};
  EXPECT_EQ(dev.SendScsiCommand(dev.Letter(), cdb, 0, info.data(), 512, 120), -5);
  // Up to here the block still carried its signature, so the refusal above came from the CDB
  // alone. Wiping bytes 196 to 201 leaves the missing signature as the reason for the next one.
  std::memset(info.data() + 196, 0, 6);
  EXPECT_EQ(dev.WriteInfoPageWithBounds(dev.Letter(), 0, 0, info.data()), -5);
}

TEST_F(RigCommandsTest, LockDismountAndUnlockTheVolume) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev, other;
  Attach(rig, dev);
  Attach(rig, other);
  plat::HANDLE h = dev.OpenVolumeHandle(dev.Letter());
  // Both handles have to be opened before the lock is taken, since the volume can't be opened by
  // anyone else while it is locked.
  plat::HANDLE h2 = other.OpenVolumeHandle(other.Letter());
  ASSERT_NE(h, plat::kInvalidHandleValue);
  ASSERT_NE(h2, plat::kInvalidHandleValue);
  EXPECT_EQ(LockVolume(h), 0);
  EXPECT_EQ(DismountVolume(h), 0);
  // Commands still go through the kept handle while the volume is locked,
  // and no one else opens it meanwhile.
  uint8_t capacity[8] = {};
  EXPECT_EQ(dev.ReadCapacity(dev.Letter(), capacity), 0);
  CSlotDevice third;
  Attach(rig, third);
  // This device keeps no handle, so ReadCapacity has to open the volume for itself, and that open
  // fails.
  EXPECT_NE(third.ReadCapacity(third.Letter(), capacity), 0);
  // The second handle cannot take the lock: ten tries, 500 ms apart.
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(LockVolume(h2), static_cast<int>(plat::kErrorAccessDenied));
  EXPECT_EQ(clock->TotalSleptMs() - slept, 10u * 500);
  EXPECT_EQ(UnlockVolume(h), 0);
  // The same handle gets the lock once the first has let go, so the earlier refusal was due to
  // that lock and not to the handle.
  EXPECT_EQ(LockVolume(h2), 0);
  EXPECT_EQ(UnlockVolume(h2), 0);
  other.CloseVolumeHandle(&h2);
  dev.CloseVolumeHandle(&h);
  // A volume whose file system is in use cannot be locked.
  rig.Rig().SetFileSystemInUse(dev.Letter(), true);
  h = dev.OpenVolumeHandle(dev.Letter());
  EXPECT_NE(LockVolume(h), 0);
  dev.CloseVolumeHandle(&h);
}

TEST_F(RigCommandsTest, UnplugChecks) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  EXPECT_TRUE(dev.IsDriveLetterPresent());
  rig.ClearLog("drive");
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 0);
  EXPECT_EQ(dev.m_SectorCount, 64000u);
  // The present drive's last sector was read.
  bool readLast = false;
  for (const sim::CommandRecord& c : rig.Rig().CommandLog("drive")) {
    // Bytes 2 to 5 of a READ(10) hold the start sector, high byte first; 63999 is the sector count
    // less one.
    readLast = readLast || (c.cdb[0] == 0x28 && Be32(c.cdb + 2) == 63999);
  }
  EXPECT_TRUE(readLast);
  rig.Rig().Unplug("drive");
  EXPECT_FALSE(dev.IsDriveLetterPresent());
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 1);
  uint8_t capacity[8] = {};
  EXPECT_EQ(dev.ReadCapacity(dev.Letter(), capacity), 1);  // no handle
}

TEST_F(RigCommandsTest, DriveThatDropsOffMidCommandFailsThatCommandAndTheRest) {
  FlashRig rig({{"drive", "qx7150-small", "fault_drop_on = 56\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  uint8_t id[512] = {};
  // The drive disappears while this command is under way, after the handle was opened, so the
  // failed request's Windows error comes back. The next call can't get a handle any more and
  // returns 1.
  int r = dev.GetFlashId(dev.Letter(), id);
  EXPECT_GT(r, 1);  // a Windows error: the request did not complete
  EXPECT_EQ(dev.GetFlashId(dev.Letter(), id), 1);
  EXPECT_FALSE(dev.IsDriveLetterPresent());
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 1);
}

TEST_F(RigCommandsTest, LedCommandNeedsItsGuard) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Attach(rig, dev);
  // Bytes 8 to 10 carry the guard.
  uint8_t on[16] = {0x06, 0x0D, 0x01, 0, 0, 0, 0, 0, kLedGuard[0], kLedGuard[1], kLedGuard[2]};
  EXPECT_EQ(dev.SendCommand(dev.Letter(), on, 1, nullptr, 0), 0);
  EXPECT_TRUE(rig.Controller("drive").LedFlashing());
  uint8_t bad[16] = {0x06, 0x0D, 0x00};
  EXPECT_EQ(dev.SendCommand(dev.Letter(), bad, 1, nullptr, 0), -5);
  // The refused command must change nothing: the LED flashes on as the guarded command left it.
  EXPECT_TRUE(rig.Controller("drive").LedFlashing());
}

}  // namespace
}  // namespace trellon
