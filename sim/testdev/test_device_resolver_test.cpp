/*
 * Checks the resolver alone, against a world with one test device and one keyboard, without
 * installing it or opening handles.
 */
#include "sim/testdev/test_device_resolver.h"

#include <gtest/gtest.h>

#include "platform/base/win_types.h"
#include "platform/topology/namer.h"
#include "platform/topology/world_builder.h"

namespace sim {
namespace {

TEST(TestDeviceResolver, HandsOutLinksOnlyToPluggedTestDevices) {
  auto device = MakeUsbTestDevice();
  device->Plug(true);
  plat::topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, plat::topo::HostControllerKind::kEhci, 4);
  plat::topo::DeviceSpec spec = device->Spec();
  spec.stableId = 10;
  b.AddDevice(root, 1, plat::topo::MakeDevice(spec));
  plat::topo::DeviceSpec keyboard = plat::topo::KeyboardSpec(0x1234, 0x0101, "USB Keyboard");
  keyboard.stableId = 11;
  b.AddDevice(root, 2, plat::topo::MakeDevice(keyboard));
  auto world = b.Snapshot();
  plat::topo::UsbNamer namer(*world);
  // Gives the parsed device name for the world's device at that index: 0 is the test device, 1 the
  // keyboard.
  auto nameOf = [&](size_t d) {
    std::string n = namer.Device(d).usb.symbolicName;
    n[1] = '\\';
    return plat::usb::ParseVendorPath(n).device;
  };
  plat::usb::UsbLinkResolver resolve = MakeTestDeviceResolver(
      [world] { return world; }, [device](uint32_t id) { return id == 10 ? device : nullptr; });

  uint32_t error = 0;
  EXPECT_NE(resolve(nameOf(0), &error), nullptr);
  EXPECT_EQ(resolve(nameOf(1), &error), nullptr);  // the keyboard has no vendor driver
  EXPECT_EQ(error, plat::kErrorFileNotFound);
  // The snapshot still lists the device after this, so the refusal comes from the device's own
  // link.
  device->Unplug();
  // Cleared so that the value checked below is known to come from the next call.
  error = 0;
  EXPECT_EQ(resolve(nameOf(0), &error), nullptr);
  EXPECT_EQ(error, plat::kErrorFileNotFound);
  // Without a world nothing resolves.
  plat::usb::UsbLinkResolver empty = MakeTestDeviceResolver(nullptr, nullptr);
  // Both callbacks are null here, and the resolver returns before it would need the lookup.
  EXPECT_EQ(empty(nameOf(0), &error), nullptr);
}

}  // namespace
}  // namespace sim
