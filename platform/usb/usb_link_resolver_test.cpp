#include "platform/usb/usb_link_resolver.h"

#include <gtest/gtest.h>

#include "platform/base/win_types.h"
#include "platform/topology/namer.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"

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

// A link that is never used: only whether one comes back matters here.
class IdleLink : public UsbDeviceLink {
 public:
  TransferResult Control(const SetupPacket&, uint8_t*, uint32_t) override { return {}; }
  TransferResult Transfer(uint8_t, uint8_t*, uint32_t, uint32_t) override { return {}; }
  UsbStatus SetConfiguration(uint8_t) override { return UsbStatus::kOk; }
  UsbStatus ResetDevice() override { return UsbStatus::kOk; }
  UsbStatus ResetPipe(uint8_t) override { return UsbStatus::kOk; }
  UsbStatus DeviceDescriptor(std::vector<uint8_t>&) override { return UsbStatus::kOk; }
  UsbStatus ConfigDescriptor(std::vector<uint8_t>&) override { return UsbStatus::kOk; }
};

TEST(UsbLinkResolver, WorldBoundResolverOpensOnlyDevicesOfTheWorld) {
  topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, topo::HostControllerKind::kEhci, 4);
  topo::DeviceSpec spec;
  spec.vendorId = 0x1234;
  spec.productId = 0x7000;
  spec.serialNumber = "TD0001";
  b.AddDevice(root, 1, topo::MakeDevice(spec));
  auto world = b.Snapshot();
  std::string name = topo::UsbNamer(*world).Device(0).usb.symbolicName;
  name[1] = '\\';
  const UsbDeviceName present = ParseVendorPath(name).device;
  const UsbDeviceName absent =
      ParseVendorPath("\\\\?\\USB#VID_1234&PID_7000#TD0002#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")
          .device;

  int opens = 0;
  UsbLinkResolver open = [&opens](const UsbDeviceName&, uint32_t* error) {
    ++opens;
    if (error) *error = kErrorAccessDenied;  // what a real open without permission says
    return std::shared_ptr<UsbDeviceLink>();
  };
  auto source = std::make_shared<const topo::FixedWorldSource>(world);
  UsbLinkResolver bound = MakeWorldBoundResolver(source, open);
  uint32_t error = 0;
  EXPECT_EQ(bound(absent, &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_EQ(opens, 0);  // a name of no listed device never reaches the opener
  EXPECT_EQ(bound(present, &error), nullptr);
  EXPECT_EQ(error, kErrorAccessDenied);
  EXPECT_EQ(opens, 1);

  UsbLinkResolver opening = MakeWorldBoundResolver(
      source, [](const UsbDeviceName&, uint32_t*) { return std::make_shared<IdleLink>(); });
  EXPECT_NE(opening(present, &error), nullptr);
  // Without an opener, or once the world's source is gone, nothing resolves.
  error = 0;
  EXPECT_EQ(MakeWorldBoundResolver(source, nullptr)(present, &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
  source.reset();
  error = 0;
  EXPECT_EQ(opening(present, &error), nullptr);
  EXPECT_EQ(error, kErrorFileNotFound);
}

// An idle link that only says whether its device is still there.
class CountedLink : public IdleLink {
 public:
  UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) override {
    out.assign(18, 0);
    return gone ? UsbStatus::kNoDevice : UsbStatus::kOk;
  }
  bool gone = false;
};

// The vendor driver opens the device once for every pipe handle; a real
// device takes its interface for one open only, so the handles of one
// device share one link while any of them is open.
TEST(UsbLinkResolver, OpensOfOneDeviceShareALinkWhileItIsHeld) {
  int opens = 0;
  UsbLinkResolver shared = SharedLinkResolver([&](const UsbDeviceName&, uint32_t*) {
    ++opens;
    return std::make_shared<CountedLink>();
  });
  auto name = [](const char* serial) {
    return ParseVendorPath(std::string("\\\\?\\USB#Vid_1234&Pid_7000#") + serial +
                           "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}")
        .device;
  };
  uint32_t error = 0;
  std::shared_ptr<UsbDeviceLink> device = shared(name("TD0001"), &error);
  std::shared_ptr<UsbDeviceLink> pipe0 = shared(name("TD0001"), &error);
  std::shared_ptr<UsbDeviceLink> pipe1 = shared(name("td0001"), &error);  // names without case
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(device, pipe0);
  EXPECT_EQ(device, pipe1);
  std::shared_ptr<UsbDeviceLink> other = shared(name("TD0002"), &error);
  EXPECT_EQ(opens, 2);
  EXPECT_NE(other, device);

  // A device that went away is opened afresh (it may be back on the bus).
  static_cast<CountedLink&>(*device).gone = true;
  std::shared_ptr<UsbDeviceLink> again = shared(name("TD0001"), &error);
  EXPECT_EQ(opens, 3);
  EXPECT_NE(again, device);
  // Once every handle let go, the next open is a new one.
  device.reset();
  pipe0.reset();
  pipe1.reset();
  again.reset();
  EXPECT_TRUE(shared(name("TD0001"), &error));
  EXPECT_EQ(opens, 4);
}

}  // namespace
}  // namespace plat::usb
