/*
 * Checks how section keys become a controller's profile and faults. Most tests build a section in
 * memory, pass it to MakeFlashController and inspect the result, or the error text when the value
 * is bad. The last one goes through the factory registry instead, the way a rig finds an emulation
 * by its kind.
 */
#include "sim/flashctl/flash_emulation_factory.h"

#include <gtest/gtest.h>

#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

// The fixed device name matters: the error test looks for "flash1" in each message.
EmulationSpec Spec(std::vector<std::pair<std::string, std::string>> keys) {
  EmulationSpec spec;
  spec.deviceName = "flash1";
  spec.keys = std::move(keys);
  return spec;
}

TEST(FlashEmulationFactoryTest, SectionKeysChooseTheProfileAndFaults) {
  std::string error;
  auto c = MakeFlashController(Spec({{"profile", "qx7140"},
                                     {"firmware", "1.0a.00"},
                                     {"bad_blocks_top", "80"},
                                     {"fault_isp", "body-verify:a5:2,jump:00"},
                                     {"fault_page", "1/7/3"},
                                     {"fault_flash_id", "-1"},
                                     {"fault_password", "never-settles"},
                                     {"fault_drop_on", "35"},
                                     {"lock_switch", "1"},
                                     {"fault_test_unit_ready", "2"},
                                     {"fault_mode_sense", "-1"},
                                     {"fault_security", "1"},
                                     {"fault_info_write", "3"},
                                     {"fault_info_read_back", "1"},
                                     {"fault_burner_refuses", "1"}}),
                               &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->Profile().modelWord, FindProfile("qx7140")->modelWord);
  // The middle part "0a" is read as hexadecimal, giving 0x0A.
  EXPECT_EQ(c->Profile().firmware[1], 0x0A);
  EXPECT_EQ(c->Profile().badBlocksTop, 80u);
  // A copy of the faults, because operator[] on the map needs an object that is not const.
  FlashFaults f = c->Faults();
  EXPECT_EQ(f.ispStatus[IspStage::kBodyVerify].status, 0xA5);
  EXPECT_EQ(f.ispStatus[IspStage::kBodyVerify].remaining, 2);
  EXPECT_EQ(f.ispStatus[IspStage::kJump].remaining, -1);
  EXPECT_EQ(f.unreadablePages.count({1, 7, 3}), 1u);
  EXPECT_EQ(f.flashIdFailures, -1);
  EXPECT_TRUE(f.passwordNeverSettles);
  // The key's "35" carries no prefix and still means 0x35, not decimal 35.
  EXPECT_EQ(f.dropOnVendorCommand, 0x35);
  EXPECT_TRUE(f.lockSwitch);
  EXPECT_EQ(f.testUnitReadyFailures, 2);
  EXPECT_EQ(f.modeSenseFailures, -1);
  EXPECT_EQ(f.securityFailures, 1);
  EXPECT_EQ(f.infoWriteFailures, 3);
  EXPECT_TRUE(f.infoReadBackFails);
  EXPECT_TRUE(f.burnerRefuses);
}

TEST(FlashEmulationFactoryTest, ModelAndFirmwareOverrideTheProfile) {
  std::string error;
  auto c = MakeFlashController(Spec({{"model", "W05"}, {"firmware", "1.2"}}), &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->Profile().modelWord, trellon::controller::W05);
  EXPECT_EQ(c->Profile().firmware[0], 1);
  EXPECT_EQ(c->Profile().firmware[1], 2);
  EXPECT_EQ(c->Profile().pageCode, 11);
  // Two digits after the W, but 19 lies above the last model, and the text is not tried as a plain
  // number either.
  EXPECT_FALSE(MakeFlashController(Spec({{"model", "W19"}}), &error));
}

// With no profile key the default name is looked up. The "kind" entry belongs to the rig's choice
// of factory and is ignored here, so it must not cause an error.
TEST(FlashEmulationFactoryTest, DemoSectionGetsTheDefaultDrive) {
  std::string error;
  auto c = MakeFlashController(Spec({{"kind", "flash"}, {"serial", "0123ABCD"}}), &error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->Profile().name, DefaultProfileName());
}

// Each case breaks one rule by itself: a name not in the catalogue, letters that are not hex
// digits, 300 above the limit of 255, an unknown stage, two page numbers where three are needed,
// an unknown word, and a negative count. The message must name the device too.
TEST(FlashEmulationFactoryTest, BadKeysAreClearErrors) {
  struct Case {
    const char* key;
    const char* value;
  };
  for (Case c :
       {Case{"profile", "nonesuch"}, Case{"firmware", "x.y"}, Case{"mode", "300"},
        Case{"fault_isp", "middle:55"}, Case{"fault_page", "1/2"}, Case{"fault_drop_on", "zz"},
        Case{"fault_password", "sometimes"}, Case{"bad_blocks", "-3"}}) {
    std::string error;
    EXPECT_FALSE(MakeFlashController(Spec({{c.key, c.value}}), &error)) << c.key;
    EXPECT_NE(error.find("flash1"), std::string::npos) << c.key;
  }
}

TEST(FlashEmulationFactoryTest, RegistersForKindFlash) {
  RegisterFlashControllerEmulation();
  EmulationFactory factory = FindEmulationFactory("flash");
  // The lookup must give a callable factory before it is used on the next lines.
  ASSERT_TRUE(factory);
  std::string error;
  // An empty section is valid, since every key is optional.
  EXPECT_TRUE(factory(Spec({}), &error)) << error;
  // Puts an empty factory under the name, so that this registration does not carry over into later
  // tests of the same process.
  RegisterEmulationFactory("flash", {});
}

}  // namespace
}  // namespace sim::flashctl
