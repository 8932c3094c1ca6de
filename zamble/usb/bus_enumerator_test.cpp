/*
 * Runs the bus walk against simulated USB worlds and checks the item tree, the port records and
 * the counts it leaves behind. A fixture registers the device views and installs a world; a test
 * then lets a BusEnumerator fill a PlainBusTree and looks items up by text or by position. The
 * worlds are a small bench, an empty one, one with damaged descriptors and the demo rig. Two tests
 * also pass records through DescriptorText, so record and rendered text are checked together. The
 * world and its providers are set through global setters, so each fixture has to clear them again.
 */
#include "zamble/usb/bus_enumerator.h"

#include <gtest/gtest.h>

#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/rig/rig.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "zamble/usb/bus_tree_for_test.h"
#include "zamble/usb/descriptor_text.h"

namespace zamble {
namespace {

using testing::PlainBusTree;

// The device keys and the hub names of whatever world is installed.
class ViewsInstalled : public ::testing::Test {
 protected:
  // The opener and the device keys are registered before any world is there. A derived fixture
  // calls this first and installs its world afterwards; a test that uses this fixture directly
  // installs one in its body.
  void SetUp() override {
    plat::winview::RegisterUsbNodeOpener();
    plat::winview::InstallDeviceKeys();
  }
  // Clears the globals so that the next test starts without a world. The handle count is checked
  // last, after the backend is gone.
  void TearDown() override {
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    plat::reg::SetDeviceKeyProvider(nullptr);
    EXPECT_EQ(plat::OpenHandleCount(), 0u);  // the walk closes what it opens
  }
};

// A small bench: an enhanced controller with an external hub (a stick on its
// port 2) and the test device on root port 3, a USB 1.1 controller with the
// keyboard.
class SmallRig : public ViewsInstalled {
 protected:
  // The expected texts and numbers of the tests depend on the places and identities chosen here;
  // moving a device to another port changes the printed tree, the connection indexes and the
  // device count.
  void SetUp() override {
    ViewsInstalled::SetUp();
    sim::RigDescription d;
    d.name = "bench";
    // The enhanced controller is the one that answers as HCD0 and has four root ports; the second
    // has two. The printed tree shows both port counts.
    d.controllers.push_back({"usb2", 0, true, 4});
    d.controllers.push_back({"usb1", 1, false, 2});
    sim::HubDescription hub;
    hub.name = "hub1";
    // A place is the name of the parent and a port counted from 1, so the stick's {"hub1", 2}
    // below becomes the hub's [Port2].
    hub.at = {"usb2", 1};
    hub.ports = 4;
    d.hubs.push_back(hub);
    sim::DeviceDescription stick;
    stick.name = "stick";
    stick.kind = sim::DeviceKind::kStick;
    stick.kindWord = "stick";
    stick.at = {"hub1", 2};
    stick.identity = {0x1234, 0x5678, 0x0100, "Generic", "USB Stick", "ST0001"};
    sim::LunConfig disk;
    disk.vendor = "Generic";
    disk.product = "USB Stick";
    disk.revision = "1.00";
    disk.sectorCount = 8192;
    stick.luns.push_back(disk);
    d.devices.push_back(stick);
    sim::DeviceDescription test;
    test.name = "testdevice";
    test.kind = sim::DeviceKind::kTestDevice;
    test.kindWord = "testdevice";
    test.at = {"usb2", 3};
    test.identity = {0x1234, 0x7000, 0x0100, "Generic", "USB Test Device", ""};
    d.devices.push_back(test);
    sim::DeviceDescription keyboard;
    keyboard.name = "keyboard";
    keyboard.kind = sim::DeviceKind::kKeyboard;
    keyboard.kindWord = "keyboard";
    keyboard.at = {"usb1", 1};
    keyboard.identity = {0x046D, 0x0101, 0x0100, "", "USB Keyboard", ""};
    d.devices.push_back(keyboard);
    std::string error;
    // When the rig can't be made, the fatal assert below keeps the test body from running.
    // TearDown still runs then, and resetting an empty rig_ does no harm.
    rig_ = sim::Rig::Create(d, {folder_.Path() + "/rig", false}, &error);
    ASSERT_TRUE(rig_) << error;
    sim::InstallRig(rig_);
  }
  // The base class clears the installed globals and checks the handles before this fixture gives
  // up its own reference to the rig.
  void TearDown() override {
    ViewsInstalled::TearDown();
    rig_.reset();
  }

