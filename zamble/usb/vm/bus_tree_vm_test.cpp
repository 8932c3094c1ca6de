// Zamble's bus walk on a real kernel, through the linux backend: the tree of
// controllers, hubs and ports matches `lsusb -t` of the same machine, and the
// descriptor fields of every device match `lsusb -v`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/backend.h"
#include "platform/linux/linux_backend.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "zamble/usb/bus_enumerator.h"
#include "zamble/usb/bus_tree_for_test.h"

namespace zamble {
namespace {

using testing::PlainBusTree;

// Returns what the command writes to standard output, in pieces of up to 1023 characters joined
// together. The exit status from pclose is dropped and a failed popen gives an empty string, so
// callers must treat empty output as failure.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[1024];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// One device line of `lsusb -t` (interfaces of one device folded), or a
// bus line (path empty).
struct TreeNode {
  std::vector<int> path;  // ports from the root hub down
  int dev = 0;
  bool hub = false;
  int ports = 0;  // hubs: "/8p"
  std::string speed;
};

struct LsusbBus {
  int bus = 0;
  TreeNode root;
  std::map<std::vector<int>, TreeNode> devices;
};

// Looks for the "p," that ends a port count and steps back to the slash before it: in
// "Driver=xhci_hcd/8p, 480M" atoi starts at "8p" and stops at the letter, giving 8. A line without
// a port count gives 0.
int PortsOf(const std::string& line) {
  size_t slash = line.find("p,");
  if (slash == std::string::npos) return 0;
  size_t start = line.rfind('/', slash);
  return std::atoi(line.c_str() + start + 1);
}

// The speed is the last comma-separated item of a line, such as "480M". getline has already
// removed the newline, so the result can be compared as it is.
std::string SpeedOf(const std::string& line) {
  return line.substr(line.rfind(", ") + 2);
}

// The buses of `lsusb -t`, by bus number.
std::vector<LsusbBus> ReadLsusbTree() {
  // Keyed by bus number, so the result comes out ascending whatever order lsusb prints. Adding to
  // a std::map moves no elements, which keeps `bus` valid between lines.
  std::map<int, LsusbBus> buses;
  std::istringstream in(Shell("lsusb -t"));
  std::string line;
  LsusbBus* bus = nullptr;
  std::vector<int> stack;
  while (std::getline(in, line)) {
    if (line.rfind("/:", 0) == 0) {
      int n = std::atoi(line.c_str() + line.find("Bus ") + 4);
      bus = &buses[n];
      bus->bus = n;
      bus->root.dev = 1;
      bus->root.hub = true;
      bus->root.ports = PortsOf(line);
      bus->root.speed = SpeedOf(line);
      stack.clear();
      continue;
    }
    // Lines that are not ports, and ports seen before any bus line, are skipped. The marker is 9
    // characters long, hence the offset at which the port number is read.
    size_t mark = line.find("|__ Port ");
    if (!bus || mark == std::string::npos) continue;
    size_t depth = mark / 4;  // 4 columns a level
    int port = std::atoi(line.c_str() + mark + 9);
    // `stack` holds the ports down to the current line. After {1, 3}, a line with its mark in
    // column 8 has depth 2: the stack is cut to {1} and takes the new port, say {1, 4}. Going back
    // up to column 4 cuts it to empty first.
    stack.resize(depth - 1);
    stack.push_back(port);
    // A device with several interfaces has one line for each, all with the same path, so they meet
    // in one node here.
    TreeNode& node = bus->devices[stack];
    node.path = stack;
    node.dev = std::atoi(line.c_str() + line.find("Dev ") + 4);
    // Once one interface line has shown a hub, later lines of the same device cannot clear the
    // flag.
    node.hub = node.hub || line.find("Class=Hub") != std::string::npos;
    if (node.hub) node.ports = PortsOf(line);
    node.speed = SpeedOf(line);
  }
  std::vector<LsusbBus> out;
  for (auto& [n, b] : buses) out.push_back(b);
  return out;
}

// Runs the walk and `lsusb -t` once per test and leaves both results side by side: controllers[i]
// is meant to be the controller of buses[i], which the tests rely on when they index both lists
// with one counter.
class BusTreeVm : public ::testing::Test {
 protected:
  // The backend, node opener and device keys are process-wide and are in place before
  // EnumerateBus, which fills `tree` through them.
  void SetUp() override {
    backend = std::make_shared<plat::lnx::LinuxBackend>();
    plat::dev::SetBackend(backend);
    plat::winview::RegisterUsbNodeOpener();
    plat::winview::InstallDeviceKeys();
    walk = std::make_unique<BusEnumerator>(tree);
    walk->EnumerateBus(PlainBusTree::kRoot, &devices);
    // The controllers found by number, HCD0 upward, after those the
    // registry listed as enhanced.
    const auto& all = tree.At(PlainBusTree::kRoot).children;
    // The enhanced controllers are the first children of the root, so their count is the index of
    // the first numbered one: with 2 enhanced and 5 children, items 2 to 4 are kept.
    size_t first = walk->EnhancedControllers().size();
    for (size_t i = first; i < all.size(); ++i) controllers.push_back(all[i]);
    buses = ReadLsusbTree();
  }
  void TearDown() override {
    // Clears the process-wide hooks so that the next test starts from none, and only then drops
    // the fixture's own reference to the backend.
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    plat::reg::SetDeviceKeyProvider(nullptr);
    backend.reset();
  }

