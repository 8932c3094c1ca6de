/*
 * Tests the USB tree against simulated buses instead of real hardware. Each bus test describes
 * controllers, hubs and devices with a builder, installs a snapshot as the platform's USB world
 * and then runs ListHostControllers on it. The remaining tests feed hand-made items and bytes
 * straight to UsbItemDetailRows and DumpConfigDescriptorBytes. The fixture registers the strings
 * and the node opener first, because the labels and device paths depend on them.
 */
#include "pelloria/pages/info/usb_tree.h"

#include <gtest/gtest.h>

#include <sstream>

#include "pelloria/res/pelloria_strings.h"
#include "platform/device/handle.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/winview/node_opener.h"

namespace pelloria {
namespace {

namespace topo = plat::topo;

// The opener and the world source are set outside the fixture object, so the destructor resets
// both to keep one test's bus from reaching the next.
struct UsbTree : ::testing::Test {
  UsbTree() {
    RegisterPelloriaStrings();
    plat::winview::RegisterUsbNodeOpener();
  }
  ~UsbTree() override {
    plat::SetOpener("usb-nodes", nullptr);
    topo::SetUsbWorldSource(nullptr);
  }
  // Must come before ListHostControllers, which reads whichever world is installed when it runs.
  void Install(const topo::UsbWorldBuilder& b) {
    topo::SetUsbWorldSource(std::make_shared<topo::FixedWorldSource>(b.Snapshot()));
  }
  std::ostringstream trace;
};

TEST_F(UsbTree, ControllersHubsAndDevicesWithTheirDetails) {
  topo::UsbWorldBuilder b;
  // The first controller has a 4-port root hub with a card reader on port 1 and a 2-port hub on
  // port 3, whose port 2 holds a keyboard. The second controller has nothing attached.
  int root = b.AddHostController(0, topo::HostControllerKind::kEhci, 4);
  b.AddDevice(
      root, 1,
      topo::MakeDevice(topo::MassStorageSpec(0x1234, 0x5678, "Maker", "Card Reader", "SER0001")));
  int hub = b.AddHub(root, 3, topo::MakeDevice(topo::HubSpec(0x0424, 0x2504)), 2);
  topo::DeviceSpec key = topo::KeyboardSpec(0x046D, 0xC31C, "Keyboard");
  // Set apart from the 2.00 of the other devices so that the "1.10" checked below must come from
  // the keyboard's own descriptor.
  key.bcdUsb = 0x0110;
  b.AddDevice(hub, 2, topo::MakeDevice(key));
  b.AddHostController(1, topo::HostControllerKind::kUhci, 2);
  Install(b);

  std::vector<UsbTreeNode> tree = ListHostControllers(trace);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].text, "Standard PCI to USB Enhanced Host Controller");
  EXPECT_EQ(tree[0].data, nullptr);
  ASSERT_EQ(tree[0].children.size(), 1u);
  const UsbTreeNode& rootHub = tree[0].children[0];
  EXPECT_EQ(rootHub.text, "Root hub");
  ASSERT_TRUE(rootHub.data);
  EXPECT_EQ(rootHub.data->kind, kUsbRootHub);
  EXPECT_EQ(rootHub.data->ports, 4);
  // Ports 2 and 4 are empty and produce no rows, so the hub on port 3 is child 1, not child 2.
  ASSERT_EQ(rootHub.children.size(), 2u);

  const UsbTreeNode& reader = rootHub.children[0];
  // Device rows end with a space after the description; the hub row checked further down has none.
  EXPECT_EQ(reader.text, "[Port 1]: USB Mass Storage Device ");
  EXPECT_EQ(reader.data->kind, kUsbDevice);
  auto rows = UsbItemDetailRows(*reader.data);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"USB version", "2.00"},      {"Manufacturer", "Maker"}, {"Product", "Card Reader"},
      {"Serial number", "SER0001"}, {"Vendor ID", "1234"},     {"Product ID", "5678"},
      {"Device ID", "0100"}};
  EXPECT_EQ(rows, expected);

  const UsbTreeNode& hubNode = rootHub.children[1];
  EXPECT_EQ(hubNode.text, "[Port 3]: Generic USB Hub");
  EXPECT_EQ(hubNode.data->kind, kUsbHub);
  EXPECT_EQ(hubNode.data->ports, 2);
  rows = UsbItemDetailRows(*hubNode.data);
  // Two hub rows and seven device rows, in that order, so the device rows start at index 2 with
  // the USB version.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Ports", "2"}));
  EXPECT_EQ(rows[1].first, "Over-current protection");
  EXPECT_EQ(rows[4], (std::pair<std::string, std::string>{"Product", "USB 2.0 Hub"}));
  // This hub supplies no manufacturer string, and an empty text is shown as "unknown".
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Manufacturer", "unknown"}));
  ASSERT_EQ(hubNode.children.size(), 1u);
  EXPECT_EQ(hubNode.children[0].text, "[Port 2]: USB Human Interface Device ");
  EXPECT_EQ(UsbItemDetailRows(*hubNode.children[0].data)[0].second, "1.10");

  // The one child is the root hub, which is listed even with nothing plugged in.
  EXPECT_EQ(tree[1].children.size(), 1u);
  // The configuration descriptors went to the trace, not the window.
  EXPECT_NE(trace.str().find("Interface (type 0x04"), std::string::npos);
}

