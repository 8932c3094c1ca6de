/*
 * Drives CSlotDevice's firmware download against a scripted controller and checks return values,
 * error numbers, trace lines and the commands sent. The fixture writes image files, points the
 * device's parameters at them and routes the fake drive's commands into IspScript, whose status
 * byte links each jump or transfer to the status query that follows. Tests change the script's
 * failure switches between calls, so the order of statements within a test matters. The trace and
 * the list of sent commands accumulate until cleared, and checks on them cover everything since
 * then.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/base/trace.h"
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

// A controller in ISP: answers the jump, the status and the transfers, and
// keeps what was programmed so the read-back returns it.
struct IspScript {
  uint8_t status = 0;
  // Each copy holds 256 sectors of 512 bytes. The transfers are not range-checked, so a sector
  // offset plus its length has to stay inside 131072 bytes.
  std::vector<uint8_t> copies[2] = {std::vector<uint8_t>(131072), std::vector<uint8_t>(131072)};
  // Status to give after the n-th transfer of a kind instead of the right one.
  int wrongVerifyStatusLeft = 0;
  // Unlike the countdown above, this lasts until a test sets it back to -1, so retries of that
  // copy keep failing.
  int failCopy = -1;  // every body verify of this copy answers 0xA5
  bool failJump = false;
  uint8_t jumpStatus = kIspInIspMode;

  plat::dev::ScsiReply operator()(const plat::dev::ScsiCommand& c) {
    auto* data = static_cast<uint8_t*>(c.buffer);
    if (c.cdb[0] != 0x06) return Good(c.length);
    switch (c.cdb[1]) {
      case 0x05:  // the identification page names the model
        std::memset(data, 0, c.length);
        PutLe16(data + 382, W15);
        data[148] = 1, data[149] = 0x10, data[150] = 2;
        return Good(c.length);
      case 0xBF:
        // The status is set even when the jump itself is refused, so failJump and jumpStatus
        // exercise two separate failures: a bad command result, and a good result followed by an
        // unexpected status.
        status = jumpStatus;
        return failJump ? CheckCondition(5) : Good();
      case 0xB0:
        data[0] = status;
        return Good(8);
      case 0xB3:
        return Good();
      case 0xB1:
      case 0xB2: {
        uint8_t mode = c.cdb[2];
        // The offset is big-endian and counts sectors: bytes 0x00 0x80 mean sector 128, which is
        // byte 65536 of the copy.
        uint16_t offset = static_cast<uint16_t>(c.cdb[3] << 8 | c.cdb[4]);
        // Mode bit 0 marks the header, bit 1 picks the copy and bit 4 asks for a read-back. Mode 2
        // is therefore the body of copy 1.
        int copy = (mode >> 1) & 1;
        bool header = mode & 1;
        if (mode & 0x10) {
          std::memcpy(data, copies[copy].data() + offset * 512, c.length);
        } else if (c.cdb[1] == 0xB1) {
          // Only body data is kept; a header just changes the status.
          if (!header) std::memcpy(copies[copy].data() + offset * 512, data, c.length);
          status = header ? kIspHeaderAccepted : kIspBodyProgrammed;
        } else {
          status = header ? kIspHeaderAccepted : kIspBodyVerified;
          if (!header && copy == failCopy) status = kIspBodyProgrammed;
          // The count drops on each body verify, whichever copy it belongs to, so a value of 1
          // spoils just the next one.
          if (!header && wrongVerifyStatusLeft > 0) {
            --wrongVerifyStatusLeft;
            status = kIspBodyProgrammed;
          }
        }
        return Good(c.length);
      }
      default:
        return CheckCondition(5, 0x20);
    }
  }
};

class FirmwareDownloadTest : public testing::ReportFolderTest {
 protected:
  // The model number goes into the device's own identification page here, while the script
  // supplies it again for pages read over the wire. The handler captures this and so sees later
  // changes to script.
  FirmwareDownloadTest() {
    drive = backend->Add('E');
    dev.ident.letter = 'E' - 'A';
    PutLe16(dev.ident.idPage + 382, W15);
    drive->SetHandler([this](const plat::dev::ScsiCommand& c) { return script(c); });
    plat::ClearTrace();
  }
  // Writes a test image and returns its path. The magic must have eight characters unless the file
  // is shorter, because up to eight bytes are copied from it. From byte 512 on, the content is the
  // index times 7 cut to a byte, so byte 513 holds 3591 mod 256 = 7.
  std::string Image(const char* name, size_t size, const char* magic = "BtPramCd") {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), magic, std::min<size_t>(8, size));
    for (size_t i = 512; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    testing::DeclareIspImageSizes(bytes);
    testing::WriteAll(dir.File(name), bytes);
    return dir.File(name);
  }
  void Files(size_t burner, size_t firmware) {
    std::snprintf(dev.m_Params.burnerFile, sizeof dev.m_Params.burnerFile, "%s",
                  Image("burner.bin", burner).c_str());
    std::snprintf(dev.m_Params.firmwareName, sizeof dev.m_Params.firmwareName, "%s",
                  Image("firmware.bin", firmware).c_str());
  }
  bool Traced(const std::string& line) {
    for (const auto& l : plat::TraceLines()) {
      if (l == line) return true;
    }
    return false;
  }
  // Returns header, body and read-back transfers alike, in the order sent; callers filter by the
  // mode byte.
  std::vector<testing::SentCommand> Transfers() {
    std::vector<testing::SentCommand> out;
    for (auto& s : drive->Sent()) {
      if (s.cdb[0] == 0x06 && (s.cdb[1] == 0xB1 || s.cdb[1] == 0xB2)) out.push_back(s);
    }
    return out;
  }
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  testing::ScopedFakeBackend backend;
  std::shared_ptr<testing::FakeDrive> drive;
  IspScript script;
  CSlotDevice dev;
};

TEST_F(FirmwareDownloadTest, DownloadsBurnerThenTwoFirmwareCopies) {
  Files(4096, 70000);
  EXPECT_EQ(dev.ProgramIsp(), 0);
  EXPECT_EQ(dev.m_Error, kNoResult);
  EXPECT_TRUE(Traced("Jump to PROG RAM\r\n"));
  // 70000 bytes: 137 sectors, a body of 136 sent as 128 + 8 for each copy.
  std::vector<std::pair<int, int>> bodies;  // mode, count
  for (auto& t : Transfers()) {
    // Keeps programmed firmware bodies only. The 4096-byte burner has 8 sectors, one of them the
    // header, so its body is 7 * 512 bytes, a length that neither the 128-sector nor the 8-sector
    // firmware piece has.
    if (!(t.cdb[2] & 1) && !(t.cdb[2] & 0x10) && t.cdb[1] == 0xB1 && t.length != 7 * 512) {
      bodies.push_back({t.cdb[2], t.cdb[8]});
    }
  }
  std::vector<std::pair<int, int>> expected = {{0, 128}, {0, 8}, {2, 128}, {2, 8}};
  // The burner body (7 sectors, mode 2) comes first and is left out above.
  EXPECT_EQ(bodies, expected);
  EXPECT_EQ(script.copies[1][0], static_cast<uint8_t>(512 * 7));
}

TEST_F(FirmwareDownloadTest, OnlyTheOneModelIsAccepted) {
  Files(4096, 4096);
  PutLe16(dev.ident.idPage + 382, W13);
  EXPECT_EQ(dev.ProgramIsp(), -1);
  EXPECT_EQ(dev.m_Error, 284);
  EXPECT_EQ(dev.m_MessageText, "ISP failed.\r\n");
  EXPECT_TRUE(Traced("Not QX7140!\r\n"));
  // The model check has to come before the first command, so a wrong controller is never sent
  // anything.
  EXPECT_TRUE(drive->Sent().empty());
}

TEST_F(FirmwareDownloadTest, FileChecks) {
  struct Case {
    size_t burner, firmware;
    const char* magic;
    int expected;
    // The limits are inclusive: 65536 and 131072 bytes pass, one byte more is refused. The magic
    // is compared with case, and an empty burner counts as a read failure.
    const char* trace;
  } cases[] = {
      {65537, 4096, "BtPramCd", -1, "burner > 64K or firmware > 128K.\r\n"},
      {4096, 131073, "BtPramCd", -1, "burner > 64K or firmware > 128K.\r\n"},
      {65536, 131072, "BtPramCd", 0, "Jump to PROG RAM\r\n"},
      {4096, 4096, "BTPramCd", -1, "Incorrect file.\r\n"},
      {0, 4096, "", -1, " Read file failed.\r\n"},
  };
  for (const Case& c : cases) {
    // A new device per row keeps an error left by one row from blocking the next.
    CSlotDevice d;
    d.ident = dev.ident;
    std::snprintf(d.m_Params.burnerFile, sizeof d.m_Params.burnerFile, "%s",
                  Image("b.bin", c.burner, c.magic).c_str());
    std::snprintf(d.m_Params.firmwareName, sizeof d.m_Params.firmwareName, "%s",
                  Image("f.bin", c.firmware).c_str());
    drive->ClearSent();
    plat::ClearTrace();
    EXPECT_EQ(d.ProgramIsp(), c.expected) << c.burner << " " << c.firmware;
    EXPECT_TRUE(Traced(c.trace)) << c.trace;
    // The row with 131073 bytes of firmware is left out because its burner is valid; only a
    // refused burner must mean no transfers.
    if (c.expected != 0 && c.firmware <= 131072) {  // the burner was refused
      EXPECT_TRUE(Transfers().empty());
    }
  }
  CSlotDevice missing;
  missing.ident = dev.ident;
  std::snprintf(missing.m_Params.burnerFile, 64, "%s", dir.File("none.bin").c_str());
  EXPECT_EQ(missing.ProgramIsp(), -1);
  EXPECT_TRUE(Traced("Open burner file failed.\r\n"));
}

TEST_F(FirmwareDownloadTest, WrongStatusesFailTheAttempts) {
  Files(4096, 4096);
  // The burner's verify answers 0xA5 once: the second attempt succeeds.
  script.wrongVerifyStatusLeft = 1;
  EXPECT_EQ(dev.SendBinaryCode('E', true), 0);
  // Copy 0 fails its first attempt, copy 1 all three: the download fails
  // although copy 0 was written.
  script.wrongVerifyStatusLeft = 1;
  // Set only after the burner went through, since the burner's body also uses mode 2, which the
  // script treats as copy 1.
  script.failCopy = 1;
  EXPECT_EQ(dev.SendBinaryCode('E', false), -1);
  EXPECT_TRUE(Traced("  E: $0 Verify failed.\r\n"));
  EXPECT_TRUE(Traced("  E: #1 second ISP\r\n"));
  script.failCopy = -1;
  EXPECT_TRUE(Traced("  E: $1 Verify failed.\r\n"));
  EXPECT_FALSE(Traced("Jump to PROG RAM\r\n"));

  script.failJump = true;
  // The image is null, so the call must end at the refused jump without reading it.
  EXPECT_EQ(dev.ProgramBurner('E', 4096, nullptr), -1);
  script.failJump = false;
  // Now the jump command succeeds, but the status read after it is 0x11 instead of the ISP-mode
  // value.
  script.jumpStatus = 0x11;
  plat::ClearTrace();
  uint8_t image[4096] = {'B', 't'};
  EXPECT_EQ(dev.ProgramFirmware('E', 4096, image), -1);
  EXPECT_TRUE(Traced("E: Error!!! JMP ISP reponse status!=0x9c!\r\n"));
}

TEST_F(FirmwareDownloadTest, BurnerVerifyHeaderRefusedIsTraced) {
  Files(4096, 4096);
  // The verify of the burner's header is answered with the body status.
  drive->SetHandler([this](const plat::dev::ScsiCommand& c) {
    // The script answers first and the status is overwritten afterwards; the other way round, the
    // script would put the accepted status back.
    auto r = script(c);
    if (c.cdb[0] == 0x06 && c.cdb[1] == 0xB2 && (c.cdb[2] & 1)) script.status = 0x11;
    return r;
  });
  EXPECT_EQ(dev.SendBinaryCode('E', true), -1);
  EXPECT_TRUE(Traced("  E: config not OK.\r\n"));
  EXPECT_EQ(Transfers().size(), 9u);  // three transfers in each of three attempts
}

TEST_F(FirmwareDownloadTest, NothingIsSentOnASlotThatFailed) {
  // Any earlier error on the slot must stop both calls before a command goes out.
  dev.m_Error = 243;
  uint8_t image[1024] = {};
  EXPECT_EQ(dev.ProgramFirmware('E', 1024, image), -1);
  EXPECT_EQ(dev.SwitchToBootRom(), -1);
  EXPECT_TRUE(drive->Sent().empty());
}

TEST_F(FirmwareDownloadTest, JumpAndBootRomSwitch) {
  EXPECT_EQ(dev.JumpToIsp(), 0);
  g_SlotStatusTable().bootRomFlag = 0;
  EXPECT_EQ(dev.SwitchToBootRom(), 0);
  EXPECT_EQ(drive->Sent().back().cdb[2], 0);
  g_SlotStatusTable().bootRomFlag = 1;
  EXPECT_EQ(dev.SwitchToBootRom(), 0);
  EXPECT_EQ(drive->Sent().back().cdb[2], 3);
  // The failing jump comes last because it leaves m_Error set, and SwitchToBootRom returns -1 on a
  // slot that has an error.
  script.failJump = true;
  EXPECT_EQ(dev.JumpToIsp(), -16);
  EXPECT_EQ(dev.m_Error, 284);
}

}  // namespace
}  // namespace trellon