  // Declared before rig_ and therefore destroyed after it, so the folder outlives the fixture's
  // reference to the rig that was created inside it.
  sim::TempFolder folder_;
  std::shared_ptr<sim::Rig> rig_;
};

TEST_F(SmallRig, TreeHasControllersHubsAndPortsInWalkOrder) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  // Starts at a value no walk can produce, so a count that was never written shows up as a
  // failure.
  int devices = -1;
  walk.EnumerateBus(PlainBusTree::kRoot, &devices);
  // Both copies of the enhanced controller must print the same subtree, so it is written once and
  // used twice in the expected text.
  const std::string enhancedPart =
      "    RootHub\n"
      "      [Port1] DeviceConnected :  Generic USB Hub\n"
      "        [Port1] NoDeviceConnected :  \n"
      "        [Port2] DeviceConnected :  USB Mass Storage Device\n"
      "        [Port3] NoDeviceConnected :  \n"
      "        [Port4] NoDeviceConnected :  \n"
      "      [Port2] NoDeviceConnected :  \n"
      "      [Port3] DeviceConnected :  USB Test Device\n"
      "      [Port4] NoDeviceConnected :  \n";
  // The enhanced controller is found in the registry and again as HCD0.
  EXPECT_EQ(tree.Print(),
            "My Computer\n"
            "  Standard PCI to USB Enhanced Host Controller\n" +
                enhancedPart + "  Standard PCI to USB Enhanced Host Controller\n" + enhancedPart +
                "  Standard Universal PCI to USB Host Controller\n"
                "    RootHub\n"
                "      [Port1] DeviceConnected :  USB Human Interface Device\n"
                "      [Port2] NoDeviceConnected :  \n");
  EXPECT_EQ(devices, 7);  // 3 below each enhanced copy, the keyboard
  // Only external hubs count: the single hub is met below both copies, while the three root hubs
  // add nothing.
  EXPECT_EQ(walk.HubCount(), 2);
  // The registry search gives one entry although the tree shows the controller twice, because the
  // second copy comes from the numbered controllers.
  ASSERT_EQ(walk.EnhancedControllers().size(), 1u);
  ASSERT_EQ(walk.ControllerInterfaces().size(), 1u);
  // rfind with position 0 can match only at the start of the string, which makes it a prefix test.
  EXPECT_EQ(walk.ControllerInterfaces()[0][0].rfind("\\\\?\\PCI#", 0), 0u);
  // The last connected device port stays selected: the keyboard.
  EXPECT_EQ(tree.At(tree.Selected()).text, "[Port1] DeviceConnected :  USB Human Interface Device");
}

TEST_F(SmallRig, EachDeviceShowsItsOwnSpeed) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  struct Case {
    const char* item;
    DeviceSpeed speed;
    const char* line;
  };
  const Case cases[] = {
      {"[Port1] DeviceConnected :  USB Human Interface Device", DeviceSpeed::kLow,
       "Device Bus Speed: Low\r\n"},
      {"[Port3] DeviceConnected :  USB Test Device", DeviceSpeed::kHigh,
       "Device Bus Speed: High\r\n"},
      {"[Port2] DeviceConnected :  USB Mass Storage Device", DeviceSpeed::kHigh,
       "Device Bus Speed: High\r\n"},
  };
  DescriptorText text;
  for (const Case& c : cases) {
    // Find returns the first item with this text, or 0. The assert must come before At, because
    // item 0 exists as an empty placeholder and would only fail later for lack of a record.
    uintptr_t item = tree.Find(c.item);
    ASSERT_NE(item, 0u) << c.item;
    const BusNodeRecord* r = tree.At(item).record.get();
    ASSERT_TRUE(r && r->connection) << c.item;
    EXPECT_EQ(r->connection->Speed(), c.speed) << c.item;
    // One DescriptorText serves all cases. RenderNode resets the buffer first, so the search below
    // can't hit the speed line of an earlier device.
    text.RenderNode(c.item, r);
    EXPECT_NE(text.Text().find(c.line), std::string::npos) << c.item;
  }
  // An empty port has no speed.
  const BusNodeRecord* empty = tree.At(tree.Find("[Port2] NoDeviceConnected :  ")).record.get();
  // The external hub's port 2 holds the stick, so the item found here is a root port.
  ASSERT_TRUE(empty && empty->connection);
  EXPECT_EQ(empty->connection->Speed(), DeviceSpeed::kUnknown);
}

