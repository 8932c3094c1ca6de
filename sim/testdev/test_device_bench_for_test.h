// A test device on a small USB world, reachable through plat::CreateFile by
// its symbolic name as the rig would place it: for the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/device/handle.h"
#include "platform/topology/namer.h"
#include "platform/topology/world_builder.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_ioctl.h"
#include "platform/usb/vendor_opener.h"
#include "sim/testdev/test_device_resolver.h"
#include "sim/testdev/usb_test_device.h"

namespace sim::testing {

// Fixture that joins a test device, a one-device USB world and the vendor opener. Build installs a
// process-wide opener and resolver, and TearDown takes them away again, so the two must be called
// in pairs.
class TestDeviceBench : public ::testing::Test {
 protected:
  // Ties the device in the world to device_: the resolver finds this id in the snapshot and passes
  // it to the lookup set in Build.
  static constexpr uint32_t kStableId = 77;

  void SetUp() override { Build(true); }
  void TearDown() override {
    // A test has to close its handles before this point, or the count differs from the one taken
    // at the end of Build.
    EXPECT_EQ(plat::OpenHandleCount(), handles_);
    plat::SetOpener("usb-vendor", nullptr);
    plat::usb::SetUsbLinkResolver(nullptr);
  }

  // The device plugged on port 2 of a root hub, at high or full speed.
  void Build(bool highSpeed) {
    TestDeviceOptions options;
    options.serialNumber = "TD0001";
    device_ = MakeUsbTestDevice(options);
    device_->Plug(highSpeed, 5);
    plat::topo::UsbWorldBuilder b;
    int root = b.AddHostController(0, plat::topo::HostControllerKind::kEhci, 4);
    plat::topo::DeviceSpec spec = device_->Spec();
    spec.stableId = kStableId;
    b.AddDevice(root, 2, plat::topo::MakeDevice(spec));
    world_ = b.Snapshot();
    plat::topo::UsbNamer namer(*world_);
    name_ = namer.Device(0).usb.symbolicName;
    name_[1] = '\\';  // "\??\..." as the registry keeps it, "\\?\..." to open it
    std::shared_ptr<const plat::topo::UsbWorld> world = world_;
    // Weak, so that the installed resolver does not keep the device alive. The world is a fixed
    // snapshot: a device unplugged later is still listed there, and the open fails only when the
    // device refuses a link.
    std::weak_ptr<UsbTestDevice> device = device_;
    plat::usb::SetUsbLinkResolver(MakeTestDeviceResolver(
        [world] { return world; },
        [device](uint32_t id) { return id == kStableId ? device.lock() : nullptr; }));
    plat::usb::RegisterVendorDeviceOpener();
    handles_ = plat::OpenHandleCount();
  }

  plat::HANDLE Open(const std::string& path) {
    return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
  }
  // The position counts the endpoints in the order of the configuration descriptor, 0 being bulk
  // IN.
  plat::HANDLE OpenPipe(int position) { return Open(name_ + "\\" + plat::usb::PipeName(position)); }

  // A control request through CONTROL_TRANSFER; `data` is sent or filled.
  bool Control(plat::HANDLE h, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
               std::vector<uint8_t>& data, uint32_t* returned = nullptr) {
    // The length field has 16 bits, so data must stay below 65536 bytes.
    plat::usb::SetupPacket s{type, request, value, index, static_cast<uint16_t>(data.size())};
    // One buffer serves both ways: the setup packet with the data behind it goes in, and a reply
    // comes back from the very start, over the setup packet.
    std::vector<uint8_t> buffer(plat::usb::kSetupPacketSize + data.size());
    plat::usb::WriteSetupPacket(s, buffer.data());
    if (!data.empty()) {
      std::memcpy(buffer.data() + plat::usb::kSetupPacketSize, data.data(), data.size());
    }
    uint32_t n = 0;
    bool ok = plat::DeviceIoControl(h, plat::usb::CONTROL_TRANSFER, buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), buffer.data(),
                                    static_cast<uint32_t>(buffer.size()), &n);
    // Copies the full size whatever came back, so for a read only the first `returned` bytes are
    // the reply.
    if (!data.empty()) std::memcpy(data.data(), buffer.data(), data.size());
    if (returned) *returned = n;
    return ok;
  }

  // Declared first, hence built before the device and destroyed after it. Tests compare exact
  // elapsed times on it.
  plat::ScopedFakeClock clock_;
  std::shared_ptr<UsbTestDevice> device_;
  std::shared_ptr<const plat::topo::UsbWorld> world_;
  std::string name_;
  size_t handles_ = 0;
};

}  // namespace sim::testing
