/*
 * Checks which commands CSlotDevice sends and what it returns, using a fake drive in place of
 * hardware. The fixture adds the drive under letter E; a test calls a device method, then compares
 * the command the drive recorded. A handler set on the drive supplies the SCSI answer, which is
 * how the error paths are reached. Retry and pause times are read as differences of the fake
 * clock's total sleep. Letter Z has no drive here and stands for a send that fails.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;
using testing::CheckCondition;
using testing::Good;

// Pads the listed bytes with zeros to the full 16, so a test names just the leading ones and still
// proves that the rest are zero. The list must not exceed 16 values.
std::vector<uint8_t> Cdb(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v(16, 0);
  size_t i = 0;
  for (int b : bytes) v[i++] = static_cast<uint8_t>(b);
  return v;
}

// Members are built in declared order, so the fake clock and backend are in place before dev is
// constructed and outlive it on the way down.
class VendorCommandTest : public ::testing::Test {
 protected:
  VendorCommandTest() { drive = backend->Add('E'); }
  // Needs at least one recorded command, since back() on an empty list is undefined.
  testing::SentCommand Last() { return drive->Sent().back(); }
  plat::ScopedFakeClock clock;
  testing::ScopedFakeBackend backend;
  std::shared_ptr<testing::FakeDrive> drive;
  CSlotDevice dev;
  // Room for 128 records of 528 bytes, which covers the largest transfer below, 128 * 512 bytes.
  uint8_t buf[128 * 528] = {};
};

// Each case pairs a call with its complete command block, direction, length and timeout, so a
// shifted byte or changed timeout shows up under the case's name.
TEST_F(VendorCommandTest, GoldenCommandBlocks) {
  struct Case {
    const char* name;
    std::function<int()> send;
    std::vector<uint8_t> cdb;
    uint8_t direction;
    uint32_t length;
    uint32_t timeout;
  } cases[] = {
      {"security", [&] { return dev.GetSecurityStatus('E', 2, 0x11223344, buf); },
       Cdb({0x0D, 0, 0, 0, 8, 2, 0x44, 0x33, 0x22, 0x11}), 1, 8, 10},
      {"named INFO", [&] { return dev.ReadNamedPage('E', "INFO", buf); },
       Cdb({0x06, 0x05, 'I', 'N', 'F', 'O', 0}), 1, 528, 10},
      {"named none", [&] { return dev.ReadNamedPage('E', nullptr, buf); }, Cdb({0x06, 0x05}), 1,
       528, 10},
      {"bounds none", [&] { return dev.WriteInfoPageWithBounds('E', 0, 0, buf); },
       Cdb({0x06, 0x06, 0x01}), 0, 512, 120},
      {"bounds both", [&] { return dev.WriteInfoPageWithBounds('E', 0x0102, 0x0304, buf); },
       Cdb({0x06, 0x06, 0x01, G2[0], G2[1], 1, 2, G2[0], G2[1], 3, 4}), 0, 512, 120},
      {"block bound", [&] { return dev.WriteInfoPageWithBlockBound('E', 7, 0x0102, buf); },
       Cdb({0x06, 0x06, 0x01, G2[0], G2[1], 1, 2, G2[0], G2[1], 7}), 0, 512, 60},
      {"status", [&] { return dev.ReadControllerStatus('E', 1, buf); },
       Cdb({0x06, 0xA0, 0, 0, 8, 1}), 1, 8, 10},
      {"page LE", [&] { return dev.ReadPhysicalPage('E', 3, 0x0405, 0x0607, 0x80, false, buf); },
       Cdb({0x06, 0x03, 0, 0, 3, 4, 5, 7, 6, 0x80}), 1, 528, 10},
      {"page BE", [&] { return dev.ReadPhysicalPage('E', 3, 0x0405, 0x0607, 0, true, buf); },
       Cdb({0x06, 0x03, 0, 0, 3, 4, 5, 6, 7, 0}), 1, 528, 10},
      {"write pages", [&] { return dev.WritePhysicalPages('E', 1, 2, 9, 0x80, true, 4, buf); },
       Cdb({0x06, 0x02, 0, 4, 1, 0, 2, 0, 9, 0x80}), 0, 4 * 528, 10},
      {"erase block", [&] { return dev.EraseBlock('E', 1, 0x0203, 5); },
       Cdb({0x06, 0x01, 0, 0, 1, 2, 3, 5}), 0, 0, 10},
      {"erase zone", [&] { return dev.EraseZone('E', 2, 0x40); },
       Cdb({0x06, 0xB7, 0, 2, 0, 0, 0, 0, 0, 0x40}), 1, 0, 10},
      {"preformat sig+a",
       [&] { return dev.SendPreformatCommand('E', 1, true, 0, 0x0102, 0, 0, false, false, false); },
       Cdb({0x06, 0x35, 1, SIG6[0], SIG6[1], SIG6[2], G5, 1, 2}), 0, 0, 1200},
      {"preformat all",
       [&] {
         // With every option on, the overwriting order shows: b (3, 4) stands where a (1, 2) was
         // written, and the G6 pair takes byte 9 from G7.
         return dev.SendPreformatCommand('E', 2, true, 0, 0x0102, 0x0304, 0x0506, true, true, true);
       },
       Cdb({0x06, 0x35, 2, SIG6[0], SIG6[1], SIG6[2], G5, 3, 4, G6[0], G6[1], G5, 5, 6, G8}), 0, 0,
       1200},
      {"preformat f",
       [&] { return dev.SendPreformatCommand('E', 0, false, 0, 0, 0, 0, false, false, true); },
       Cdb({0x06, 0x35, 0, 0, 0, 0, 0, 0, 0, G7}), 0, 0, 1200},
      {"vendor30", [&] { return dev.SendVendor30('E'); }, Cdb({0x06, 0x30}), 0, 0, 20},
      {"isp jump", [&] { return dev.IspJump('E'); }, Cdb({0x06, 0xBF, 0, 0, 8}), 1, 0, 5},
      {"isp switch", [&] { return dev.IspSwitch('E', 3); }, Cdb({0x06, 0xB3, 3}), 1, 0, 10},
      // The direction follows the mode's bit 4, not the verify flag.
      {"isp verify out", [&] { return dev.IspTransfer('E', 0x80, 8, 2, true, buf); },
       Cdb({0x06, 0xB2, 2, 0, 0x80, 0, 0, 0, 8}), 0, 8 * 512, 10},
      {"isp read back", [&] { return dev.IspTransfer('E', 0, 128, 0x12, true, buf); },
       Cdb({0x06, 0xB2, 0x12, 0, 0, 0, 0, 0, 128}), 1, 128 * 512, 10},
      {"isp program", [&] { return dev.IspTransfer('E', 0, 1, 1, false, buf); },
       Cdb({0x06, 0xB1, 1, 0, 0, 0, 0, 0, 1}), 0, 512, 10},
      {"flash id page", [&] { return dev.ReadFlashIdPage('E', buf); }, Cdb({0x06, 0xB5}), 1, 528,
       10},
  };
  for (auto& c : cases) {
    // Emptied for each case so that Last() cannot return the command of the case before.
    drive->ClearSent();
    EXPECT_EQ(c.send(), 0) << c.name;
    auto s = Last();
    EXPECT_EQ(s.cdb, c.cdb) << c.name;
    EXPECT_EQ(s.direction, c.direction) << c.name;
    EXPECT_EQ(s.length, c.length) << c.name;
    EXPECT_EQ(s.timeout, c.timeout) << c.name;
  }
}

TEST_F(VendorCommandTest, MemberRecordCommands) {
  uint8_t block[512] = {};
  EXPECT_EQ(dev.SendPasswordBlock('E', 3, true, block), 0);
  auto s = Last();
  EXPECT_EQ(s.cdbLength, 12);
  EXPECT_EQ(s.cdb, Cdb({0x0E, 0, 3, G1[0], G1[1]}));
  EXPECT_EQ(s.direction, 0);
  EXPECT_EQ(s.length, 512u);
  // The answer carries SCSI status 2 with sense key 5. SendPasswordBlock returns the status as it
  // is and GetFlashId negates it; the sense key is found in byte 2 of m_LastSense.
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(5); });
  EXPECT_EQ(dev.SendPasswordBlock('E', 3, false, block), 2);  // the status itself
  EXPECT_EQ(dev.GetFlashId('E', buf), -2);
  EXPECT_EQ(dev.m_LastSense[2], 5);
  EXPECT_EQ(Last().cdb, Cdb({0x06, 0x56}));
  // No drive Z exists, so the send gives -1, which GetFlashId turns into 1. RawSectorIo passes the
  // same -1 through.
  EXPECT_EQ(dev.GetFlashId('Z', buf), 1);
}

// Eleven sends have ten 100 ms pauses between them, hence 1000 ms; no pause follows the last one.
TEST_F(VendorCommandTest, RawSectorIoRetriesElevenSends) {
  drive->SetHandler([](const plat::dev::ScsiCommand&) { return CheckCondition(3); });
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(dev.RawSectorIo('E', 0x10, 2, buf, true), -2);
  auto sent = drive->Sent();
  ASSERT_EQ(sent.size(), 11u);
  EXPECT_EQ(clock->TotalSleptMs() - slept, 1000u);
  EXPECT_EQ(sent[0].cdb, Cdb({0x06, 0x0A, 0, 0, 0, 0x10, 0, 0, 2, G3[0], G3[1]}));
  // With the handler removed the fake drive answers with success again.
  drive->SetHandler(nullptr);
  EXPECT_EQ(dev.RawSectorIo('E', 1, 1, buf, false), 0);
  EXPECT_EQ(Last().cdb, Cdb({0x06, 0x0B, 0, 0, 0, 1, 0, 0, 1, G4[0], G4[1]}));
  EXPECT_EQ(dev.RawSectorIo('Z', 1, 1, buf, false), -1);
}

TEST_F(VendorCommandTest, IspCommandsPauseAfterEveryCommand) {
  uint8_t status = 0;
  // IspJump passes no buffer, so the handler must test for one before writing the status byte.
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    if (c.buffer) static_cast<uint8_t*>(c.buffer)[0] = kIspInIspMode;
    return c.cdb[1] == 0xBF ? CheckCondition(5) : Good(c.length);
  });
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(dev.IspGetStatus('E', &status), 0);
  EXPECT_EQ(status, kIspInIspMode);
  // SendScsiCommand yields the negated sense key, -5, where the member record commands report the
  // SCSI status.
  EXPECT_EQ(dev.IspJump('E'), -5);
  // Two commands at 80 ms each; the failed jump pauses as well.
  EXPECT_EQ(clock->TotalSleptMs() - slept, 160u);
}

TEST_F(VendorCommandTest, VolumeLockRetriesAndDismountDoesNot) {
  plat::HANDLE h = dev.OpenVolumeHandle('E');
  // More errors than LockVolume has tries: ten are used up, leaving 90, and each is followed by
  // 500 ms of sleep.
  drive->lockErrors = 100;
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(LockVolume(h), static_cast<int>(plat::kErrorAccessDenied));
  EXPECT_EQ(clock->TotalSleptMs() - slept, 5000u);
  EXPECT_EQ(drive->lockErrors, 90);
  drive->lockErrors = 1;
  EXPECT_EQ(LockVolume(h), 0);
  // Dismounting has a single try, so one refusal is final and the count stays at 1.
  drive->dismountError = plat::kErrorAccessDenied;
  EXPECT_EQ(DismountVolume(h), static_cast<int>(plat::kErrorAccessDenied));
  EXPECT_EQ(drive->dismounts, 1);
  EXPECT_EQ(UnlockVolume(h), 0);
  dev.CloseVolumeHandle(&h);
}

}  // namespace
}  // namespace trellon