TEST_F(SmallRig, RecordsCarryWhatTheHubDriverAndRegistryGave) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  uintptr_t root = tree.Find("RootHub");
  ASSERT_NE(root, 0u);
  const BusNodeRecord* r = tree.At(root).record.get();
  ASSERT_TRUE(r && r->nodeInformation && r->hubName);
  EXPECT_FALSE(r->connection);
  // The hub descriptor begins at byte 4 of the node information and its port count is byte 2 of
  // that, hence index 6.
  EXPECT_EQ((*r->nodeInformation)[6], 4);  // bNumberOfPorts
  EXPECT_EQ(r->hubName->rfind("USB#ROOT_HUB20#", 0), 0u) << *r->hubName;

  const BusNodeRecord* hub =
      tree.At(tree.Find("[Port1] DeviceConnected :  Generic USB Hub")).record.get();
  ASSERT_TRUE(hub && hub->nodeInformation && hub->connection);
  EXPECT_EQ(hub->connection->DeviceIsHub(), 1);

  const BusNodeRecord* dev =
      tree.At(tree.Find("[Port3] DeviceConnected :  USB Test Device")).record.get();
  ASSERT_TRUE(dev && dev->connection);
  // A device that is no hub has a connection but no node information; the root hub above is the
  // reverse, and the external hub has both.
  EXPECT_FALSE(dev->nodeInformation);
  const PortConnectionRecord& c = *dev->connection;
  EXPECT_EQ(c.ConnectionIndex(), 3u);
  EXPECT_EQ(c.VendorId(), 0x1234);
  EXPECT_EQ(c.ProductId(), 0x7000);
  EXPECT_EQ(c.NumberOfOpenPipes(), 6u);  // the test firmware's six endpoints
  // Byte 2 of an endpoint descriptor is its address; 0x81 is endpoint 1 with the IN bit set.
  EXPECT_EQ(c.Pipe(0)[2], 0x81);
  EXPECT_EQ(c.EnhancedFlag(), 1u);  // below the controller found in the registry
  EXPECT_EQ(c.SymbolicName().rfind("\\??\\USB#Vid_1234&Pid_7000#", 0), 0u) << c.SymbolicName();
  // Configuration block and strings: language list, manufacturer, product.
  ASSERT_GE(dev->configuration.size(), 12u + 9u);
  // The descriptors follow a 12-byte request header, so wTotalLength, at byte 2 of the
  // configuration descriptor, is at 14. It must equal the number of bytes after the header.
  EXPECT_EQ(dev->configuration.size() - 12, Get16(&dev->configuration[14]));
  ASSERT_EQ(dev->strings.size(), 3u);
  EXPECT_EQ(dev->strings[0].descriptorIndex, 0);
  EXPECT_EQ(dev->strings[1].descriptorIndex, 1);
  EXPECT_EQ(dev->strings[2].descriptorIndex, 2);
  // 0x0409 is the language identifier of US English.
  EXPECT_EQ(dev->strings[2].languageId, 0x0409);

  // Empty ports ask for nothing.
  const BusNodeRecord* empty = tree.At(tree.Find("[Port2] NoDeviceConnected :  ")).record.get();
  ASSERT_TRUE(empty && empty->connection);
  EXPECT_TRUE(empty->configuration.empty());
  EXPECT_TRUE(empty->strings.empty());
  EXPECT_EQ(empty->connection->SymbolicName(), "");
}

TEST_F(SmallRig, ControllerFoundByNumberHasNoEnhancedFlag) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  const auto& controllers = tree.At(PlainBusTree::kRoot).children;
  // In walk order these are the registry's enhanced controller, the same one as HCD0, and the USB
  // 1.1 controller. Find can't tell the two copies apart and would return the first, so this test
  // goes by position.
  ASSERT_EQ(controllers.size(), 3u);
  // The second copy of the enhanced controller: HCD0.
  uintptr_t rootHub = tree.At(controllers[1]).children.at(0);
  // Empty ports get items too, so port 3 is always child 2 of the root hub.
  uintptr_t testDevice = tree.At(rootHub).children.at(2);
  ASSERT_TRUE(tree.At(testDevice).record);
  EXPECT_EQ(tree.At(testDevice).record->connection->EnhancedFlag(), 0u);
}