// None of the ten controller numbers opens, so every one is skipped and the result has no nodes.
TEST_F(UsbTree, NoControllersGiveAnEmptyTree) {
  Install(topo::UsbWorldBuilder());
  EXPECT_TRUE(ListHostControllers(trace).empty());
}

// A port must report the connected status to get a row; the failed one is dropped while its
// controller and root hub stay.
TEST_F(UsbTree, APortThatFailedEnumerationIsLeftOut) {
  topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, topo::HostControllerKind::kEhci, 2);
  b.AddDevice(root, 1, topo::MakeDevice(topo::KeyboardSpec(1, 2, "K")));
  b.SetPortStatus(root, 1, topo::kDeviceFailedEnumeration);
  Install(b);
  std::vector<UsbTreeNode> tree = ListHostControllers(trace);
  ASSERT_EQ(tree.size(), 1u);
  // at() throws if the root hub is missing, so the test fails cleanly instead of reading past the
  // end of the vector.
  EXPECT_TRUE(tree[0].children.at(0).children.empty());
}

// One item and the exact rows expected from it. Just the fields that vary are listed; the test
// loop sets the ports, ids and device version to fixed values.
struct DetailCase {
  int kind;
  int hubCharacteristics;
  int bcdUsb;
  const char* product;
  std::vector<std::pair<std::string, std::string>> rows;
};

// The root hub cases cover all four values of the over-current bits: 0x00 gives 0, 0x08 gives 1,
// 0x10 gives 2, and 0x1B gives 3 because its low three bits are shifted out. The device cases test
// the rule that a text needs more than one character, with plain and two-byte letters.
TEST_F(UsbTree, DetailRowsTable) {
  const DetailCase cases[] = {
      {kUsbRootHub, 0x00, 0, "", {{"Ports", "4"}, {"Over-current protection", "global"}}},
      {kUsbRootHub, 0x08, 0, "", {{"Ports", "4"}, {"Over-current protection", "individual"}}},
      {kUsbRootHub, 0x10, 0, "", {{"Ports", "4"}, {"Over-current protection", "no"}}},
      {kUsbRootHub, 0x1B, 0, "", {{"Ports", "4"}, {"Over-current protection", "no"}}},
      {kUsbDevice,
       0,
       0x0110,
       "X",  // one character: unknown
       {{"USB version", "1.10"},
        {"Manufacturer", "unknown"},
        {"Product", "unknown"},
        {"Serial number", "unknown"},
        {"Vendor ID", "ABCD"},
        {"Product ID", "0001"},
        {"Device ID", "0200"}}},
      {kUsbDevice,
       0,
       0x0200,
       "\xC3\xA9",  // one character in two bytes: unknown
       {{"USB version", "2.00"},
        {"Manufacturer", "unknown"},
        {"Product", "unknown"},
        {"Serial number", "unknown"},
        {"Vendor ID", "ABCD"},
        {"Product ID", "0001"},
        {"Device ID", "0200"}}},
      {kUsbDevice,
       0,
       0x0200,
       "\xC3\xA9\xC3\xA9",
       {{"USB version", "2.00"},
        {"Manufacturer", "unknown"},
        {"Product", "\xC3\xA9\xC3\xA9"},
        {"Serial number", "unknown"},
        {"Vendor ID", "ABCD"},
        {"Product ID", "0001"},
        {"Device ID", "0200"}}},
  };
  for (const DetailCase& c : cases) {
    // A new item for every case, so the manufacturer and serial number stay empty and always show
    // as "unknown".
    UsbTreeItem item;
    item.kind = c.kind;
    item.ports = 4;
    item.hubCharacteristics = c.hubCharacteristics;
    item.bcdUSB = c.bcdUsb;
    item.product = c.product;
    item.idVendor = 0xABCD;
    item.idProduct = 1;
    item.bcdDevice = 0x0200;
    // The kind and characteristics are printed on failure to show which table entry broke.
    EXPECT_EQ(UsbItemDetailRows(item), c.rows) << c.kind << " " << c.hubCharacteristics;
  }
}

// Two valid 9-byte descriptors fill offsets 0 to 17. The third starts at 18 with a claimed size of
// 255, and 18 + 255 = 273 exceeds the 20 bytes present, so the dump reports that offset and stops.
TEST(UsbTreeDump, AMalformedDescriptorEndsTheDump) {
  const uint8_t bytes[] = {9, 2, 25, 0, 1, 1,    0, 0x80, 50, 9, 4,
                           0, 0, 1,  8, 6, 0x50, 0, 0xFF, 5};  // the last one claims 255 bytes
  std::ostringstream out;
  DumpConfigDescriptorBytes(bytes, sizeof bytes, out);
  EXPECT_NE(out.str().find("Configuration (type 0x02, 9 bytes)"), std::string::npos);
  EXPECT_NE(out.str().find("malformed descriptor at offset 18"), std::string::npos);
}

}  // namespace
}  // namespace pelloria