  // Every connected port below a hub item: path -> item.
  void Collect(uintptr_t hubItem, std::vector<int> path,
               std::map<std::vector<int>, uintptr_t>& out) {
    // Recurses through hubs, entering each hub itself before the devices below it. Paths are built
    // like those of ReadLsusbTree, so a device on port 3 of a hub on root port 1 is {1, 3} in both
    // maps.
    for (uintptr_t c : tree.At(hubItem).children) {
      const BusNodeRecord* r = tree.At(c).record.get();
      // Ports with nothing attached are left out, because `lsusb -t` does not list them either.
      if (!r || !r->connection || r->connection->ConnectionStatus() != 1) continue;
      // Each child extends its own copy of the path, so siblings do not inherit each other's
      // ports.
      std::vector<int> p = path;
      p.push_back(static_cast<int>(r->connection->ConnectionIndex()));
      out[p] = c;
      if (r->nodeInformation) Collect(c, p, out);
    }
  }

  std::shared_ptr<plat::lnx::LinuxBackend> backend;
  // Must stay declared before `walk`, which is built on it: members are destroyed in reverse
  // order, so the walk goes first.
  PlainBusTree tree;
  std::unique_ptr<BusEnumerator> walk;
  int devices = 0;
  std::vector<uintptr_t> controllers;
  std::vector<LsusbBus> buses;
};

TEST_F(BusTreeVm, ControllersHubsPortsAndSpeedsMatchLsusbTree) {
  // An empty list means lsusb gave no usable output; stopping here tells that apart from a walk
  // that found the wrong controllers.
  ASSERT_FALSE(buses.empty());
  // Each bus here is a controller of its own (no controller has two root
  // hubs), in the order of the bus numbers; the walk opens HCD0 to HCD9.
  ASSERT_EQ(controllers.size(), std::min<size_t>(buses.size(), 10)) << tree.Print();
  int connected = 0;
  for (size_t i = 0; i < controllers.size(); ++i) {
    const LsusbBus& bus = buses[i];
    SCOPED_TRACE("bus " + std::to_string(bus.bus));
    const PlainBusTree::Item& controller = tree.At(controllers[i]);
    // Any root hub faster than full speed counts as enhanced, so 480M and 5000M both do.
    bool enhanced = bus.root.speed != "12M" && bus.root.speed != "1.5M";
    EXPECT_EQ(controller.text.find("Enhanced") != std::string::npos, enhanced) << controller.text;
    ASSERT_EQ(controller.children.size(), 1u);
    uintptr_t rootItem = controller.children[0];
    const BusNodeRecord* root = tree.At(rootItem).record.get();
    ASSERT_TRUE(root && root->nodeInformation);
    // Byte 6 is the port count: a 4-byte node type comes first, then the hub descriptor, whose
    // third byte is the number of ports.
    EXPECT_EQ((*root->nodeInformation)[6], bus.root.ports);

    std::map<std::vector<int>, uintptr_t> found;
    Collect(rootItem, {}, found);
    // The loop below only finds devices the walk missed; comparing the sizes also catches devices
    // it has and lsusb lacks.
    EXPECT_EQ(found.size(), bus.devices.size()) << tree.Print(controllers[i]);
    for (const auto& [path, node] : bus.devices) {
      std::string where = "port";
      for (int p : path) where += " " + std::to_string(p);
      SCOPED_TRACE(where);
      auto it = found.find(path);
      // Has to be an ASSERT, since the next step dereferences the iterator.
      ASSERT_NE(it, found.end()) << tree.Print(controllers[i]);
      const BusNodeRecord& r = *tree.At(it->second).record;
      ++connected;
      EXPECT_EQ(r.connection->DeviceAddress(), node.dev);
      EXPECT_EQ(r.connection->DeviceIsHub() != 0, node.hub);
      if (node.hub) {
        ASSERT_TRUE(r.nodeInformation);
        EXPECT_EQ((*r.nodeInformation)[6], node.ports);
      }
      // The hub driver's record tells low speed only; the rest follows the
      // controller (no device here sits behind a transaction translator).
      std::string speed = r.connection->LowSpeed() ? "1.5M" : enhanced ? bus.root.speed : "12M";
      EXPECT_EQ(speed, node.speed);
    }
  }
  // Guards against a pass on a machine with no devices, where the loops would compare nothing.
  EXPECT_GE(connected, 1);
}

// `lsusb -v` fields of one device, in their order, up to the sections that
// follow the configurations.
std::vector<std::pair<std::string, std::string>> LsusbFields(int bus, int dev) {
  // Lines whose first word is not listed here are dropped. WalkFields has to produce exactly these
  // names in the order lsusb prints them, so a field added here must be added there too.
  static const char* const kNames[] = {"bcdUSB",
                                       "bDeviceClass",
                                       "bDeviceSubClass",
                                       "bDeviceProtocol",
                                       "bMaxPacketSize0",
                                       "idVendor",
                                       "idProduct",
                                       "bcdDevice",
                                       "iManufacturer",
                                       "iProduct",
                                       "iSerial",
                                       "bNumConfigurations",
                                       "wTotalLength",
                                       "bNumInterfaces",
                                       "bConfigurationValue",
                                       "iConfiguration",
                                       "bmAttributes",
                                       "MaxPower",
                                       "bInterfaceNumber",
                                       "bAlternateSetting",
                                       "bNumEndpoints",
                                       "bInterfaceClass",
                                       "bInterfaceSubClass",
                                       "bInterfaceProtocol",
                                       "iInterface",
                                       "bEndpointAddress",
                                       "wMaxPacketSize",
                                       "bInterval"};
  char sel[32];
  // Bus and device number together select a single device, for example "001:005".
  std::snprintf(sel, sizeof sel, "%03d:%03d", bus, dev);
  std::istringstream in(Shell(std::string("lsusb -v -s ") + sel + " 2>/dev/null"));
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  bool started = false;
  while (std::getline(in, line)) {
    if (line.rfind("Device Descriptor:", 0) == 0) started = true;
    if (!started) continue;
    // The next unindented line ends the reading. Sections such as the device qualifier repeat
    // names like bcdUSB, and their values would otherwise be appended to the device's own.
    if (!line.empty() && line[0] != ' ' && line.rfind("Device Descriptor:", 0) != 0) break;
    std::istringstream words(line);
    std::string name, value;
    words >> name >> value;
    for (const char* n : kNames) {
      if (name != n) continue;
      std::string rest;
      std::getline(words, rest);
      // Strips the gap before the string text, giving "3 ABC" for index 3. Index 0 has no text and
      // becomes "0 " with a trailing space, which WalkFields reproduces. The vendor and product
      // ids also start with 'i', but what follows them is a looked-up name, not device data.
      size_t b = rest.find_first_not_of(' ');
      rest = b == std::string::npos ? "" : rest.substr(b);
      // String indexes carry their text after the number.
      if (name[0] == 'i' && name != "idVendor" && name != "idProduct") value += " " + rest;
      out.emplace_back(name, value);
    }
  }
  return out;
}

std::string Hex(unsigned v, int digits) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%0*x", digits, v);
  return s;
}
// Formats as lsusb does and removes the padding: 0x0210 prints as " 2.10" and becomes "2.10",
// while 0x1000 stays "10.00".
std::string Bcd(unsigned v) {
  char s[16];
  std::snprintf(s, sizeof s, "%2x.%02x", v >> 8, v & 0xFF);
  std::string t = s;
  return t.substr(t.find_first_not_of(' '));
}

// The same fields from what the walk read: the device descriptor of the
// hub driver's record, its configuration block and its strings.
std::vector<std::pair<std::string, std::string>> WalkFields(const BusNodeRecord& r) {
  // Gives index, space, text, the form LsusbFields builds; the space stays when the index is 0 or
  // no string was read for it.
  auto text = [&](uint8_t index) {
    std::string s = std::to_string(index);
    if (index == 0) return s + " ";
    for (const DeviceStringRecord& d : r.strings) {
      if (d.descriptorIndex != index) continue;
      std::string t;
      // Starts after the length and type bytes and keeps the low byte of each UTF-16LE unit, which
      // is enough for ASCII text. An odd last byte is ignored.
      for (size_t i = 2; i + 1 < d.descriptor.size(); i += 2)
        t += static_cast<char>(d.descriptor[i]);
      return s + " " + t;
    }
    return s + " ";
  };
  const uint8_t* dd = r.connection->DeviceDescriptor();
  std::vector<std::pair<std::string, std::string>> out = {
      {"bcdUSB", Bcd(Get16(dd + 2))},
      {"bDeviceClass", std::to_string(dd[4])},
      {"bDeviceSubClass", std::to_string(dd[5])},
      {"bDeviceProtocol", std::to_string(dd[6])},
      {"bMaxPacketSize0", std::to_string(dd[7])},
      {"idVendor", Hex(Get16(dd + 8), 4)},
      {"idProduct", Hex(Get16(dd + 10), 4)},
      {"bcdDevice", Bcd(Get16(dd + 12))},
      {"iManufacturer", text(dd[14])},
      {"iProduct", text(dd[15])},
      {"iSerial", text(dd[16])},
      {"bNumConfigurations", std::to_string(dd[17])},
  };
  // The block starts with a 12-byte request header, and the descriptors follow it. Without a
  // configuration only the device fields are returned.
  if (r.configuration.size() < 12) return out;
  const uint8_t* p = r.configuration.data() + 12;
  size_t left = r.configuration.size() - 12;
  // Stops at the end or at a length that is below 2 or runs past the rest, so the loop always
  // advances and stays inside the block. A 9-byte configuration, 9-byte interface and 7-byte
  // endpoint take `left` from 25 to 16, 7 and 0.
  while (left >= 2 && p[0] >= 2 && p[0] <= left) {
    // The minimum lengths cover the highest byte read in each branch: p[8] for configurations and
    // interfaces, p[6] for endpoints.
    if (p[1] == 2 && p[0] >= 9) {
      out.insert(out.end(), {{"wTotalLength", Hex(Get16(p + 2), 4)},
                             {"bNumInterfaces", std::to_string(p[4])},
                             {"bConfigurationValue", std::to_string(p[5])},
                             {"iConfiguration", text(p[6])},
                             {"bmAttributes", Hex(p[7], 2)},
                             {"MaxPower", std::to_string(p[8] * 2) + "mA"}});
    } else if (p[1] == 4 && p[0] >= 9) {
      out.insert(out.end(), {{"bInterfaceNumber", std::to_string(p[2])},
                             {"bAlternateSetting", std::to_string(p[3])},
                             {"bNumEndpoints", std::to_string(p[4])},
                             {"bInterfaceClass", std::to_string(p[5])},
                             {"bInterfaceSubClass", std::to_string(p[6])},
                             {"bInterfaceProtocol", std::to_string(p[7])},
                             {"iInterface", text(p[8])}});
    } else if (p[1] == 5 && p[0] >= 7) {
      // lsusb prints the endpoint's bmAttributes in decimal but the configuration's in hex, so the
      // two branches differ.
      out.insert(out.end(), {{"bEndpointAddress", Hex(p[2], 2)},
                             {"bmAttributes", std::to_string(p[3])},
                             {"wMaxPacketSize", Hex(Get16(p + 4), 4)},
                             {"bInterval", std::to_string(p[6])}});
    }
    // Descriptors of other types, such as class-specific ones, add no fields and are stepped over
    // by their own length.
    left -= p[0];
    p += p[0];
  }
  return out;
}

TEST_F(BusTreeVm, DescriptorFieldsOfEveryDeviceMatchLsusbVerbose) {
  // Checked again because this test also uses the controller's index to pick the bus.
  ASSERT_EQ(controllers.size(), std::min<size_t>(buses.size(), 10));
  int compared = 0;
  for (size_t i = 0; i < controllers.size(); ++i) {
    std::map<std::vector<int>, uintptr_t> found;
    Collect(tree.At(controllers[i]).children.at(0), {}, found);
    for (const auto& [path, item] : found) {
      const BusNodeRecord& r = *tree.At(item).record;
      // The address the walk read is what selects the device in lsusb, so a wrong one shows up as
      // empty or differing fields.
      int dev = r.connection->DeviceAddress();
      SCOPED_TRACE("bus " + std::to_string(buses[i].bus) + " device " + std::to_string(dev));
      auto expected = LsusbFields(buses[i].bus, dev);
      ASSERT_FALSE(expected.empty());
      // Compares names, values, order and repeats, so a missing or extra interface or endpoint
      // fails too.
      EXPECT_EQ(WalkFields(r), expected);
      ++compared;
    }
  }
  EXPECT_GE(compared, 1);
}

}  // namespace
}  // namespace zamble
