// Preformat, erase and the drive password on simulated drives: the
// preformat command bytes of each variant, the erase thresholds of the
// bad-block sampling, and the password cycle through its states.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/flash_parts_for_test.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/format/format_messages.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

using testing::FlashRig;
using Cdb = std::array<uint8_t, 16>;

class RigFlashOpsTest : public ::testing::Test {
 protected:
  RigFlashOpsTest() {
    RegisterTrellonStrings();
    EXPECT_TRUE(testing::FlashPartTablesLoaded());
    g_SlotStatusTable().Initialise();
  }
  ~RigFlashOpsTest() override { g_SlotStatusTable().Initialise(); }

  void Load(FlashRig& rig, const std::string& name, CSlotDevice& dev) {
    DriveRecord record;
    ASSERT_EQ(testing::ScanLetter(rig.Letter(name), rig.ParamPath(), &record), 0);
    dev.LoadDriveRecord(record);
    dev.LoadParameters();
  }
  // The vendor commands with sub-function `sub` the drive received.
  std::vector<Cdb> Sent(FlashRig& rig, const std::string& name, uint8_t sub) {
    std::vector<Cdb> out;
    for (const sim::CommandRecord& c : rig.Rig().CommandLog(name)) {
      if (c.cdb[0] == 0x06 && c.cdb[1] == sub) {
        Cdb cdb;
        std::memcpy(cdb.data(), c.cdb, 16);
        out.push_back(cdb);
      }
    }
    return out;
  }

  plat::ScopedFakeClock clock;
};

struct PreformatCase {
  std::string parameters;
  Cdb last;  // the final preformat command
};

TEST_F(RigFlashOpsTest, PreformatVariantsSendTheirCommandBytes) {
  using namespace controller;
  const std::vector<PreformatCase> cases = {
      // No count: the signature stands whole.
      {"", Cdb{0x06, 0x35, 0x0C, SIG6[0], SIG6[1], SIG6[2], SIG6[3], SIG6[4], SIG6[5]}},
      // A block size below 12 is raised to 12 and overlays the signature's tail.
      {"[Configuration]\nPreformat Block Size = 5\n",
       Cdb{0x06, 0x35, 0x0C, SIG6[0], SIG6[1], SIG6[2], G5, 0x00, 0x0C}},
      // 2000 blocks with 512 blocks per zone are capped at 496.
      {"[Configuration]\nPreformat Block Size = 2000\n",
       Cdb{0x06, 0x35, 0x0C, SIG6[0], SIG6[1], SIG6[2], G5, 0x01, 0xF0}},
      // The one-plane option.
      {"[Configuration]\nOne Plane = 1\n",
       Cdb{0x06, 0x35, 0x0C, SIG6[0], SIG6[1], SIG6[2], SIG6[3], SIG6[4], SIG6[5], G6[0], G6[1]}},
  };
  for (const PreformatCase& c : cases) {
    SCOPED_TRACE(c.parameters);
    FlashRig rig({{"drive", "qx7150-small", ""}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    rig.WriteParameters(c.parameters);
    g_SlotStatusTable().stationPreformat = 1;
    CSlotDevice dev;
    Load(rig, "drive", dev);
    rig.ClearLog("drive");
    dev.LockVolumeForPreformat();
    EXPECT_EQ(dev.m_Error, kNoResult) << dev.m_MessageText << rig.Report();
    auto sent = Sent(rig, "drive", 0x35);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), c.last);
    EXPECT_EQ(dev.MyHandle, plat::kInvalidHandleValue);  // the kept handle is closed
  }
}

TEST_F(RigFlashOpsTest, PreformatIsLeftAloneWithoutAPreformatFlagOrInQualityCheck) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Load(rig, "drive", dev);
  rig.ClearLog("drive");
  dev.LockVolumeForPreformat();
  EXPECT_TRUE(Sent(rig, "drive", 0x35).empty());
  g_SlotStatusTable().stationPreformat = 1;
  dev.m_QcFlag = 1;
  dev.LockVolumeForPreformat();
  EXPECT_TRUE(Sent(rig, "drive", 0x35).empty());
}

