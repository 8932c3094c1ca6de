/*
 * Opens a controller and then its root hub through CreateFile, as a client program would, in a
 * fixed world with one four-port controller. The hub's path comes from the controller's own
 * answer, so the test covers the name record as well as both kinds of handle.
 */
#include "platform/winview/node_opener.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/winview/hub_io.h"

namespace plat::winview {
namespace {

TEST(NodeOpener, ControllersAndHubsOpenThroughCreateFile) {
  topo::UsbWorldBuilder b;
  b.AddHostController(0, topo::HostControllerKind::kEhci, 4);
  topo::SetUsbWorldSource(std::make_shared<topo::FixedWorldSource>(b.Snapshot()));
  RegisterUsbNodeOpener();

  HANDLE hcd = CreateFile("\\\\.\\HCD0", kGenericWrite, kFileShareWrite, kOpenExisting, 0);
  ASSERT_NE(hcd, kInvalidHandleValue);
  uint8_t name[516] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(
      DeviceIoControl(hcd, IOCTL_USB_GET_ROOT_HUB_NAME, nullptr, 0, name, sizeof name, &returned));
  uint32_t actual = 0;
  std::memcpy(&actual, name, 4);
  // An empty name would report exactly the header size.
  ASSERT_GT(actual, kUsbHcdDriverKeyNameSize);
  std::string hub = "\\\\.\\";
  // The text starts at byte 4 with two bytes per character; the low byte is enough for ASCII. The
  // loop stops at the NUL.
  for (uint32_t i = 4; i + 1 < actual && name[i]; i += 2) hub += static_cast<char>(name[i]);
  CloseHandle(hcd);

  HANDLE h = CreateFile(hub.c_str(), kGenericWrite, kFileShareWrite, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  uint8_t info[kUsbNodeInformationSize] = {};
  ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_INFORMATION, info, sizeof info, info,
                              sizeof info, &returned));
  // The hub descriptor starts at byte 4 and its port count is its third byte.
  EXPECT_EQ(info[6], 4);  // bNumberOfPorts
  CloseHandle(h);

  EXPECT_EQ(CreateFile("\\\\.\\HCD7", kGenericWrite, kFileShareWrite, kOpenExisting, 0),
            kInvalidHandleValue);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  // The opener and the world source are process-wide, so both are reset for later tests.
  SetOpener("usb-nodes", nullptr);
  topo::SetUsbWorldSource(nullptr);
}

}  // namespace
}  // namespace plat::winview
