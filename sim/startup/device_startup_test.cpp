/*
 * Starts the program backend on the demo rig and on a broken rig file, and checks what callers
 * then see. Each test picks its rig through the process-wide SIM_RIG variable, so it sets this
 * before the install call and clears it at the end. Temporary names contain the process id to keep
 * parallel test processes apart.
 */
#include "sim/startup/device_startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/registry/registry.h"
#include "platform/topology/usb_model.h"
#include "platform/usb/vendor_ioctl.h"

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
  // Bit 0 stands for A:, so E: is bit 4, mask 0x10.
  EXPECT_TRUE(drives & (1u << ('E' - 'A')));
  EXPECT_EQ(plat::dev::GetDriveType("E:\\"), plat::dev::kDriveRemovable);
  // The hubs of the rig open by name through the views.
  plat::HANDLE hcd = plat::CreateFile("\\\\.\\HCD0", plat::kGenericWrite, plat::kFileShareWrite,
                                      plat::kOpenExisting, 0);
  EXPECT_NE(hcd, plat::kInvalidHandleValue);
  plat::CloseHandle(hcd);
  // The backend goes before its state folder is deleted, so that nothing is still using the files.
  plat::dev::SetBackend(nullptr);
  unsetenv("SIM_RIG");
  std::filesystem::remove_all(state);
}

// The symbolic name of the first device under Enum\USB\<device>, as the
// registry holds it ("\??\USB#..."), or "".
std::string RegistrySymbolicName(const std::string& device) {
  using namespace plat::reg;
  const std::string path = "SYSTEM\\CurrentControlSet\\Enum\\USB\\" + device;
  Hkey key = kHkeyNull;
  if (RegOpenKeyEx(kHkeyLocalMachine, path.c_str(), 0, kKeyRead, &key) != plat::kErrorSuccess) {
    return "";
  }
  char instance[256] = {};
  uint32_t size = sizeof instance;
  uint32_t r = RegEnumKeyEx(key, 0, instance, &size, nullptr, nullptr, nullptr, nullptr);
  // The handle is closed here because the same variable receives the subkey's handle below.
  RegCloseKey(key);
  if (r != plat::kErrorSuccess) return "";
  const std::string params = path + "\\" + instance + "\\Device Parameters";
  if (RegOpenKeyEx(kHkeyLocalMachine, params.c_str(), 0, kKeyRead, &key) != plat::kErrorSuccess) {
    return "";
  }
  char name[260] = {};
  // The enumeration overwrote the size with the length of the instance name, so it must hold the
  // buffer's capacity again before the query.
  size = sizeof name;
  uint32_t type = 0;
  r = RegQueryValueEx(key, "SymbolicName", nullptr, &type, name, &size);
  RegCloseKey(key);
  return r == plat::kErrorSuccess ? std::string(name) : std::string();
}

TEST(DeviceStartup, DemoTestDeviceOpensByItsRegistryName) {
  auto state = std::filesystem::temp_directory_path() / ("startup_td_" + std::to_string(getpid()));
  setenv("FT_SIM_STATE", state.c_str(), 1);
  setenv("SIM_RIG", "demo", 1);
  std::string error;
  ASSERT_TRUE(InstallProgramBackend(&error)) << error;
  std::string name = RegistrySymbolicName("VID_1234&PID_7000");
  ASSERT_EQ(name.rfind("\\??\\USB#", 0), 0u) << name;
  name[1] = '\\';
  // The device must open both by its bare name and by a pipe name below it, and answer the same
  // request through either handle.
  for (const std::string& path : {name, name + "\\PIPE00"}) {
    plat::HANDLE h =
        plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                         plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
    ASSERT_NE(h, plat::kInvalidHandleValue) << path << " " << plat::GetLastError();
    std::vector<uint8_t> config(256);
    uint32_t n = 0;
    EXPECT_TRUE(plat::DeviceIoControl(h, plat::usb::GET_CONFIG_DESCRIPTOR, config.data(), 256,
                                      config.data(), 256, &n));
    EXPECT_EQ(config[1], 2);  // a configuration descriptor
    // Bytes 2 and 3 hold the descriptor's total length, low byte first: 0x20 and 0x00 mean 32
    // bytes. The returned count must match it.
    EXPECT_EQ(n, static_cast<uint32_t>(config[2] | (config[3] << 8)));
    plat::CloseHandle(h);
  }
  ReleaseProgramBackend();
  unsetenv("SIM_RIG");
  std::filesystem::remove_all(state);
}

TEST(DeviceStartup, BrokenRigFileIsReported) {
  auto rig =
      std::filesystem::temp_directory_path() / ("broken_" + std::to_string(getpid()) + ".ini");
  {
    // The inner block closes the file before the install call reads it, so the buffered text has
    // reached it.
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
