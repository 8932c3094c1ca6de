/*
 * Checks how the builder links hubs, ports, addresses and ids, what MakeDevice makes of a spec,
 * and which world CurrentUsbWorld hands out. The source is global to the process, so the tests
 * that install one set it back to null at the end; one left behind would be seen by later tests.
 */
#include "platform/topology/world_builder.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/topology/world_source.h"

namespace plat::topo {
namespace {

// A source that makes a new snapshot on every call, as the rig does.
class FreshEachCall : public UsbWorldSource {
 public:
  std::shared_ptr<const UsbWorld> Snapshot() const override {
    return std::make_shared<const UsbWorld>();
  }
};

TEST(ScopedWorldSnapshotTest, PinsOneSnapshotOnItsThreadWhileItLives) {
  SetUsbWorldSource(std::make_shared<FreshEachCall>());
  // Both results are alive while they are compared, so two separate worlds cannot share an address
  // and look equal.
  EXPECT_NE(CurrentUsbWorld(), CurrentUsbWorld());
  {
    ScopedWorldSnapshot pin;
    std::shared_ptr<const UsbWorld> pinned = CurrentUsbWorld();
    EXPECT_EQ(CurrentUsbWorld(), pinned);
    {
      // With a pin in place CurrentUsbWorld returns the pinned world, so the inner pin takes over
      // the outer one's, and its end puts that same world back.
      ScopedWorldSnapshot inner;
      EXPECT_EQ(CurrentUsbWorld(), pinned);
    }
    EXPECT_EQ(CurrentUsbWorld(), pinned);
    std::shared_ptr<const UsbWorld> other;
    // The pin is thread-local: the new thread has none and goes to the source.
    std::thread([&] { other = CurrentUsbWorld(); }).join();
    EXPECT_NE(other, pinned);
  }
  EXPECT_NE(CurrentUsbWorld(), CurrentUsbWorld());
  SetUsbWorldSource(nullptr);
}

TEST(WorldBuilderTest, LinksHubsPortsAndDevices) {
  UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kEhci, 6);
  int hub = b.AddHub(root, 2, MakeDevice(HubSpec(0x05E3, 0x0608)), 4);
  int drive = b.AddDevice(hub, 3, MakeDevice(MassStorageSpec(0x1111, 0x2222, "M", "P", "S1")));
  ASSERT_GE(drive, 0);
  const UsbWorld& w = b.World();
  int h = kNone;
  uint8_t port = 0;
  ASSERT_TRUE(w.LocateDevice(drive, h, port));
  EXPECT_EQ(h, hub);
  EXPECT_EQ(port, 3);
  EXPECT_EQ(w.hubs[static_cast<size_t>(hub)].parentHub, root);
  EXPECT_EQ(w.hubs[static_cast<size_t>(hub)].parentPort, 2);
  EXPECT_EQ(w.HubDepth(hub), 1);
  EXPECT_EQ(w.ControllerOfHub(hub), 0);
  EXPECT_EQ(w.devices[static_cast<size_t>(drive)].address, 2);  // the hub got address 1
  // Both specs leave the id at 0, so the builder numbers them, 1 for the hub and 2 for the drive.
  EXPECT_NE(w.devices[0].stableId, w.devices[1].stableId);
  EXPECT_EQ(w.FindDevice(w.devices[1].stableId), 1);
  EXPECT_EQ(w.hubs[static_cast<size_t>(hub)].ports[2].connectionStatus, kDeviceConnected);
}

TEST(WorldBuilderTest, RejectsBadPortsAndOccupiedPorts) {
  UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kUhci, 2);
  // Port 0 is below the first port, 3 is beyond the two there are, and hub 7 does not exist.
  EXPECT_EQ(b.AddDevice(root, 0, MakeDevice(KeyboardSpec(1, 2, "K"))), kNone);
  EXPECT_EQ(b.AddDevice(root, 3, MakeDevice(KeyboardSpec(1, 2, "K"))), kNone);
  EXPECT_EQ(b.AddDevice(7, 1, MakeDevice(KeyboardSpec(1, 2, "K"))), kNone);
  EXPECT_GE(b.AddDevice(root, 1, MakeDevice(KeyboardSpec(1, 2, "K"))), 0);
  EXPECT_EQ(b.AddDevice(root, 1, MakeDevice(KeyboardSpec(1, 2, "K"))), kNone);
  EXPECT_EQ(b.AddHostController(1, HostControllerKind::kUhci, 0), kNone);
  EXPECT_EQ(b.Controller(5), nullptr);
}

TEST(WorldBuilderTest, DeviceFromSpecCarriesStringsInEveryLanguage) {
  DeviceSpec s = MassStorageSpec(0x1111, 0x2222, "Maker", "Stick", "ABC123");
  s.languageIds = {0x0409, 0x0407};
  UsbDevice d = MakeDevice(s);
  EXPECT_EQ(d.VendorId(), 0x1111);
  EXPECT_EQ(d.ProductId(), 0x2222);
  EXPECT_EQ(d.SerialIndex(), 3);
  // Three texts in two languages make six entries.
  EXPECT_EQ(d.strings.size(), 6u);
  ASSERT_NE(d.FindString(3, 0x0407), nullptr);
  EXPECT_EQ(d.StringText(3), "ABC123");
  // The spec's device class is 0, so this comes from the interface descriptor.
  EXPECT_EQ(d.deviceClass, 0x08);
  EXPECT_EQ(d.pipes.size(), 2u);
  EXPECT_EQ(d.currentConfiguration, 1);

  UsbDevice bare = MakeDevice(DeviceSpec{});
  // Without texts the spec's default language is not copied.
  EXPECT_TRUE(bare.languageIds.empty());
  EXPECT_EQ(bare.StringText(2), "");
}

TEST(WorldBuilderTest, SourceHandsOutTheInstalledSnapshot) {
  UsbWorldBuilder b;
  b.AddHostController(0, HostControllerKind::kEhci, 4);
  auto source = std::make_shared<FixedWorldSource>(b.Snapshot());
  SetUsbWorldSource(source);
  EXPECT_EQ(CurrentUsbWorld()->controllers.size(), 1u);
  source->Set(nullptr);
  EXPECT_TRUE(CurrentUsbWorld()->controllers.empty());  // an empty world, never null
  SetUsbWorldSource(nullptr);
  EXPECT_TRUE(CurrentUsbWorld()->hubs.empty());
}

}  // namespace
}  // namespace plat::topo