TEST_F(SmallRig, WithoutConfigDescriptorsNothingIsRead) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  // Reading is on by default and has to be switched off before the walk starts.
  walk.SetConfigDescriptors(false);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  const BusNodeRecord* dev =
      tree.At(tree.Find("[Port3] DeviceConnected :  USB Test Device")).record.get();
  // The item is found under the same text as with reading on, so the label doesn't depend on the
  // configuration and string descriptors.
  ASSERT_TRUE(dev);
  EXPECT_TRUE(dev->configuration.empty());
  EXPECT_TRUE(dev->strings.empty());
}

TEST_F(ViewsInstalled, NoControllersGiveNoItems) {
  auto source =
      std::make_shared<plat::topo::FixedWorldSource>(std::make_shared<plat::topo::UsbWorld>());
  plat::topo::SetUsbWorldSource(source);
  PlainBusTree tree;
  BusEnumerator walk(tree);
  int devices = -1;
  walk.EnumerateBus(PlainBusTree::kRoot, &devices);
  EXPECT_EQ(tree.Print(), "My Computer\n");
  // The -1 has become 0: the count is written even when the walk finds no controller.
  EXPECT_EQ(devices, 0);
}

// Devices whose descriptors are broken: a configuration that claims more
// bytes than it sends, one with a zero-length descriptor inside, one whose
// interface names a string with an odd length.
class BrokenDevices : public ViewsInstalled {
 protected:
  void SetUp() override {
    ViewsInstalled::SetUp();
    plat::topo::UsbWorldBuilder b;
    // A single controller that isn't enhanced appears once in the tree, which lets Port() take the
    // first child of the root.
    int root = b.AddHostController(0, plat::topo::HostControllerKind::kUhci, 4);
    // All four devices are made from this spec, and each then has one thing changed.
    plat::topo::DeviceSpec spec;
    spec.vendorId = 0x1234;
    spec.productId = 0x0BAD;
    spec.product = "Broken";
    plat::topo::UsbDevice longer = plat::topo::MakeDevice(spec);
    // wTotalLength claims 0x40 = 64 bytes, but only 9 + 9 = 18 are there.
    longer.configDescriptor = {9, 2, 0x40, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0};
    b.AddDevice(root, 1, longer);
    plat::topo::UsbDevice zero = plat::topo::MakeDevice(spec);
    // Here the total of 20 is true; the fault is the descriptor at offset 9, whose bLength is 0.
    zero.configDescriptor = {9, 2, 20, 0, 1, 1, 0, 0x80, 50, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.AddDevice(root, 2, zero);
    plat::topo::UsbDevice oddString = plat::topo::MakeDevice(spec);
    oddString.strings.push_back({2, 0x0409, {5, 3, 'B', 0, 'r'}});
    // The made device may already have a string 2. Every entry with that index gets the odd bytes,
    // so it doesn't matter which one is found first. Length 5 leaves 3 bytes after the header, one
    // and a half UTF-16 units.
    for (auto& s : oddString.strings) {
      if (s.index == 2 && s.bytes.size() != 5) s.bytes = {5, 3, 'B', 0, 'r'};
    }
    b.AddDevice(root, 3, oddString);
    // Twenty open pipes: the hub driver fills the whole block with them.
    plat::topo::UsbDevice manyPipes = plat::topo::MakeDevice(spec);
    manyPipes.pipes.resize(20);
    for (size_t i = 0; i < manyPipes.pipes.size(); ++i) {
      // The addresses run from 0x81 to 0x8F and then start again, so the endpoint number stays
      // within 1 to 15.
      manyPipes.pipes[i].endpointDescriptor = {7, 5, static_cast<uint8_t>(0x81 + i % 15), 2, 0x40,
                                               0, 0};
    }
    b.AddDevice(root, 4, manyPipes);
    source_ = std::make_shared<plat::topo::FixedWorldSource>(b.Snapshot());
    plat::topo::SetUsbWorldSource(source_);
  }
  // Gives the record of root port n, counted from 1. It relies on one controller, one root hub and
  // an item for each port; the reference is valid only as long as the tree.
  const BusNodeRecord& Port(const PlainBusTree& tree, size_t n) {
    uintptr_t controller = tree.At(PlainBusTree::kRoot).children.at(0);
    uintptr_t rootHub = tree.At(controller).children.at(0);
    return *tree.At(tree.At(rootHub).children.at(n - 1)).record;
  }
  std::shared_ptr<plat::topo::FixedWorldSource> source_;
};

TEST_F(BrokenDevices, ConfigurationShorterThanItsTotalLengthIsNotKept) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  EXPECT_TRUE(Port(tree, 1).configuration.empty());
  // Strings are read only beside a configuration block.
  EXPECT_TRUE(Port(tree, 1).strings.empty());
}

