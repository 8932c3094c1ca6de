/*
 * Checks how AppProfile lays out its keys and converts its values, using the store that the
 * TempStoreTest fixture provides. Most checks write and read through the profile; the first also
 * reads from the store directly, which proves the key path the value went to.
 */
#include "platform/registry/app_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/registry/settings_store.h"
#include "platform/registry/temp_store_for_test.h"

namespace plat::reg {
namespace {

class AppProfileTest : public TempStoreTest {
 protected:
  AppProfile profile_{"Local AppWizard-Generated Applications", "Orlendt Zamble Test"};
};

TEST_F(AppProfileTest, SectionsAreKeysBelowTheProgramsKey) {
  EXPECT_EQ(profile_.SectionKey("Param"),
            "HKEY_CURRENT_USER\\Software\\Local AppWizard-Generated Applications\\Orlendt Zamble "
            "Test\\Param");
  ASSERT_TRUE(profile_.WriteProfileString("Param", "Log Dest:", "/tmp/logs"));
  EXPECT_EQ(store_->GetString(profile_.SectionKey("Param"), "Log Dest:", ""), "/tmp/logs");
}

TEST_F(AppProfileTest, MissingOrMistypedValuesReadAsTheDefault) {
  EXPECT_EQ(profile_.GetProfileInt("Bulk", "Iteration:", 1), 1);
  EXPECT_EQ(profile_.GetProfileString("Cmd", "Req", "0"), "0");
  // The text "7" is not parsed as a number: the entry now holds a string, so the integer read
  // still gives 1.
  ASSERT_TRUE(profile_.WriteProfileString("Bulk", "Iteration:", "7"));
  EXPECT_EQ(profile_.GetProfileInt("Bulk", "Iteration:", 1), 1);
  ASSERT_TRUE(profile_.WriteProfileInt("Cmd", "Req", 5));
  EXPECT_EQ(profile_.GetProfileString("Cmd", "Req", "0"), "0");
}

TEST_F(AppProfileTest, IntegersKeepTheirSign) {
  ASSERT_TRUE(profile_.WriteProfileInt("ISO", "Packet Size:", -3));
  // The default 32 differs from the stored -3, so a failed read cannot pass unnoticed.
  EXPECT_EQ(profile_.GetProfileInt("ISO", "Packet Size:", 32), -3);
}

}  // namespace
}  // namespace plat::reg
