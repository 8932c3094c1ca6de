/*
 * Runs the identification code against a scripted fake drive and checks the fields it leaves in
 * the device. The fixture routes each command to one script object, whose answers a test changes
 * between calls to reach the next branch. Covered are the flash ID, status and RD page stages, the
 * fallback table, the size rules, the error codes, the loading of a drive record and the lock
 * switch. Sleeps go to a fake clock, so retry times are checked by their sum.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/clock.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/fake_drive_for_test.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using testing::CheckCondition;
using testing::Good;

// A controller answering flash ID, status and the RD page.
struct IdScript {
  uint8_t maker = 0xEC, id[8] = {0xDA, 0x10, 0x95, 0x44};
  uint8_t deviceCode = 0x75, count = 2;
  // All zero by default, which is not a valid RD page, so tests that leave it alone get their
  // layout from the device code table.
  uint8_t rd[528] = {};
  uint32_t idSectors = 0;  // device type 19: capacity in the flash-ID reply
  // Number of flash ID commands to refuse before answering; each refusal lowers it by one.
  int flashIdFailures = 0;
  plat::dev::ScsiReply operator()(const plat::dev::ScsiCommand& c) {
    auto* d = static_cast<uint8_t*>(c.buffer);
    // Other commands succeed and leave the buffer untouched.
    if (c.cdb[0] != 0x06) return Good(c.length);
    if (c.cdb[1] == 0x56) {
      if (flashIdFailures > 0) {
        --flashIdFailures;
        return CheckCondition(2);
      }
      std::memset(d, 0, c.length);
      if (idSectors) {
        // Copied in the host's byte order and read back with Le32, so the value matches on a
        // little-endian host.
        std::memcpy(d, &idSectors, 4);
      } else {
        d[0] = maker;
        std::memcpy(d + 1, id, 8);
      }
    } else if (c.cdb[1] == 0xA0) {
      std::memset(d, 0, 8);
      d[6] = deviceCode;
      d[7] = count;
    } else if (c.cdb[1] == 0x05) {
      // Copies the full 528 bytes whatever length the command asks for, so the caller's buffer
      // must hold that many.
      std::memcpy(d, rd, 528);
    }
    return Good(c.length);
  }
};

// The handler captures the fixture and calls its script on each command, so changes to the script
// take effect at once without setting the handler again.
class IdentificationTest : public testing::ReportFolderTest {
 protected:
  IdentificationTest() {
    drive = backend->Add('E');
    // The device stores a zero-based letter, 4 for E, which appears as E in its messages.
    dev.ident.letter = 'E' - 'A';
    drive->SetHandler([this](const plat::dev::ScsiCommand& c) { return script(c); });
  }
  bool SentFlashId() {
    for (auto& s : drive->Sent()) {
      if (s.cdb[0] == 0x06 && s.cdb[1] == 0x56) return true;
    }
    return false;
  }
  plat::ScopedFakeClock clock;
  testing::ScopedFakeBackend backend;
  std::shared_ptr<testing::FakeDrive> drive;
  IdScript script;
  CSlotDevice dev;
};

TEST_F(IdentificationTest, FlashIdOnlyForTheModelsThatAnswerIt) {
  // Pairs sit on both sides of each firmware limit, such as 3.0x16 and 3.0x17 for W07. W05 stays
  // silent even at 9.9.
  struct Case {
    uint16_t model;
    uint8_t major, minor;
    bool sends;
  } cases[] = {{W08, 1, 0, false},   {W08, 1, 1, true}, {W07, 3, 0x16, false},
               {W07, 3, 0x17, true}, {W13, 1, 0, true}, {W05, 9, 9, false}};
  for (const Case& c : cases) {
    CSlotDevice d;
    d.ident.letter = dev.ident.letter;
    d.ident.modelWord = c.model;
    d.m_Firmware[0] = c.major;
    d.m_Firmware[1] = c.minor;
    // The cases share one drive, so commands of the previous case must be cleared.
    drive->ClearSent();
    EXPECT_EQ(d.GetFlashDetails(), 0);
    EXPECT_EQ(SentFlashId(), c.sends) << std::hex << c.model << " " << int(c.minor);
  }
}

TEST_F(IdentificationTest, CountsLayoutAndOldGeometry) {
  dev.ident.modelWord = W13;
  dev.ident.idPage[396] = 0x04;  // cell type 4
  script.count = 4;
  ASSERT_EQ(dev.GetFlashDetails(), 0);
  EXPECT_EQ(dev.ident.flashId.flashCount, 4);
  // Type 4 divides by 4, so 4 / 4 = 1.
  EXPECT_EQ(dev.ident.flashId.countPerDie, 1);
  EXPECT_EQ(dev.ident.flashId.maker, 0xEC);
  EXPECT_EQ(dev.ident.flashId.readId[0], 0xDA);
  // RD page invalid: the table by device code 0x75.
  EXPECT_EQ(dev.ident.flashId.zones, 2);
  EXPECT_EQ(dev.ident.flashId.blocksPerZone, 1024u);
  EXPECT_EQ(dev.ident.flashId.pagesPerBlock, 32u);
  EXPECT_EQ(dev.ident.flashId.chipMB, 32u);

  // Type 2 has no divisor, so the count stays 4.
  dev.ident.idPage[396] = 0x02;
  ASSERT_EQ(dev.GetFlashDetails(), 0);
  EXPECT_EQ(dev.ident.flashId.countPerDie, 4);

  // Marks the page valid. 2 * 1024 * 64 = 131072 pages, and 2048 pages per MB give the 64 MB
  // expected below.
  script.rd[0] = 0xA5;
  script.rd[1] = 2;
  PutLe16(script.rd + 2, 1024);
  PutLe16(script.rd + 4, 64);
  ASSERT_EQ(dev.GetFlashDetails(), 0);
  EXPECT_EQ(dev.ident.flashId.rdSizeMB, 64u);
  EXPECT_EQ(dev.ident.flashId.details, 1);
  // A chip size of 0 does no harm here, because details is 1 and the RD page supplies the size.
  dev.ComputeXSize(0);
  EXPECT_EQ(dev.X_Size, 131072u);
}

TEST_F(IdentificationTest, FailuresBecomeHardwareError) {
  dev.ident.modelWord = W13;
  script.deviceCode = 0x42;  // no geometry row
  EXPECT_EQ(dev.GetFlashDetails(), -1);
  EXPECT_EQ(dev.GetDeviceInfo(0, 1), -128);
  EXPECT_EQ(dev.m_Error, 225);
  EXPECT_EQ(dev.m_MessageText, "E: Hardware Error\r\n");

  CSlotDevice zero;
  zero.ident.letter = dev.ident.letter;
  script.deviceCode = 0x75;
  script.count = 0;
  EXPECT_EQ(zero.GetFlashDetails(), -4);

  CSlotDevice idFails;
  idFails.ident.letter = dev.ident.letter;
  idFails.ident.modelWord = W13;
  script.count = 2;
  // More refusals than the 16 attempts, so the call gives up after 15 sleeps.
  script.flashIdFailures = 100;
  uint64_t slept = clock->TotalSleptMs();
  EXPECT_EQ(idFails.GetFlashDetails(), -3);
  EXPECT_EQ(clock->TotalSleptMs() - slept, 15u * 25u);

  CSlotDevice w15;
  w15.ident.letter = dev.ident.letter;
  w15.ident.modelWord = W15;
  script.flashIdFailures = 0;
  // The page is still all zero, and W15 may not use the table that would accept device code 0x75.
  EXPECT_EQ(w15.GetFlashDetails(), -8);
  EXPECT_EQ(w15.m_Error, 243);
}

TEST_F(IdentificationTest, OldSizeRule) {
  dev.ident.modelWord = W13;
  dev.ident.flashId.deviceCode = 0xDA;
  // Multiplies the size; it is the second factor 2 in the first expectation, after the doubling
  // from KB to sectors.
  dev.ident.idPage[173] = 2;
  dev.ComputeXSize(128);
  EXPECT_EQ(dev.X_Size, 128u * 992 * 2 * 2);
  dev.ComputeXSize(96);
  EXPECT_EQ(dev.X_Size, 0u);
  // The largest total that still gets 2 heads.
  dev.SetDiskGeometry('E', 65536);
  EXPECT_EQ(dev.m_GeomHeads, 2);
  dev.SetDiskGeometry('E', 1000000);
  EXPECT_EQ(dev.m_GeomHeads, 16);
  EXPECT_EQ(dev.m_GeomCylinders, 1000000u / 32 / 16);
}

TEST_F(IdentificationTest, CapacityFromTheFlashIdReply) {
  dev.ident.deviceType = 19;
  dev.ident.flashLun = 1;
  // Twice 2^21 sectors, or 2 GB.
  script.idSectors = 0x400000;
  ASSERT_EQ(dev.GetIdCapacity(0, 1), 0);
  EXPECT_EQ(dev.ident.flashId.chipMB, 2048u);
  EXPECT_EQ(dev.ident.flashId.rdSizeMB, 2048u);
  EXPECT_EQ(dev.ident.totalSectors, 0x400000u);
  EXPECT_EQ(dev.GetFlashSizeMB(0), 2048u);
  // One sector beyond 40 GB, which rounds up to 41 and is refused.
  script.idSectors = 40u * (1u << 21) + 1;
  EXPECT_EQ(dev.GetIdCapacity(0, 1), -5);
  EXPECT_EQ(dev.m_Error, 225);
}

TEST_F(IdentificationTest, FirmwareFlagsOfOldPages) {
  dev.ident.modelWord = W01;
  dev.m_Firmware[1] = 0x93;
  // The last combination that counts as early; 19 in the third place is the first that does not.
  dev.m_Firmware[3] = 3, dev.m_Firmware[4] = 3, dev.m_Firmware[5] = 18;
  // Preset to 9 so that an output left unwritten would show.
  uint8_t kind = 9, sub = 9;
  dev.GetFirmwareFlags(&kind, &sub);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(sub, 2);
  dev.m_Firmware[5] = 19;
  dev.GetFirmwareFlags(&kind, &sub);
  EXPECT_EQ(sub, 0);
  dev.ident.modelWord = W06;
  dev.m_Firmware[6] = 7;
  dev.GetFirmwareFlags(&kind, &sub);
  EXPECT_EQ(kind, 1);
}

TEST_F(IdentificationTest, LoadDriveRecordReplacesTheModelTable) {
  DriveRecord r;
  // One entry, so only word 1 may match.
  r.modelTable[0] = 1;
  r.modelTable[1] = W15;
  r.head.letter = 7;
  std::snprintf(r.iniPath, sizeof r.iniPath, "slot.ini");
  r.head.flashId.maker = 0x98;
  dev.m_SlotText = "old";
  dev.LoadDriveRecord(r);
  EXPECT_EQ(dev.m_ModelTable[0], 1);
  EXPECT_TRUE(dev.IsSupportedModel(W15));
  EXPECT_FALSE(dev.IsSupportedModel(W13));
  EXPECT_EQ(dev.ident.letter, 7);
  EXPECT_EQ(dev.m_ParamPath, "slot.ini");
  EXPECT_EQ(dev.m_FlashIdCopy.maker, 0x98);
  EXPECT_TRUE(dev.m_SlotText.empty());
}

TEST_F(IdentificationTest, LockSwitch) {
  dev.ident.modelWord = W13;
  // Refuses only WRITE(10), so reads pass and the drive looks locked.
  drive->SetHandler([](const plat::dev::ScsiCommand& c) {
    return c.cdb[0] == 0x2A ? CheckCondition(7) : Good(c.length);  // write protected
  });
  dev.TestLockSwitch();
  EXPECT_EQ(dev.m_Error, kNoResult);
  // With the handler removed the write goes through, and the test stops at the first sector.
  drive->SetHandler(nullptr);
  dev.TestLockSwitch();
  EXPECT_EQ(dev.m_Error, 173);
  EXPECT_EQ(dev.m_MessageText, "E: Test Lock error(write)\r\n");
}

}  // namespace
}  // namespace trellon
