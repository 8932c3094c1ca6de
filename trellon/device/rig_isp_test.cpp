// Firmware download end to end: burner and firmware go into a simulated
// W15 drive through each ISP stage, the switch restarts the drive with the
// new firmware, and the faults of each stage end in the ISP failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using namespace controller;
using sim::flashctl::IspEngine;
using sim::flashctl::IspStage;
using testing::FlashRig;

class RigIspTest : public ::testing::Test {
 protected:
  RigIspTest() {
    RegisterTrellonStrings();
    g_SlotStatusTable().Initialise();
  }
  ~RigIspTest() override { g_SlotStatusTable().Initialise(); }

  // An image file of `size` bytes: "BtPramCd", then a pattern.
  std::string Image(FlashRig& rig, const char* name, size_t size, const char* magic = "BtPramCd") {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data(), magic, std::min<size_t>(8, size));
    for (size_t i = 512; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    testing::DeclareIspImageSizes(bytes);
    testing::WriteAll(rig.File(name), bytes);
    return rig.File(name);
  }
  void Files(FlashRig& rig, size_t burner, size_t firmware) {
    rig.WriteParameters("[Firmware]\nBurner File = " + Image(rig, "burner.bin", burner) +
                        "\nFirmware Name = " + Image(rig, "firmware.bin", firmware) + "\n");
  }
  void Load(FlashRig& rig, CSlotDevice& dev, const std::string& name = "drive") {
    DriveRecord record;
    ASSERT_EQ(testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record), 0);
    dev.LoadDriveRecord(record);
  }
  // The ISP transfers the drive received with mode `mode` (program or verify).
  int Transfers(FlashRig& rig, uint8_t sub, uint8_t mode) {
    int n = 0;
    for (const sim::CommandRecord& c : rig.Rig().CommandLog("drive")) {
      if (c.cdb[0] == 0x06 && c.cdb[1] == sub && c.cdb[2] == mode) ++n;
    }
    return n;
  }

  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
};

