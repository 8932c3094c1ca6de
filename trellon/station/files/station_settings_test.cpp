/*
 * Checks that station settings stored in a registry profile reach a slot device, and that refused
 * values leave the defaults in force. The fixture swaps in a process-wide registry store kept in a
 * scratch folder. Each test goes through ApplyStationSettings first and only then constructs a
 * CSlotDevice, whose members show which values were in force at that point.
 */
#include "trellon/station/files/station_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/registry/settings_store.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_context.h"
#include "trellon/device/test_support.h"

namespace trellon {
namespace {

using testing::ScratchFolder;

class StationSettingsTest : public ::testing::Test {
 protected:
  StationSettingsTest() {
    store = std::make_shared<plat::reg::SettingsStore>(folder.File("registry.ini"));
    plat::reg::SetSettingsStore(store);
  }
  // The password and library path set by an apply outlive the fixture, so they are put back here;
  // otherwise a later test that expects the defaults would see this test's values.
  ~StationSettingsTest() override {
    plat::reg::SetSettingsStore(nullptr);
    SetStationDrivePassword("tkrv");
    SetStationSensorLibraryPath("");
  }
  // Declared before the store, so the constructor can name a file in it and the fixture's
  // reference to the store goes before the folder does.
  ScratchFolder folder;
  std::shared_ptr<plat::reg::SettingsStore> store;
};

TEST_F(StationSettingsTest, NothingStoredKeepsTheDefaults) {
  const std::string library = StationSensorLibraryPath();
  EXPECT_TRUE(ApplyStationSettings(StationSettingsProfile()).empty());
  CSlotDevice dev;
  EXPECT_EQ(dev.m_DrivePassword, "tkrv");
  EXPECT_EQ(dev.m_FingerprintLibrary, library);
}

TEST_F(StationSettingsTest, StoredValuesReachEverySlot) {
  const plat::reg::AppProfile profile = StationSettingsProfile();
  ASSERT_TRUE(profile.WriteProfileString("Settings", "Drive Password", "ab9z"));
  ASSERT_TRUE(
      profile.WriteProfileString("Settings", "Sensor Library", "/opt/sensor/fingerChip.so"));
  EXPECT_TRUE(ApplyStationSettings(profile).empty());
  CSlotDevice dev;
  EXPECT_EQ(dev.m_DrivePassword, "ab9z");
  EXPECT_EQ(dev.m_FingerprintLibrary, "/opt/sensor/fingerChip.so");
  // Reads past the profile to pin the full key under which its "Settings" section is stored.
  EXPECT_EQ(store->GetString("HKEY_CURRENT_USER\\Software\\Trellon\\Station\\Settings",
                             "Drive Password", ""),
            "ab9z");
}

TEST_F(StationSettingsTest, UnusableValuesAreReportedAndKeepTheDefaults) {
  struct Case {
    const char* password;
    // Both values of each pair must be refused: passwords of 0, 7 and 5 characters, and library
    // paths that are bare, relative or empty.
    const char* library;
  } cases[] = {{"", "fingerChip.so"}, {"toolong", "relative/fingerChip.so"}, {"12345", ""}};
  const std::string library = StationSensorLibraryPath();
  for (const Case& c : cases) {
    const plat::reg::AppProfile profile = StationSettingsProfile();
    ASSERT_TRUE(profile.WriteProfileString("Settings", "Drive Password", c.password));
    ASSERT_TRUE(profile.WriteProfileString("Settings", "Sensor Library", c.library));
    std::vector<std::string> refused = ApplyStationSettings(profile);
    // An ASSERT, because the next lines index both entries; the password's message comes first.
    ASSERT_EQ(refused.size(), 2u) << c.password;
    EXPECT_NE(refused[0].find("\"Drive Password\""), std::string::npos);
    EXPECT_NE(refused[1].find("\"Sensor Library\""), std::string::npos);
    CSlotDevice dev;
    EXPECT_EQ(dev.m_DrivePassword, "tkrv");
    EXPECT_EQ(dev.m_FingerprintLibrary, library);
  }
}

}  // namespace
}  // namespace trellon
