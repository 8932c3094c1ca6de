/*
 * Checks how a slot device turns its methods into SCSI requests and the replies into return codes,
 * using a scripted drive in place of hardware. The fixture puts one fake drive at E and points the
 * device at it; a handler set on the drive decides each reply, and the drive's list of sent
 * commands shows what was asked for. Several tests also compare the fake clock or the open-handle
 * count before and after a call, which makes pauses and kept handles countable. A handler stays in
 * force until the next SetHandler and the list grows until ClearSent, so their order within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/device/handle.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using testing::CheckCondition;
using testing::Good;
using testing::IoFailure;
using testing::ScopedFakeBackend;

class PassThroughTest : public ::testing::Test {
 protected:
  PassThroughTest() {
    drive = backend->Add('E');
    // The device holds its letter as an index from A, so E is stored as 4, while the command
    // methods take the character itself.
    dev.ident.letter = 'E' - 'A';
  }
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  ScopedFakeBackend backend;
  std::shared_ptr<testing::FakeDrive> drive;
  CSlotDevice dev;
};

TEST_F(PassThroughTest, RequestRecordLayoutForThisBuild) {
  SptdWithSense r;
  const uint8_t cdb[6] = {0x12};
  ASSERT_EQ(dev.FillPassThroughRecord(&r, 6, cdb, 1, nullptr, 44, 10), 0);
  EXPECT_EQ(r.sptd.Length, sizeof(plat::SCSI_PASS_THROUGH_DIRECT));
  // The sense bytes are found by their offset from the start of the request, so the value must
  // follow the struct's real layout, padding included. Comparing with offsetof keeps the test
  // right if that layout changes.
  EXPECT_EQ(r.sptd.SenseInfoOffset, offsetof(SptdWithSense, sense));
  EXPECT_EQ(r.sptd.TargetId, 1);
  EXPECT_EQ(r.sptd.SenseInfoLength, 24);
  // One byte more than the 16 a pass-through request has room for. Both fill methods must answer
  // -1, and nothing may have reached the drive.
  const uint8_t longCdb[17] = {};
  EXPECT_EQ(dev.FillPassThroughRecord(&r, 17, longCdb, 1, nullptr, 0, 10), -1);
  EXPECT_EQ(dev.FillPassThrough(17, longCdb, 1, 0, 10), -1);
  EXPECT_TRUE(drive->Sent().empty());
}

TEST_F(PassThroughTest, StatusConvention) {
  uint8_t cdb[16] = {0x25};
  uint8_t buf[8];
  // Negative codes come from the drive, positive ones from Windows. A CHECK CONDITION gives its
  // negated sense key; with no usable key the negated status is left, which is 2 for CHECK
  // CONDITION and so -2.
  struct Case {
    plat::dev::ScsiReply reply;
    int expected;
  } cases[] = {
      {Good(8), 0},
      {CheckCondition(6, 0x28), -6},
      {CheckCondition(2, 0x3A), -2},
      {CheckCondition(0x80 | 3), -0x83},  // flag bits stay in the code
      // A CHECK CONDITION whose sense key reads 0, or without sense data,
      // is still a failure.
      {CheckCondition(0), -2},
      {CheckCondition(0, 0, false), -2},
      {[] {
         auto r = Good();
         // Only the status differs from a good reply; 8 is BUSY, and the code is the negated
         // status.
         r.status = 8;
         return r;
       }(),
       -8},
      {IoFailure(plat::kErrorDeviceNotConnected), static_cast<int>(plat::kErrorDeviceNotConnected)},
  };
  for (const Case& c : cases) {
    // The handler refers to c, which lives for one pass only; it is replaced before the next
    // command goes out, also after the loop.
    drive->SetHandler([&](const plat::dev::ScsiCommand&) { return c.reply; });
    EXPECT_EQ(dev.SendScsiCommand('E', cdb, 1, buf, 8, 10), c.expected);
  }
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(6, 0x28); });
  dev.SendScsiCommand('E', cdb, 1, buf, 8, 10);
  // In fixed-format sense data byte 2 carries the sense key and byte 12 the additional sense code.
  // Both must still be readable in the device after the call has returned.
  EXPECT_EQ(dev.m_LastSense[2], 6);
  EXPECT_EQ(dev.m_LastSense[12], 0x28);
  EXPECT_EQ(dev.SendScsiCommand('F', cdb, 1, buf, 8, 10), 1);  // no such drive
}

TEST_F(PassThroughTest, TestUnitReadyHandsOutSenseAndNegatedStatus) {
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(6, 0x28); });
  uint8_t sense[18];
  // The reply that makes SendScsiCommand return -6 gives -2 here, the negated status, so a caller
  // has to take the sense key from the buffer it passed in.
  EXPECT_EQ(dev.TestUnitReady('E', sense), -2);
  EXPECT_EQ(sense[2], 6);
  EXPECT_EQ(sense[12], 0x28);
  auto sent = drive->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cdbLength, 6);
  EXPECT_EQ(sent[0].timeout, 2u);
  drive->SetHandler(nullptr);
  EXPECT_EQ(dev.TestUnitReady('E', sense), 0);
  // The buffer still held key 6 from the failed call, so a 0 here shows that a good reply
  // overwrites old sense data.
  EXPECT_EQ(sense[2], 0);
  EXPECT_EQ(dev.TestUnitReady('Q', sense), 1);
}

TEST_F(PassThroughTest, InquiryUsesTheBufferedRequest) {
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    auto* p = static_cast<uint8_t*>(c.buffer);
    std::memset(p, 0, c.length);
    std::memcpy(p + 8, "VENDOR  ", 8);
    return Good(c.length);
  });
  EXPECT_EQ(dev.Inquiry('E'), 0);
  EXPECT_EQ(std::memcmp(dev.m_InquiryData + 8, "VENDOR  ", 8), 0);
  // Both names lead to the same storage. A later request that fills the buffered data also
  // replaces the inquiry bytes, so anything needed longer has to be copied first.
  EXPECT_EQ(dev.m_InquiryData, dev.m_Buffered.data);
  auto sent = drive->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].length, 44u);
  // 0x2C is 44: the allocation length in the CDB has to agree with the transfer length.
  EXPECT_EQ(sent[0].cdb[4], 0x2C);
  // No drive: the open's Windows error, not 1.
  EXPECT_EQ(dev.Inquiry('Q'), static_cast<int>(plat::kErrorFileNotFound));
}

TEST_F(PassThroughTest, KeptHandleServesEveryCommand) {
  dev.devHandle = dev.OpenVolumeHandle('E');
  // The test assigns devHandle only, yet MyHandle must be valid as well; closing through devHandle
  // has to reset both.
  ASSERT_NE(dev.MyHandle, plat::kInvalidHandleValue);
  int opensBefore = backend->Opens();
  size_t handlesBefore = plat::OpenHandleCount();
  uint8_t buf[40];
  uint8_t sense[18];
  for (int i = 0; i < 100; ++i) {
    // Odd passes send MODE SENSE and even ones TEST UNIT READY, so the unchanged counts below hold
    // for both methods.
    ASSERT_EQ(i % 2 ? dev.ModeSense10('E', buf) : dev.TestUnitReady('E', sense), 0);
  }
  EXPECT_EQ(backend->Opens(), opensBefore);
  EXPECT_EQ(plat::OpenHandleCount(), handlesBefore);
  dev.CloseVolumeHandle(&dev.devHandle);
  EXPECT_EQ(dev.MyHandle, plat::kInvalidHandleValue);
  EXPECT_EQ(dev.devHandle, plat::kInvalidHandleValue);
  EXPECT_EQ(plat::OpenHandleCount(), handlesBefore - 1);
}

TEST_F(PassThroughTest, PerCommandHandlesAreClosed) {
  size_t handlesBefore = plat::OpenHandleCount();
  uint8_t buf[18];
  // Results don't matter here, only that the handle opened for each command is closed again and
  // not left behind in devHandle.
  dev.RequestSense('E', buf);
  dev.ReadCapacity('E', buf);
  EXPECT_EQ(plat::OpenHandleCount(), handlesBefore);
  EXPECT_EQ(dev.devHandle, plat::kInvalidHandleValue);
}

TEST_F(PassThroughTest, ModeSenseAsksForAllPagesWithItsOwnAllocationLength) {
  uint8_t buf[40];
  dev.ModeSense10('E', buf);
  auto s = drive->Sent().at(0);
  // Byte 2 combines page code 0x3F, all pages, with the default-values setting. Bytes 7 and 8 ask
  // for 0x0128 = 296 bytes, although the transfer itself is limited to the 40 bytes of the
  // caller's buffer.
  const uint8_t expected[16] = {0x5A, 0, 0xBF, 0, 0, 0, 0, 0x01, 0x28};
  EXPECT_EQ(std::memcmp(s.cdb.data(), expected, 16), 0);
  EXPECT_EQ(s.length, 40u);
}

TEST_F(PassThroughTest, ReadWrite10RetriesTenTimesWithoutPause) {
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(3, 0x11); });
  uint8_t buf[1024];
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(dev.ReadWrite10('E', 0x01020304, 2, buf, true), -3);
  auto sent = drive->Sent();
  ASSERT_EQ(sent.size(), 10u);
  // The start sector stands high byte first in bytes 2 to 5 and the sector count in bytes 7 and 8.
  // Two sectors of 512 bytes make the 1024-byte transfer.
  const uint8_t expected[10] = {0x28, 0, 1, 2, 3, 4, 0, 0, 2, 0};
  EXPECT_EQ(std::memcmp(sent[0].cdb.data(), expected, 10), 0);
  EXPECT_EQ(sent[0].length, 1024u);
  EXPECT_EQ(clock->TotalSleptMs(), slept);
}

TEST_F(PassThroughTest, ReadWrite10UsesTheSectorFactor) {
  // Large enough for the bigger case: 2 sectors x 512 x factor 2 = 2048 bytes.
  std::vector<uint8_t> buf(2048);
  dev.m_SectorFactor = 2;
  dev.ReadWrite10('E', 0, 2, buf.data(), false);
  EXPECT_EQ(drive->Sent().at(0).length, 2048u);
  dev.m_SectorFactor = 0;  // counts as 1
  dev.ReadWrite10('E', 0, 2, buf.data(), false);
  EXPECT_EQ(drive->Sent().at(1).length, 1024u);
}

TEST_F(PassThroughTest, VerifiedWriteComparesTheReadBack) {
  std::vector<uint8_t> stored(512, 0);
  bool corrupt = false;
  // Acts as a one-sector disk: WRITE stores the data and READ returns it. The flipped bit is
  // applied on the way back only, so the stored copy stays intact and clearing corrupt is enough
  // to make the compare succeed again.
  drive->SetHandler([&](const plat::dev::ScsiCommand& c) {
    auto* p = static_cast<uint8_t*>(c.buffer);
    if (c.cdb[0] == 0x2A) std::memcpy(stored.data(), p, 512);
    if (c.cdb[0] == 0x28) {
      std::memcpy(p, stored.data(), 512);
      if (corrupt) p[100] ^= 1;
    }
    return Good(c.length);
  });
  uint8_t data[512];
  std::memset(data, 0x5C, sizeof data);
  dev.m_F2Merged = 1;
  dev.m_WriteVerify = 1;
  EXPECT_EQ(dev.ReadWrite10('E', 7, 1, data, false), 0);
  // One WRITE and the READ that checks it. With m_WriteVerify at 0 the same call sends the WRITE
  // alone and cannot notice the corruption.
  EXPECT_EQ(drive->Sent().size(), 2u);
  corrupt = true;
  EXPECT_NE(dev.ReadWrite10('E', 7, 1, data, false), 0);
  dev.m_WriteVerify = 0;
  drive->ClearSent();
  EXPECT_EQ(dev.ReadWrite10('E', 7, 1, data, false), 0);
  EXPECT_EQ(drive->Sent().size(), 1u);

  plat::HANDLE h = dev.OpenVolumeHandle('E');
  dev.m_WriteVerify = 1;
  EXPECT_NE(dev.NT_readwrite_sectors(h, 7, 1, data, false), 0);
  corrupt = false;
  EXPECT_EQ(dev.NT_readwrite_sectors(h, 7, 1, data, false), 0);
  dev.CloseVolumeHandle(&h);
}

TEST_F(PassThroughTest, NtReadWriteRetriesStatusButNotIoFailures) {
  plat::HANDLE h = dev.OpenVolumeHandle('E');
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(4); });
  uint8_t buf[512];
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(dev.NT_readwrite_sectors(h, 0, 1, buf, true), -4);
  // The first send plus ten retries; 1000 ms of sleep comes to 100 ms a retry.
  EXPECT_EQ(drive->Sent().size(), 11u);
  EXPECT_EQ(clock->TotalSleptMs() - slept, 1000u);
  EXPECT_EQ(drive->Sent()[0].cdbLength, 12);
  drive->ClearSent();
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return IoFailure(plat::kErrorIoDevice); });
  EXPECT_EQ(dev.NT_readwrite_sectors(h, 0, 1, buf, true), static_cast<int>(plat::kErrorIoDevice));
  // A request that Windows itself failed is not repeated; its error is returned after a single
  // send.
  EXPECT_EQ(drive->Sent().size(), 1u);
  EXPECT_EQ(dev.NT_readwrite_sectors(plat::kInvalidHandleValue, 0, 1, buf, true), 1);
  dev.CloseVolumeHandle(&h);
}

TEST_F(PassThroughTest, DriveLetterPresence) {
  EXPECT_TRUE(dev.IsDriveLetterPresent());
  dev.ident.letter = 'G' - 'A';
  EXPECT_FALSE(dev.IsDriveLetterPresent());  // second LUN 0xFF never counts
  dev.ident.secondLunLetter = 'E' - 'A';
  EXPECT_TRUE(dev.IsDriveLetterPresent());
}

TEST_F(PassThroughTest, CheckUnpluggedByRead) {
  // Present and answering: reads the last sector and reports present.
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    if (c.cdb[0] == 0x25) {
      auto* p = static_cast<uint8_t*>(c.buffer);
      std::memset(p, 0, 8);
      p[3] = 0x63;  // last LBA 99
    }
    return Good(c.length);
  });
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 0);
  // READ CAPACITY reports the last sector's number, 99, so the count is one more. The read that
  // follows must aim at 99, not 100.
  EXPECT_EQ(dev.m_SectorCount, 100u);
  EXPECT_EQ(drive->Sent().back().cdb[5], 99);

  // Capacity cannot be read: present, nothing read.
  dev.m_SectorCount = 0;
  drive->ClearSent();
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    return c.cdb[0] == 0x25 ? CheckCondition(2) : Good(c.length);
  });
  // A drive that answers INQUIRY counts as present even when its capacity stays unreadable.
  // Without a capacity there is no last sector to aim at, hence no READ below.
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 0);
  auto sent = drive->Sent();
  EXPECT_EQ(sent.size(), 22u);  // one INQUIRY, 21 READ CAPACITY
  for (const auto& s : sent) EXPECT_NE(s.cdb[0], 0x28);

  // INQUIRY failing: gone after the twelfth send.
  drive->ClearSent();
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(2); });
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 1);
  EXPECT_EQ(drive->Sent().size(), 12u);

  // Letter gone, or a unit without tests.
  backend->Remove('E');
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 1);
  dev.ident.state = 5;
  EXPECT_EQ(dev.CheckUnpluggedByRead(), 1);
}

}  // namespace
}  // namespace trellon
