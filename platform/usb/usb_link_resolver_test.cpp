#include "platform/usb/usb_link_resolver.h"

#include <gtest/gtest.h>

#include "platform/topology/namer.h"
#include "platform/topology/world_builder.h"

namespace plat::usb {
namespace {

TEST(UsbLinkResolver, FindsTheDeviceOfASymbolicName) {
  topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, topo::HostControllerKind::kEhci, 4);
  topo::DeviceSpec withSerial;
  withSerial.vendorId = 0x1234;
  withSerial.productId = 0x7000;
  withSerial.serialNumber = "TD0001";
  int a = b.AddDevice(root, 1, topo::MakeDevice(withSerial));
  topo::DeviceSpec portForm = withSerial;
  portForm.serialNumber = "";
  int c = b.AddDevice(root, 3, topo::MakeDevice(portForm));
  const topo::UsbWorld& world = b.World();
  topo::UsbNamer namer(world);

  for (int device : {a, c}) {
    // The bench takes the registry's "\??\..." name and makes it "\\?\...".
    std::string name = namer.Device(static_cast<size_t>(device)).usb.symbolicName;
    name[1] = '\\';
    VendorPath p = ParseVendorPath(name);
    ASSERT_EQ(p.kind, VendorPathKind::kDevice) << name;
    EXPECT_EQ(FindUsbDevice(world, p.device), device);
    // Names are compared without case.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(FindUsbDevice(world, ParseVendorPath(name).device), device);
  }
  VendorPath other =
      ParseVendorPath("\\\\?\\USB#Vid_1234&Pid_7000#TD0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  EXPECT_EQ(FindUsbDevice(world, other.device), topo::kNone);
}

}  // namespace
}  // namespace plat::usb