TEST_F(RigIspTest, DownloadThenSwitchRestartsTheDriveWithTheNewFirmware) {
  FlashRig rig({{"drive", "qx7140", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Files(rig, 4096, 70000);
  CSlotDevice dev;
  Load(rig, dev);
  EXPECT_EQ(dev.RunIsp(), 0);
  EXPECT_EQ(dev.m_Error, kNoResult) << rig.Report();
  EXPECT_EQ(rig.Controller("drive").IspState(), IspEngine::State::kIspBurner);
  // The burner runs in program RAM, as the identification page now says.
  std::vector<uint8_t> page(528);
  ASSERT_EQ(dev.ReadNamedPage(dev.Letter(), nullptr, page.data()), 0);
  EXPECT_EQ(std::memcmp(page.data() + 176, "7140 PRAM", 9), 0);
  // 137 sectors: the 136-sector body of each copy goes as 128 + 8.
  EXPECT_EQ(Transfers(rig, 0xB1, 0), 2);
  EXPECT_EQ(Transfers(rig, 0xB1, 2), 2 + 1);  // copy 1 and the burner's body
  EXPECT_EQ(Transfers(rig, 0xB2, 0x10), 2);
  EXPECT_EQ(Transfers(rig, 0xB2, 0x12), 2);
  EXPECT_FALSE(rig.Controller("drive").FirmwareProgrammed());

  // The station's switch back (boot-ROM flag set: mode 3) restarts the drive.
  EXPECT_EQ(dev.SwitchToBootRom(), 0);
  EXPECT_EQ(rig.Letter("drive"), 0);
  ASSERT_TRUE(rig.WaitPlugged("drive"));
  EXPECT_TRUE(rig.Controller("drive").FirmwareProgrammed());
  EXPECT_EQ(rig.Controller("drive").IspState(), IspEngine::State::kNormal);
  std::string stored = testing::ReadAll(rig.File("rig/drive/firmware1.bin"));
  std::string file = testing::ReadAll(rig.File("firmware.bin"));
  ASSERT_EQ(stored.size(), 70144u - 512);
  EXPECT_EQ(stored.substr(0, file.size() - 512), file.substr(512));
  EXPECT_EQ(rig.Report(), "");
}

TEST_F(RigIspTest, WrongStatusAtAStageEndsInIspFailed) {
  struct Case {
    const char* fault;
    bool passes;
  };
  const Case cases[] = {
      {"jump:00", false},             // the burner's jump is not retried
      {"header:EE:1", true},          // one refused header: the next attempt passes
      {"header:EE:3", false},         // three attempts of the burner
      {"body:00:2", true},            //
      {"body:00", false},             //
      {"header-verify:00:3", false},  //
      {"body-verify:A5:1", true},     // a verify chunk answering 0xA5 fails its attempt
      {"body-verify:A5:3", false},    //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    FlashRig rig({{"drive", "qx7140", std::string("fault_isp = ") + c.fault + "\n"}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    Files(rig, 2048, 8192);
    CSlotDevice dev;
    Load(rig, dev);
    EXPECT_EQ(dev.RunIsp(), 0);
    if (c.passes) {
      EXPECT_EQ(dev.m_Error, kNoResult);
      EXPECT_EQ(rig.Report(), "");
    } else {
      EXPECT_EQ(dev.m_Error, msg::kIspFailed);
      EXPECT_EQ(rig.Report(), "ISP failed.\r\n");
      // The firmware step never ran: no transfer of firmware copy 0.
      EXPECT_EQ(Transfers(rig, 0xB1, 1), 0);
    }
  }
}

TEST_F(RigIspTest, CopyThatNeverVerifiesFailsAfterThreeAttempts) {
  FlashRig rig({{"drive", "qx7140", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Files(rig, 2048, 8192);
  CSlotDevice dev;
  Load(rig, dev);
  dev.LoadParameters();
  ASSERT_EQ(dev.SendBinaryCode(dev.Letter(), true), 0);
  // Once the burner runs, every body verify answers "programmed".
  sim::flashctl::FlashFaults faults;
  faults.ispStatus[IspStage::kBodyVerify] = {kIspBodyProgrammed, -1};
  rig.Controller("drive").SetFaults(faults);
  rig.ClearLog("drive");
  EXPECT_EQ(dev.SendBinaryCode(dev.Letter(), false), -1);
  EXPECT_EQ(Transfers(rig, 0xB1, 1), 3);  // three attempts of copy 0
  EXPECT_EQ(Transfers(rig, 0xB1, 3), 0);  // copy 1 never started
}

TEST_F(RigIspTest, OnlyW15DrivesAreProgrammed) {
  FlashRig rig({{"drive", "qx7150", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Files(rig, 2048, 8192);
  CSlotDevice dev;
  Load(rig, dev);
  rig.ClearLog("drive");
  EXPECT_EQ(dev.RunIsp(), 0);
  EXPECT_EQ(dev.m_Error, msg::kIspFailed);
  EXPECT_EQ(rig.CountVendor("drive", 0xBF), 0);
  EXPECT_EQ(rig.Report(), "ISP failed.\r\n");
}

TEST_F(RigIspTest, OversizedOrForeignFilesAreRefusedBeforeAnythingIsSent) {
  for (auto [burner, firmware, magic] :
       {std::tuple{65537, 8192, "BtPramCd"}, std::tuple{2048, 131073, "BtPramCd"},
        std::tuple{2048, 8192, "BTPramCd"}}) {
    FlashRig rig({{"drive", "qx7140", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters("[Firmware]\nBurner File = " + Image(rig, "b.bin", burner, magic) +
                        "\nFirmware Name = " + Image(rig, "f.bin", firmware, magic) + "\n");
    CSlotDevice dev;
    Load(rig, dev);
    rig.ClearLog("drive");
    EXPECT_EQ(dev.RunIsp(), 0);
    EXPECT_EQ(dev.m_Error, msg::kIspFailed);
    // An oversized firmware is found only after the burner went in.
    if (firmware <= 131072) {
      EXPECT_EQ(rig.CountVendor("drive", 0xBF), 0);
    }
  }
}

// A firmware file that begins with "Bt" but is not the image its header
// describes is refused after a good burner, before any of it is sent.
TEST_F(RigIspTest, FirmwareThatIsNoWholeImageIsRefusedAfterAGoodBurner) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> make;  // from a good image
  };
  const Case cases[] = {
      {"three bytes", [](const std::string&) { return std::string("Bt!"); }},
      {"a text", [](const std::string&) { return std::string("Bt: no firmware here\n"); }},
      {"truncated", [](const std::string& good) { return good.substr(0, good.size() - 600); }},
      {"header alone", [](const std::string& good) { return good.substr(0, 512); }},
      {"count without a second part",
       [](const std::string& good) {
         std::string bad = good;
         bad[20] = 2;
         return bad;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashRig rig({{"drive", "qx7140", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    std::string burner = Image(rig, "burner.bin", 2048);
    std::string good = testing::ReadAll(Image(rig, "firmware.bin", 8192));
    testing::WriteAll(rig.File("firmware.bin"), c.make(good));
    rig.WriteParameters("[Firmware]\nBurner File = " + burner +
                        "\nFirmware Name = " + rig.File("firmware.bin") + "\n");
    CSlotDevice dev;
    Load(rig, dev);
    EXPECT_EQ(dev.RunIsp(), 0);
    EXPECT_EQ(dev.m_Error, msg::kIspFailed);
    EXPECT_EQ(rig.Report(), "ISP failed.\r\n");
    EXPECT_EQ(Transfers(rig, 0xB1, 1), 0);  // no header of firmware copy 0
    EXPECT_EQ(Transfers(rig, 0xB1, 0), 0);
  }
}

TEST_F(RigIspTest, BurnerThatRefusesTheFirmwareEndsInIspFailed) {
  FlashRig rig({{"drive", "qx7140", "fault_burner_refuses = 1\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  Files(rig, 2048, 8192);
  CSlotDevice dev;
  Load(rig, dev);
  EXPECT_EQ(dev.RunIsp(), 0);
  EXPECT_EQ(dev.m_Error, msg::kIspFailed);
  EXPECT_EQ(rig.Report(), "ISP failed.\r\n");
  EXPECT_FALSE(rig.Controller("drive").FirmwareProgrammed());
}

TEST_F(RigIspTest, JumpAndSwitchOnTheirOwn) {
  FlashRig rig({{"w15", "qx7140", ""}, {"w13", "qx7150", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice w15;
  Load(rig, w15, "w15");
  EXPECT_EQ(w15.JumpToIsp(), 0);
  EXPECT_EQ(rig.Controller("w15").IspState(), IspEngine::State::kIspRom);
  // Boot-ROM flag clear: mode 0, which without a burner restarts the drive.
  g_SlotStatusTable().bootRomFlag = 0;
  EXPECT_EQ(w15.SwitchToBootRom(), 0);
  EXPECT_EQ(rig.Rig().CommandLog("w15").back().cdb[2], 0);
  ASSERT_TRUE(rig.WaitPlugged("w15"));
  EXPECT_EQ(rig.Controller("w15").IspState(), IspEngine::State::kNormal);

  // A controller without ISP refuses the jump.
  CSlotDevice w13;
  Load(rig, w13, "w13");
  EXPECT_EQ(w13.JumpToIsp(), -16);
  EXPECT_EQ(w13.m_Error, msg::kIspFailed);
  // With an error recorded the switch sends nothing.
  rig.ClearLog("w13");
  EXPECT_EQ(w13.SwitchToBootRom(), -1);
  EXPECT_EQ(rig.CountVendor("w13", 0xB3), 0);
  EXPECT_EQ(rig.Report(), "ISP failed.\r\n");
}

}  // namespace
}  // namespace trellon
