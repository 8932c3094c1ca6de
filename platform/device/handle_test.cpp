/*
 * Exercises the handle layer through its public calls, once with a real file under /tmp and once
 * with a registered opener. Neither test installs a backend, which the volume open in the second
 * one relies on to fail. Both share the process-wide handle table and opener list, so they close
 * and unregister what they add.
 */
#include "platform/device/handle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace plat {
namespace {

TEST(Handle, HostFileRoundTripAndDispositions) {
  // The process id keeps test runs going on at the same time off each other's file.
  std::string path = "/tmp/ft_handle_test_" + std::to_string(getpid()) + ".bin";
  std::remove(path.c_str());
  EXPECT_EQ(CreateFile(path.c_str(), kGenericRead, 0, kOpenExisting, 0), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  size_t before = OpenHandleCount();
  HANDLE h = CreateFile(path.c_str(), kGenericRead | kGenericWrite, 0, kCreateAlways, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t done = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done));
  EXPECT_EQ(done, 11u);
  int32_t high = 0;
  // Offset 6 of the 11 bytes is the 'w', so the 16-byte read below comes back short with 5. The
  // zeroed buffer ends the string.
  EXPECT_EQ(SetFilePointer(h, 6, &high, kFileBegin), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(buf, "world");
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(OpenHandleCount(), before);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  // The closed file is still on disk, so kCreateNew has to refuse it.
  EXPECT_EQ(CreateFile(path.c_str(), kGenericWrite, 0, kCreateNew, 0), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorFileExists);
  std::remove(path.c_str());
}

TEST(Handle, OpenersClaimTheirNamesAndUnknownDevicesFail) {
  // Overrides nothing, so the control call below reaches the refusing default.
  struct Hub : HandleObject {};
  SetOpener("test", [](const OpenRequest& r, std::shared_ptr<HandleObject>& object) {
    if (r.path != "\\\\.\\HCD0") return false;
    object = std::make_shared<Hub>();
    return true;
  });
  HANDLE h = CreateFile("\\\\.\\HCD0", kGenericWrite, kFileShareWrite, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_FALSE(DeviceIoControl(h, 0x220424, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
  CloseHandle(h);
  EXPECT_EQ(CreateFile("\\\\.\\HCD1", kGenericWrite, 0, kOpenExisting, 0), kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // No backend installed: a volume cannot be opened.
  EXPECT_EQ(CreateFile("\\\\.\\E:", kGenericRead, 3, kOpenExisting, 0), kInvalidHandleValue);
  SetOpener("test", nullptr);
}

}  // namespace
}  // namespace plat
