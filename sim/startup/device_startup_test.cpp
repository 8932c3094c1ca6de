#include "sim/startup/device_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/topology/usb_model.h"

namespace sim {
namespace {

TEST(DeviceStartup, DemoRigStartsWithFlashDrivesAndCard) {
  auto state = std::filesystem::temp_directory_path() / ("startup_" + std::to_string(getpid()));
  setenv("FT_SIM_STATE", state.c_str(), 1);
  setenv("SIM_RIG", "demo", 1);
  std::string error;
  ASSERT_TRUE(InstallProgramBackend(&error)) << error;
  auto backend = plat::dev::backend();
  ASSERT_TRUE(backend);
  EXPECT_TRUE(backend->IsSimulated());
  uint32_t drives = plat::dev::GetLogicalDrives();
  EXPECT_TRUE(drives & (1u << ('E' - 'A')));
  EXPECT_EQ(plat::dev::GetDriveType("E:\\"), plat::dev::kDriveRemovable);
  // The hubs of the rig open by name through the views.
  plat::HANDLE hcd = plat::CreateFile("\\\\.\\HCD0", plat::kGenericWrite, plat::kFileShareWrite,
                                      plat::kOpenExisting, 0);
  EXPECT_NE(hcd, plat::kInvalidHandleValue);
  plat::CloseHandle(hcd);
  plat::dev::SetBackend(nullptr);
  unsetenv("SIM_RIG");
  std::filesystem::remove_all(state);
}

TEST(DeviceStartup, BrokenRigFileIsReported) {
  auto rig =
      std::filesystem::temp_directory_path() / ("broken_" + std::to_string(getpid()) + ".ini");
  {
    FILE* f = std::fopen(rig.c_str(), "w");
    std::fputs("[device X]\nkind = nonsense\n", f);
    std::fclose(f);
  }
  setenv("SIM_RIG", rig.c_str(), 1);
  std::string error;
  EXPECT_FALSE(InstallProgramBackend(&error));
  EXPECT_FALSE(error.empty());
  unsetenv("SIM_RIG");
  std::filesystem::remove(rig);
}

}  // namespace
}  // namespace sim