// A preformat the controller refuses, and one whose drive drops off the bus
// in the middle of the bounded command and so leaves no controller status
// to read: both failed.
TEST_F(RigFlashOpsTest, FailedPreformatReportsItsMessage) {
  struct Case {
    const char* profile;
    const char* fault;
  };
  for (const Case& c :
       {Case{"qx7150-small", "fault_preformat = 1\n"}, Case{"qx7140", "fault_drop_on = 35\n"}}) {
    SCOPED_TRACE(c.fault);
    FlashRig rig({{"drive", c.profile, c.fault}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    g_SlotStatusTable().stationPreformat = 1;
    CSlotDevice dev;
    Load(rig, "drive", dev);
    dev.LockVolumeForPreformat();
    EXPECT_EQ(dev.m_Error, msg::kPreformatError) << dev.m_MessageText;
  }
}

// The preformat never runs under a mounted file system: the volume is
// locked and dismounted first, also when the drive is not ready at first,
// and a volume that cannot be locked fails the drive before the preformat.
TEST_F(RigFlashOpsTest, PreformatLocksTheVolumeFirstAndFailsWhenItCannot) {
  struct Case {
    const char* keys;
    bool inUse;
    int32_t error;
  };
  const Case cases[] = {
      {"", false, kNoResult},
      {"", true, msg::kLockVolumePreformat},
      {"fault_test_unit_ready = 1\n", true, msg::kLockVolumePreformat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + (c.inUse ? "in use" : ""));
    FlashRig rig({{"drive", "qx7150-small", c.keys}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    g_SlotStatusTable().stationPreformat = 1;
    CSlotDevice dev;
    Load(rig, "drive", dev);
    rig.ClearLog("drive");
    const char letter = rig.Letter("drive");
    rig.Rig().SetFileSystemInUse(letter, c.inUse);
    dev.LockVolumeForPreformat();
    EXPECT_EQ(dev.m_Error, c.error) << dev.m_MessageText << rig.Report();
    EXPECT_EQ(Sent(rig, "drive", 0x35).empty(), c.error != kNoResult);
    if (c.error == kNoResult) {
      // The lock was taken and given back.
      int owner = 0;
      EXPECT_EQ(rig.Rig().LockDrive(letter, &owner), 0u);
      EXPECT_EQ(rig.Rig().UnlockDrive(letter, &owner), 0u);
    }
  }
}

TEST_F(RigFlashOpsTest, EraseRunsFromEightyBadSamples) {
  for (int bad : {79, 80}) {
    SCOPED_TRACE(bad);
    FlashRig rig({{"drive", "qx7130-worn",
                   "bad_blocks_top = " + std::to_string(bad) + "\nbad_blocks = 0\n"}});
    ASSERT_TRUE(rig.ok()) << rig.Error();
    CSlotDevice dev;
    Load(rig, "drive", dev);
    rig.ClearLog("drive");
    dev.EraseBlocksIfNeeded();
    int erases = static_cast<int>(Sent(rig, "drive", 0x01).size());
    if (bad < 80) {
      EXPECT_EQ(erases, 0);
      EXPECT_EQ(dev.m_ErasedFlag, 0);
      EXPECT_EQ(g_SlotStatusTable().erasePreformat, 0);
    } else {
      EXPECT_GT(erases, 0);
      EXPECT_EQ(dev.m_ErasedFlag, 1);
      EXPECT_EQ(g_SlotStatusTable().erasePreformat, 1);
      EXPECT_FALSE(Sent(rig, "drive", 0x35).empty());  // and preformatted
    }
    EXPECT_EQ(dev.m_Error, kNoResult) << dev.m_MessageText;
  }
}

TEST_F(RigFlashOpsTest, DriveOfAnotherMakerIsNotSampled) {
  FlashRig rig({{"drive", "qx7150-small", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Load(rig, "drive", dev);
  rig.ClearLog("drive");
  dev.EraseBlocksIfNeeded();
  EXPECT_TRUE(Sent(rig, "drive", 0x03).empty());
}

TEST_F(RigFlashOpsTest, PasswordCycleMovesThroughItsStates) {
  FlashRig rig({{"drive", "qx7150-secure", ""}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Load(rig, "drive", dev);
  int state = 0;
  dev.TogglePassword(0, &state);
  EXPECT_EQ(state, 1);
  uint8_t status[8] = {};
  ASSERT_EQ(dev.GetSecurityStatus(dev.Letter(), 0, 0, status), 0);
  EXPECT_EQ(status[0], controller::kSecurityPasswordSet);
  dev.TogglePassword(0, &state);
  EXPECT_EQ(state, 2);
  dev.TogglePassword(0, &state);
  EXPECT_EQ(state, 3);  // found without password
  ASSERT_EQ(dev.GetSecurityStatus(dev.Letter(), 0, 0, status), 0);
  EXPECT_EQ(status[0], controller::kSecurityNoPassword);
}

TEST_F(RigFlashOpsTest, PasswordThatNeverSettlesStillCountsAsSetAfterTwentyTries) {
  FlashRig rig({{"drive", "qx7150-secure", "fault_password = never-settles\n"}});
  ASSERT_TRUE(rig.ok()) << rig.Error();
  CSlotDevice dev;
  Load(rig, "drive", dev);
  rig.ClearLog("drive");
  int state = 0;
  dev.TogglePassword(0, &state);
  EXPECT_EQ(state, 1);
  int sets = 0;
  for (const sim::CommandRecord& c : rig.Rig().CommandLog("drive")) sets += c.cdb[0] == 0x0E;
  EXPECT_EQ(sets, 20);
}

}  // namespace
}  // namespace trellon