TEST_F(BrokenDevices, ZeroLengthDescriptorEndsTheWalksAndShowsAnError) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  const BusNodeRecord& r = Port(tree, 2);
  ASSERT_EQ(r.configuration.size(), 12u + 20u);
  DescriptorText text;
  text.RenderNode("", &r);
  // The block is kept because its total length is right. Rendering takes the 9-byte configuration
  // descriptor, then meets the zero length at offset 9 and stops there with this message.
  EXPECT_NE(text.Text().find("\r\nInvalid Descriptor: bLength 0x00 at offset 0x0009\r\n"),
            std::string::npos)
      << text.Text();
}

TEST_F(BrokenDevices, StringWithOddLengthIsLeftOut) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  const BusNodeRecord& r = Port(tree, 3);
  ASSERT_EQ(r.strings.size(), 1u);  // only the language list
  EXPECT_EQ(r.strings[0].descriptorIndex, 0);
}

TEST_F(BrokenDevices, ManyPipesKeepEightAndTheNameAndFlagAfterThem) {
  PlainBusTree tree;
  BusEnumerator walk(tree);
  walk.EnumerateBus(PlainBusTree::kRoot, nullptr);
  const PortConnectionRecord& c = *Port(tree, 4).connection;
  // The count stays as the driver reported it, although the record has room for only eight
  // entries.
  EXPECT_EQ(c.NumberOfOpenPipes(), 20u);
  // The last kept entry has i = 7, so its address is 0x81 + 7 = 0x88.
  EXPECT_EQ(c.Pipe(7)[2], 0x88);
  // Eight entries end at 35 + 8 * 11 = 123, where the name begins. Twenty would reach byte 255, so
  // a correct name shows that the surplus entries were overwritten.
  EXPECT_EQ(c.SymbolicName().rfind("\\??\\USB#Vid_1234&Pid_0bad#", 0), 0u) << c.SymbolicName();
  EXPECT_EQ(c.EnhancedFlag(), 0u);
  EXPECT_NE(c.Speed(), DeviceSpeed::kUnknown);
  // Nothing of the surplus entries may remain behind the flag. The loop starts at 384 + 4 = 388,
  // which is the speed byte itself, and that one is skipped.
  for (uint32_t at = kEnhancedFlagOffset + 4; at < kPortConnectionRecordSize; ++at) {
    if (at == kDeviceSpeedOffset) continue;
    ASSERT_EQ(c.bytes[at], 0) << at;
  }
}

// The demo rig: both controllers, the root hubs, the four external hubs, the
// flash drives, the reader, the stick, the test device and the keyboard.
TEST_F(ViewsInstalled, DemoRigShowsEveryDevice) {
  sim::TempFolder folder;
  std::string error;
  auto rig = sim::Rig::Load("demo", folder.Path(), &error);
  ASSERT_TRUE(rig) << error;
  sim::InstallRig(rig);
  PlainBusTree tree;
  BusEnumerator walk(tree);
  int devices = 0;
  walk.EnumerateBus(PlainBusTree::kRoot, &devices);
  std::string printed = tree.Print();
  // The searched texts end in a line break, so they match only at the end of an item's line; "Host
  // Controller\n" therefore counts both kinds of controller.
  auto count = [&](const std::string& s) {
    int n = 0;
    for (size_t at = printed.find(s); at != std::string::npos; at = printed.find(s, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Host Controller\n"), 3) << printed;  // the enhanced one twice
  EXPECT_EQ(count("RootHub\n"), 3);
  EXPECT_EQ(count("Generic USB Hub\n"), 8);
  // At least sixteen storage devices are below the enhanced controller, and each is printed once
  // per copy.
  EXPECT_GE(count("USB Mass Storage Device\n"), 2 * 16);
  EXPECT_EQ(count("USB Test Device\n"), 2);
  // The keyboard appears once, as its controller isn't an enhanced one and so isn't walked twice.
  EXPECT_EQ(count("USB Human Interface Device\n"), 1);
  EXPECT_EQ(walk.HubCount(), 8);
  // Flushed while the temporary folder still exists; the folder is a local and goes at the end of
  // this body, before TearDown.
  rig->Flush();
  rig.reset();
}

}  // namespace
}  // namespace zamble
