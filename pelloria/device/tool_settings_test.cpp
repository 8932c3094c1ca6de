/*
 * Checks loading and saving of the tool settings against a registry store kept in a temporary
 * file. The fixture installs a fresh store for each test, and the settings code then reaches it
 * through the ordinary registry calls. Tests plant values directly in the store or look there for
 * what was saved, so both directions are checked apart from each other.
 */
#include "pelloria/device/tool_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry.h"
#include "platform/registry/settings_store.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;

struct SettingsTest : ::testing::Test {
  SettingsTest() {
    // Process id and test name keep tests that run at the same time out of each other's files.
    dir = fs::temp_directory_path() /
          ("pelloria_settings_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    store = std::make_shared<plat::reg::SettingsStore>((dir / "registry.ini").string());
    plat::reg::SetSettingsStore(store);
  }
  ~SettingsTest() override {
    // The store is uninstalled before its directory goes; the fixture's own pointer keeps the
    // object alive until then.
    plat::reg::SetSettingsStore(nullptr);
    fs::remove_all(dir);
  }
  static constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria";
  fs::path dir;
  std::shared_ptr<plat::reg::SettingsStore> store;
};

TEST_F(SettingsTest, FirstRunGivesDefaultsAndExitWritesAllSix) {
  ToolSettings s;
  // Any value other than the default will do: it shows that loading overwrites the field even when
  // nothing is stored.
  s.passes = 77;
  LoadSettings(s);
  EXPECT_EQ(s.maximumSpeed, 150u);
  EXPECT_EQ(s.testType, 1u);
  EXPECT_EQ(s.eraseType, 0u);
  EXPECT_EQ(s.scanTestType, 1u);
  EXPECT_EQ(s.passes, 1u);
  EXPECT_EQ(s.recoverType, 2u);
  EXPECT_EQ(IsDeviceScanDisabled(), 0u);
  SaveSettings(s);
  for (const char* name :
       {"Maximum Speed", "Test Type", "Erase Type", "Scan Test Type", "Passes", "Recover Type"}) {
    plat::reg::SettingStatus status;
    // Only the status matters here; it tells a stored value from the fallback 999.
    store->GetDword(kKey, name, 999, &status);
    EXPECT_EQ(status, plat::reg::SettingStatus::kOk) << name;
  }
}

TEST_F(SettingsTest, StoredValuesComeBackAndRecoverTypeStartsAtTwo) {
  ToolSettings s;
  s.maximumSpeed = 300;
  s.eraseType = 1;
  s.scanTestType = 3;
  s.passes = 5;
  // Saved as 1, yet the load below must give 2.
  s.recoverType = 1;
  SaveSettings(s);
  ToolSettings t;
  LoadSettings(t);
  EXPECT_EQ(t.maximumSpeed, 300u);
  EXPECT_EQ(t.eraseType, 1u);
  EXPECT_EQ(t.scanTestType, 3u);
  EXPECT_EQ(t.passes, 5u);
  EXPECT_EQ(t.recoverType, 2u);
}

TEST_F(SettingsTest, OutOfRangeOrUnreadableValuesGetTheirDefaults) {
  // Three numbers outside their ranges: 0 is below 1, 7 is above 1 and 4 is above 3.
  store->SetDword(kKey, "Passes", 0);
  store->SetDword(kKey, "Erase Type", 7);
  store->SetDword(kKey, "Scan Test Type", 4);
  // A text longer than four bytes makes the DWORD read itself fail, so the range test is not
  // reached.
  store->SetString(kKey, "Maximum Speed", "fast and furious");
  ToolSettings s;
  LoadSettings(s);
  EXPECT_EQ(s.passes, 1u);
  EXPECT_EQ(s.eraseType, 0u);
  EXPECT_EQ(s.scanTestType, 1u);
  EXPECT_EQ(s.maximumSpeed, 150u);
  // One above the upper limit falls back to the default, while the limit itself is accepted below.
  store->SetDword(kKey, "Passes", 100001);
  LoadSettings(s);
  EXPECT_EQ(s.passes, 1u);
  store->SetDword(kKey, "Passes", 100000);
  LoadSettings(s);
  EXPECT_EQ(s.passes, 100000u);
}

TEST_F(SettingsTest, SwitchesReadAsStoredAndStringsAreIgnored) {
  store->SetDword(kKey, "Disable Device Scan", 1);
  // The text "1" is not a four-byte value, so the switch stays off.
  store->SetString(kKey, "Disable USB Scan", "1");
  EXPECT_EQ(IsDeviceScanDisabled(), 1u);
  EXPECT_EQ(IsUsbScanDisabled(), 0u);
  // Starts at 5 to show that a failed read still replaces the caller's value with all ones.
  uint32_t v = 5;
  EXPECT_FALSE(ReadSettingDword(&v, "Missing"));
  EXPECT_EQ(v, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace pelloria
