/*
 * Checks that the registry keys, the device tree calls, the setup lists and the hub requests
 * describe the same USB devices. The fixture builds a world, installs a snapshot of it as the
 * current source and installs the key provider, so the calls under test read process-wide state
 * that TearDown resets. Many tests take a name from one view, cut it apart and look the pieces up
 * in another. Two tests near the end swap the snapshot in source_ to show an unplug and a failed
 * enumeration, and the malformed world goes straight to WinView without the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/topology/world_builder.h"
#include "platform/topology/world_source.h"
#include "platform/winview/config_manager.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/hub_io.h"
#include "platform/winview/setup_api.h"
#include "platform/winview/win_view.h"

namespace plat::winview {
namespace {

using topo::HostControllerKind;
using topo::MakeDevice;
using topo::MakeLun;

const std::string kCcs = "SYSTEM\\CurrentControlSet\\";

// Two controllers (EHCI HCD0 with 12 root ports, UHCI HCD1 with 2), a 4-port
// hub on EHCI port 1 with a two-LUN drive on its port 3, a drive without a
// serial number on EHCI port 12 and a keyboard on UHCI port 1.
class WinViewTest : public ::testing::Test {
 protected:
  // The world has to be complete before Snapshot() is taken, and a test that changes b_ later must
  // pass a new snapshot to source_->Set() for the change to be seen.
  void SetUp() override {
    ehciRoot_ = b_.AddHostController(0, HostControllerKind::kEhci, 12);
    uhciRoot_ = b_.AddHostController(1, HostControllerKind::kUhci, 2);
    hub_ = b_.AddHub(ehciRoot_, 1, MakeDevice(topo::HubSpec(0x05E3, 0x0608)), 4);
    topo::DeviceSpec dual = topo::MassStorageSpec(0x1234, 0x5678, "Maker", "Dual", "AA11BB22");
    // Two languages, so that DescriptorRequests can read the language list and ask for the serial
    // number in the second one.
    dual.languageIds = {0x0409, 0x0804};
    dual.luns = {MakeLun(0, "Maker", "Dual Disk", "1.00", 'E'),
                 MakeLun(1, "Maker", "Dual Disk", "1.00", 'F')};
    dual_ = b_.AddDevice(hub_, 3, MakeDevice(dual));
    // The empty last argument leaves the drive without a serial number, so its instance names have
    // to come from its place in the tree.
    topo::DeviceSpec plain = topo::MassStorageSpec(0x0ABC, 0x0DEF, "", "Plain", "");
    plain.luns = {MakeLun(0, "", "Plain Stick", "2.1", 'G')};
    plain_ = b_.AddDevice(ehciRoot_, 12, MakeDevice(plain));
    keyboard_ = b_.AddDevice(uhciRoot_, 1, MakeDevice(topo::KeyboardSpec(0x046D, 0xC31C, "KB")));
    // One disk and one volume that are not on USB, to check that the disk list and MountedDevices
    // mix them correctly with the USB units.
    b_.World().otherDisks = {"IDE\\DiskST380011A_____\\5&1b2c3d4e&0&0.0.0"};
    b_.World().otherVolumes = {{'C', std::vector<uint8_t>(12, 0x11)}};
    source_ = std::make_shared<topo::FixedWorldSource>(b_.Snapshot());
    topo::SetUsbWorldSource(source_);
    InstallDeviceKeys();
    SetComputerNameOverride("BENCH01");
  }
  // The source, the key provider and the computer name are set through free functions and outlive
  // the fixture object, so they are put back here to keep one test from changing the next.
  void TearDown() override {
    topo::SetUsbWorldSource(nullptr);
    reg::SetDeviceKeyProvider(nullptr);
    SetComputerNameOverride("");
  }

  // Cuts at the first NUL; data without one is returned whole, because substr then gets npos as
  // its length.
  static std::string Text(const reg::Value& v) {
    std::string s(v.data.begin(), v.data.end());
    return s.substr(0, s.find('\0'));
  }
  std::string Sz(const std::string& path, const std::string& name) {
    reg::Value v;
    if (!keys_.QueryValue(path, name, v) || v.type != reg::kRegSz) return "<none>";
    EXPECT_EQ(v.data.back(), 0) << path << " " << name;
    return Text(v);
  }
  // Keeps the low byte of each little-endian UTF-16 unit, which is right for ASCII text only. An
  // odd last byte is dropped.
  static std::string Narrow(const std::vector<uint8_t>& utf16) {
    std::string s;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) s.push_back(static_cast<char>(utf16[i]));
    return s;
  }
  // Stops at the first zero unit or after `bytes` bytes, whichever comes first, so a name followed
  // by padding comes out without it.
  static std::string NameAt(const uint8_t* p, uint32_t bytes) {
    std::string s;
    for (uint32_t i = 0; i + 1 < bytes && (p[i] | p[i + 1]) != 0; i += 2) {
      s.push_back(static_cast<char>(p[i]));
    }
    return s;
  }
  static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // The name of a variable-length name query, asked as the callers ask it:
  // first the header alone, then a buffer of ActualLength bytes.
  static std::string QueryName(const UsbNodeHandle& h, uint32_t code, uint32_t port) {
    // Hub records begin with the port number and have the length at byte 4; the two controller
    // records have no port and begin with the length.
    bool hubForm = code != IOCTL_GET_HCD_DRIVERKEY_NAME && code != IOCTL_USB_GET_ROOT_HUB_NAME;
    uint32_t header = hubForm ? kUsbNodeConnectionNameSize : kUsbHcdDriverKeyNameSize;
    uint32_t lengthAt = hubForm ? 4 : 0;
    std::vector<uint8_t> first(header, 0);
    // The port is input and the same buffer takes the output, so it is written again before the
    // second call. For a controller record zero bytes are copied.
    std::memcpy(first.data(), &port, hubForm ? 4 : 0);
    uint32_t got = 0;
    if (!h.Ioctl(code, first.data(), header, first.data(), header, &got)) return "<fail>";
    uint32_t actual = 0;
    std::memcpy(&actual, &first[lengthAt], 4);
    // A length that does not go past the header means there is no name. That gives "", as for an
    // empty port, while a failed call gives "<fail>".
    if (actual <= header) return "";
    std::vector<uint8_t> full(actual, 0);
    std::memcpy(full.data(), &port, hubForm ? 4 : 0);
    if (!h.Ioctl(code, full.data(), actual, full.data(), actual, &got)) return "<fail>";
    EXPECT_EQ(got, actual);
    // The name starts after the length field. For a 94-byte controller record that leaves 90
    // bytes: 86 for 43 characters, then zeros at which NameAt stops.
    return NameAt(&full[lengthAt + 4], actual - lengthAt - 4);
  }
  // Returns the record cut to the bytes written, or an empty vector on failure with the reason
  // left in GetLastError(). The default of 365 bytes holds the 35-byte record and 30 pipe entries
  // of 11 bytes each.
  static std::vector<uint8_t> Connection(
      const UsbNodeHandle& h, uint32_t port, uint32_t size = 365,
      uint32_t code = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION) {
    std::vector<uint8_t> b(size, 0);
    std::memcpy(b.data(), &port, 4);
    uint32_t got = 0;
    if (!h.Ioctl(code, b.data(), size, b.data(), size, &got)) {
      return {};
    }
    b.resize(got);
    return b;
  }
  // Sends a 12-byte request header followed by room for `length` bytes. The reply keeps the header
  // in front, so the descriptor itself starts at byte 12. On failure the result is empty and
  // *error is set; on success *error is left as it was.
  static std::vector<uint8_t> Descriptor(const UsbNodeHandle& h, uint32_t port, uint8_t type,
                                         uint8_t index, uint16_t lang, uint16_t length,
                                         uint32_t* error = nullptr) {
    std::vector<uint8_t> b(12 + length, 0);
    std::memcpy(b.data(), &port, 4);
    // The standard USB setup packet for GET_DESCRIPTOR: 0x80 is a device-to-host request and 6 the
    // request number.
    b[4] = 0x80;
    b[5] = 6;
    // wValue is little-endian with the descriptor type in its high byte, hence the index first and
    // the type second.
    b[6] = index;
    b[7] = type;
    std::memcpy(&b[8], &lang, 2);
    std::memcpy(&b[10], &length, 2);
    uint32_t got = 0;
    if (!h.Ioctl(IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, b.data(),
                 static_cast<uint32_t>(b.size()), b.data(), static_cast<uint32_t>(b.size()),
                 &got)) {
      if (error != nullptr) *error = GetLastError();
      return {};
    }
    b.resize(got);
    return b;
  }

  // b_ keeps the plugged-in state. A test can change a copy of its world and later return to the
  // original with b_.Snapshot().
  topo::UsbWorldBuilder b_;
  std::shared_ptr<topo::FixedWorldSource> source_;
  UsbDeviceKeyProvider keys_;
  // The hub values index UsbWorld::hubs, so they serve both as the place to plug a device in and
  // for reaching into a copied world.
  int ehciRoot_ = 0, uhciRoot_ = 0, hub_ = 0, dual_ = 0, plain_ = 0, keyboard_ = 0;
};

// Drive letter to hub port through the registry, the device tree and the hub
// calls, each parsed the way the station parses it.
TEST_F(WinViewTest, DriveLetterLeadsToTheSameDeviceInEveryView) {
  // MountedDevices: the id after the second '#', less "&RM", is a ParentIdPrefix.
  reg::Value mounted;
  // F: is the second unit of the two-LUN drive, so the path followed below has to end at LUN 1 and
  // not just at the right drive.
  ASSERT_TRUE(keys_.QueryValue("SYSTEM\\MountedDevices", "\\DosDevices\\F:", mounted));
  EXPECT_EQ(mounted.type, reg::kRegBinary);
  std::string text = Narrow(mounted.data);
  ASSERT_EQ(text.rfind("\\??\\STORAGE#RemovableMedia#", 0), 0u) << text;
  size_t second = text.find('#', text.find('#') + 1);
  std::string id = text.substr(second + 1, text.find('#', second + 1) - second - 1);
  std::string prefix = id.substr(0, id.size() - 3);

  // Enum\USBSTOR\Disk&Ven_..&Prod_..&Rev_..\<instance> with that ParentIdPrefix.
  std::string storKey = kCcs + "Enum\\USBSTOR\\Disk&Ven_Maker&Prod_Dual_Disk&Rev_1.00";
  std::string instance;
  // Both units have the same vendor, product and revision, so they share this key and the
  // ParentIdPrefix has to tell F: from E:.
  for (const std::string& sub : keys_.SubKeys(storKey)) {
    if (Sz(storKey + "\\" + sub, "ParentIdPrefix") == prefix) instance = sub;
  }
  ASSERT_EQ(instance, "AA11BB22&1");
  // Less "&<lun>": the USB instance under Enum\USB\Vid_%04x&Pid_%04x.
  std::string usbName = instance.substr(0, instance.size() - 2);
  std::string usbKey =
      kCcs + Format("Enum\\USB\\Vid_%04x&Pid_%04x\\%s", 0x1234, 0x5678, usbName.c_str());
  ASSERT_TRUE(keys_.KeyExists(usbKey));
  EXPECT_EQ(Sz(usbKey, "Service"), "USBSTOR");

  // The device tree: the same node, its parent the external hub.
  DEVINST dev = 0, parent = 0;
  // The registry's spelling "Vid_" is used for the lookup although the tree reports "VID_"; device
  // ids are matched without regard to case.
  ASSERT_EQ(CM_Locate_DevNode(&dev, Format("USB\\Vid_1234&Pid_5678\\%s", usbName.c_str()).c_str(),
                              CM_LOCATE_DEVNODE_NORMAL),
            CR_SUCCESS);
  ASSERT_EQ(CM_Get_Parent(&parent, dev, 0), CR_SUCCESS);
  char parentId[460] = {};
  ASSERT_EQ(CM_Get_Device_ID(parent, parentId, sizeof(parentId), 0), CR_SUCCESS);
  std::string hubName = parentId;  // USB\VID_05E3&PID_0608\5&...&0&1
  // An instance id becomes an interface name by turning each backslash into '#' and appending the
  // interface class, here that of USB hubs.
  std::replace(hubName.begin(), hubName.end(), '\\', '#');
  hubName += "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

  // The hub: the port whose device carries that serial shows the drive's descriptor.
  std::unique_ptr<UsbNodeHandle> hub = OpenHub("\\\\.\\" + hubName);
  ASSERT_TRUE(hub) << hubName;
  std::vector<uint8_t> info = Connection(*hub, 3);
  // 35 bytes is the record without pipes. The device descriptor starts at byte 4 after the port
  // number, so the vendor id at its offset 8 is found at byte 12, the product id at 14 and the
  // serial number's string index at 20.
  ASSERT_GE(info.size(), 35u);
  EXPECT_EQ(info[31], 1);  // DeviceConnected
  EXPECT_EQ(info[12] | (info[13] << 8), 0x1234);
  EXPECT_EQ(info[14] | (info[15] << 8), 0x5678);
  // The driver key is the link between a hub port and the registry, so both sides must give the
  // same text.
  EXPECT_EQ(QueryName(*hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 3), Sz(usbKey, "Driver"));
  uint8_t serialIndex = info[4 + 16];
  std::vector<uint8_t> s = Descriptor(*hub, 3, 3, serialIndex, 0x0409, 255);
  // 14 bytes are the request header plus the length and type bytes of the string descriptor; the
  // text follows.
  ASSERT_GE(s.size(), 14u);
  // s[12] is the descriptor's own length including its two leading bytes. Eight characters give
  // 18, so 16 bytes of text are read.
  EXPECT_EQ(NameAt(&s[14], s[12] - 2), usbName);
}

// The station's walk from a root hub name down to the volumes of a port.
TEST_F(WinViewTest, TreeWalkFromTheHubFindsBothUnitsOfADrive) {
  std::vector<std::string> mapIds;
  // The position in mapIds is the position of the letter: 0 for E:, 1 for F: and 2 for G:. The
  // final check relies on this.
  for (char letter : std::string("EFG")) {
    reg::Value v;
    ASSERT_TRUE(keys_.QueryValue("SYSTEM\\MountedDevices", Format("\\DosDevices\\%c:", letter), v));
    std::string t = Narrow(v.data);
    size_t second = t.find('#', t.find('#') + 1);
    std::string id = t.substr(second + 1, t.find('#', second + 1) - second - 1);
    mapIds.push_back(id.substr(0, id.size() - 3));
  }
  // The external hub's name as the connection-name call gives it.
  std::string rootName =
      Sz(kCcs + "Enum\\USB\\ROOT_HUB20\\" + keys_.SubKeys(kCcs + "Enum\\USB\\ROOT_HUB20").at(0) +
             "\\Device Parameters",
         "SymbolicName")
          .substr(4);
  std::unique_ptr<UsbNodeHandle> root = OpenHub("\\\\.\\" + rootName);
  ASSERT_TRUE(root);
  std::string hubName = QueryName(*root, IOCTL_USB_GET_NODE_CONNECTION_NAME, 1);
  // The third '#' stands before the interface class. What precedes it is the instance id, once
  // each '#' is a backslash again.
  size_t third = hubName.find('#', hubName.find('#', hubName.find('#', 1) + 1) + 1);
  std::string hubId = hubName.substr(0, third);
  std::replace(hubId.begin(), hubId.end(), '#', '\\');

  HMACHINE machine = 0;
  // Accepted because SetUp made BENCH01 the local computer name; the last line of this test shows
  // another name being refused.
  ASSERT_EQ(CM_Connect_Machine("\\\\BENCH01", &machine), CR_SUCCESS);
  DEVINST hubNode = 0, child = 0;
  ASSERT_EQ(CM_Locate_DevNode_Ex(&hubNode, hubId.c_str(), 0, machine), CR_SUCCESS);
  ASSERT_EQ(CM_Get_Child_Ex(&child, hubNode, 0, machine), CR_SUCCESS);
  std::vector<int> matches;
  // Level 1: the port's device by its serial; level 2: storage; level 3: volumes.
  for (DEVINST d = child; d != 0;) {
    char id[460];
    ASSERT_EQ(CM_Get_Device_ID_Ex(d, id, sizeof(id), 0, machine), CR_SUCCESS);
    std::string s = id;
    // The part after the second backslash is the instance, which for a device with a serial number
    // is the serial itself.
    std::string tail = s.substr(s.find('\\', s.find('\\') + 1) + 1);
    if (tail == "AA11BB22") {
      DEVINST storage = 0;
      // Get_Child gives the first unit and Get_Sibling each one after it, until it fails.
      // `storage` is both the node to start from and the place for the result.
      for (CONFIGRET r = CM_Get_Child_Ex(&storage, d, 0, machine); r == CR_SUCCESS;
           r = CM_Get_Sibling_Ex(&storage, storage, 0, machine)) {
        DEVINST volume = 0;
        ASSERT_EQ(CM_Get_Child_Ex(&volume, storage, 0, machine), CR_SUCCESS);
        ASSERT_EQ(CM_Get_Device_ID_Ex(volume, id, sizeof(id), 0, machine), CR_SUCCESS);
        std::string v = id;
        std::string volumeId = v.substr(v.find('\\', v.find('\\') + 1) + 1);
        for (size_t k = 0; k < mapIds.size(); ++k) {
          // The ids in mapIds have lost their "&RM" ending, so the volume id has to begin with
          // them rather than equal them. Both sides are upper-cased because the case may differ
          // between the two sources.
          if (Upper(volumeId).rfind(Upper(mapIds[k]), 0) == 0)
            matches.push_back(static_cast<int>(k));
        }
      }
    }
    DEVINST next = 0;
    // A failed call marks the last sibling; setting d to 0 then ends the loop.
    d = CM_Get_Sibling_Ex(&next, d, 0, machine) == CR_SUCCESS ? next : 0;
  }
  EXPECT_EQ(matches, (std::vector<int>{0, 1}));  // E: and F:, not G:
  EXPECT_EQ(CM_Disconnect_Machine(machine), CR_SUCCESS);
  EXPECT_EQ(CM_Connect_Machine("\\\\OTHERPC", &machine), CR_MACHINE_UNAVAILABLE);
}

TEST_F(WinViewTest, DeviceWithoutSerialIsFoundThroughParentIdPrefixes) {
  // Its unit's instance starts with a digit and '&': the USB key whose
  // ParentIdPrefix begins it is the device.
  std::string storKey = kCcs + "Enum\\USBSTOR\\Disk&Ven_&Prod_Plain_Stick&Rev_2.1";
  std::vector<std::string> units = keys_.SubKeys(storKey);
  ASSERT_EQ(units.size(), 1u);
  // An '&' as the second character marks an instance that Windows made up, as opposed to a serial
  // number reported by the device.
  ASSERT_EQ(units[0][1], '&');
  std::string usbKey = kCcs + "Enum\\USB\\Vid_0abc&Pid_0def";
  std::string found;
  for (const std::string& sub : keys_.SubKeys(usbKey)) {
    std::string p = Sz(usbKey + "\\" + sub, "ParentIdPrefix");
    if (units[0].rfind(p, 0) == 0) found = sub;
  }
  ASSERT_FALSE(found.empty());
  // The port is the number after the last '&' (12 here, above 9).
  EXPECT_EQ(found.substr(found.rfind('&') + 1), "12");
  std::string rootInstance = keys_.SubKeys(kCcs + "Enum\\USB\\ROOT_HUB20").at(0);
  // The same rule one level up: the drive's instance begins with the ParentIdPrefix of the root
  // hub it is plugged into.
  EXPECT_EQ(found.rfind(Sz(kCcs + "Enum\\USB\\ROOT_HUB20\\" + rootInstance, "ParentIdPrefix"), 0),
            0u);
  // The hub reports the same device on port 12; its descriptor names no serial.
  std::unique_ptr<UsbNodeHandle> root = OpenHub(
      "\\\\.\\" +
      Sz(kCcs + "Enum\\USB\\ROOT_HUB20\\" + rootInstance + "\\Device Parameters", "SymbolicName")
          .substr(4));
  ASSERT_TRUE(root);
  std::vector<uint8_t> info = Connection(*root, 12);
  ASSERT_GE(info.size(), 35u);
  EXPECT_EQ(info[12] | (info[13] << 8), 0x0ABC);
  // Byte 16 of the device descriptor is the index of the serial number string, and 0 means that
  // there is none.
  EXPECT_EQ(info[4 + 16], 0);
  // A device with a serial carries no ParentIdPrefix: its units use the serial.
  EXPECT_EQ(Sz(kCcs + "Enum\\USB\\Vid_1234&Pid_5678\\AA11BB22", "ParentIdPrefix"), "<none>");
}

TEST_F(WinViewTest, OnlyEnhancedRootHubsAreListedAsRootHub20) {
  // The world has one EHCI and one UHCI controller, so each of the two key names must hold exactly
  // one root hub.
  std::vector<std::string> roots20 = keys_.SubKeys(kCcs + "Enum\\USB\\ROOT_HUB20");
  std::vector<std::string> roots11 = keys_.SubKeys(kCcs + "Enum\\USB\\ROOT_HUB");
  ASSERT_EQ(roots20.size(), 1u);
  ASSERT_EQ(roots11.size(), 1u);
  std::string name =
      Sz(kCcs + "Enum\\USB\\ROOT_HUB20\\" + roots20[0] + "\\Device Parameters", "SymbolicName");
  EXPECT_EQ(name.rfind("\\??\\USB#ROOT_HUB20#", 0), 0u);
  // The controller's root hub name is the same name without "\??\".
  std::unique_ptr<UsbNodeHandle> hcd = OpenHostController("\\\\.\\HCD0");
  ASSERT_TRUE(hcd);
  EXPECT_EQ(QueryName(*hcd, IOCTL_USB_GET_ROOT_HUB_NAME, 0), name.substr(4));
  std::unique_ptr<UsbNodeHandle> hub = OpenHub("\\\\.\\" + name.substr(4));
  ASSERT_TRUE(hub);
  std::vector<uint8_t> node(76, 0);
  uint32_t got = 0;
  ASSERT_TRUE(hub->Ioctl(IOCTL_USB_GET_NODE_INFORMATION, node.data(), 76, node.data(), 76, &got));
  EXPECT_EQ(got, 76u);
  // The hub descriptor follows a four-byte node type: its type 0x29 is at byte 5, the port count
  // at 6 and the characteristics at 7 and 8, low byte first.
  EXPECT_EQ(node[6], 12);  // bNumberOfPorts
  EXPECT_EQ(node[5], 0x29);
  EXPECT_EQ(node[7] | (node[8] << 8), 0x0009);
}

// The bench's controller search: enhanced controllers under Enum\PCI, their
// interface under DeviceClasses, driver descriptions under Control\Class.
TEST_F(WinViewTest, EnhancedControllerThroughRegistryAndInterface) {
  std::vector<std::array<std::string, 3>> found;
  std::string pci = kCcs + "Enum\\PCI";
  for (const std::string& dev : keys_.SubKeys(pci)) {
    for (const std::string& inst : keys_.SubKeys(pci + "\\" + dev)) {
      std::string p = pci + "\\" + dev + "\\" + inst;
      if (Sz(p, "DeviceDesc").find("Enhanced Host Controller") != std::string::npos) {
        // Kept in this order for the checks below: [0] instance, [1] driver key, [2]
        // ParentIdPrefix.
        found.push_back({inst, Sz(p, "Driver"), Sz(p, "ParentIdPrefix")});
      }
    }
  }
  // Exactly one match is expected, since SetUp adds one enhanced controller and one universal one
  // and the description has to tell them apart.
  ASSERT_EQ(found.size(), 1u);
  std::string classes = kCcs + "Control\\DeviceClasses";
  std::string link;
  for (const std::string& guid : keys_.SubKeys(classes)) {
    for (const std::string& itf : keys_.SubKeys(classes + "\\" + guid)) {
      std::string path = classes + "\\" + guid + "\\" + itf;
      // The interface key's name has the controller's instance inside it, so a plain text search
      // links the two; the link itself is in the subkey named "#".
      if (path.find(found[0][0]) != std::string::npos) link = Sz(path + "\\#", "SymbolicLink");
    }
  }
  ASSERT_EQ(link.rfind("\\\\?\\PCI#", 0), 0u) << link;
  // The interface path is opened as it stands, with no need to know which HCD number belongs to
  // the controller.
  std::unique_ptr<UsbNodeHandle> hcd = OpenHostController(link);
  ASSERT_TRUE(hcd);
  EXPECT_EQ(QueryName(*hcd, IOCTL_GET_HCD_DRIVERKEY_NAME, 0), found[0][1]);
  EXPECT_EQ(Sz(kCcs + "Control\\Class\\" + found[0][1], "DriverDesc"),
            Sz(pci + "\\" + keys_.SubKeys(pci).at(0) + "\\" + found[0][0], "DeviceDesc"));
  // Its root hub instance is the controller's ParentIdPrefix.
  std::string rootName = QueryName(*hcd, IOCTL_USB_GET_ROOT_HUB_NAME, 0);
  // The '#' on both sides makes the prefix match a whole part of the name; a longer instance that
  // merely contains it would not do.
  EXPECT_NE(rootName.find("#" + found[0][2] + "#"), std::string::npos);
  // The symbolic name of a port's device, found by its driver key under Enum\USB.
  std::unique_ptr<UsbNodeHandle> root = OpenHub("\\\\.\\" + rootName);
  // Port 12 holds the drive without a serial number, so nothing in its descriptor can name its
  // registry key and the driver key has to.
  std::string key = QueryName(*root, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 12);
  std::string symbolic;
  std::string usb = kCcs + "Enum\\USB";
  for (const std::string& dev : keys_.SubKeys(usb)) {
    for (const std::string& inst : keys_.SubKeys(usb + "\\" + dev)) {
      if (Sz(usb + "\\" + dev + "\\" + inst, "Driver") == key) {
        symbolic = Sz(usb + "\\" + dev + "\\" + inst + "\\Device Parameters", "SymbolicName");
      }
    }
  }
  EXPECT_EQ(symbolic.rfind("\\??\\USB#Vid_0abc&Pid_0def#5&", 0), 0u) << symbolic;
  // 39 characters are the '#' and a GUID of 38 with its braces.
  EXPECT_EQ(symbolic.substr(symbolic.size() - 39), "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

TEST_F(WinViewTest, DescriptorRequests) {
  std::unique_ptr<UsbNodeHandle> hub = OpenHub(
      "\\\\.\\" + QueryName(*OpenHostController("\\\\.\\HCD0"), IOCTL_USB_GET_ROOT_HUB_NAME, 0));
  ASSERT_TRUE(hub);
  std::unique_ptr<UsbNodeHandle> ext =
      OpenHub("\\\\.\\" + QueryName(*hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, 1));
  ASSERT_TRUE(ext);
  // Configuration: 9 bytes first, then its total length; the header comes back in front.
  std::vector<uint8_t> head = Descriptor(*ext, 3, 2, 0, 0, 9);
  // 12 bytes of request header and the 9 that were asked for.
  ASSERT_EQ(head.size(), 21u);
  EXPECT_EQ(head[0], 3);
  EXPECT_EQ(head[12 + 1], 2);
  // wTotalLength, at offset 2 of the configuration descriptor, covers the interfaces and endpoints
  // that follow it too.
  uint16_t total = static_cast<uint16_t>(head[12 + 2] | (head[12 + 3] << 8));
  EXPECT_EQ(Descriptor(*ext, 3, 2, 0, 0, total).size(), 12u + total);
  // Larger requests get the descriptor's own length.
  EXPECT_EQ(Descriptor(*ext, 3, 2, 0, 0, 255).size(), 12u + total);
  // Language list, then the serial number in every language.
  std::vector<uint8_t> langs = Descriptor(*ext, 3, 3, 0, 0, 255);
  // String index 0 is the language list: two leading bytes and two for each of the two languages
  // SetUp gave the drive.
  ASSERT_EQ(langs.size(), 12u + 6);
  EXPECT_EQ(langs[14] | (langs[15] << 8), 0x0409);
  EXPECT_EQ(langs[16] | (langs[17] << 8), 0x0804);
  std::vector<uint8_t> zh = Descriptor(*ext, 3, 3, 3, 0x0804, 255);
  ASSERT_GE(zh.size(), 12u + 2);
  // zh[12] is the descriptor's own length, so asking for 255 bytes must return the complete string
  // and nothing after it.
  EXPECT_EQ(zh.size(), 12u + zh[12]);
  EXPECT_EQ(zh[13], 3);
  EXPECT_EQ(Descriptor(*ext, 3, 1, 0, 0, 18).size(), 30u);
  uint32_t error = 0;
  EXPECT_TRUE(Descriptor(*ext, 3, 3, 9, 0x0409, 255, &error).empty());
  EXPECT_EQ(error, kErrorGenFailure);  // no such string: the device stalls
  // String 3 does exist, but the drive does not list language 0x0407. This has to fail in the same
  // way as a missing string.
  EXPECT_TRUE(Descriptor(*ext, 3, 3, 3, 0x0407, 255, &error).empty());
  EXPECT_EQ(error, kErrorGenFailure);
  // Port 2 exists on the four-port hub but is empty, while port 5 is out of range; callers can
  // tell the two apart by the error.
  EXPECT_TRUE(Descriptor(*ext, 2, 1, 0, 0, 18, &error).empty());
  EXPECT_EQ(error, kErrorDeviceNotConnected);  // empty port
  EXPECT_TRUE(Descriptor(*ext, 5, 1, 0, 0, 18, &error).empty());
  EXPECT_EQ(error, kErrorInvalidParameter);  // no port 5
}

TEST_F(WinViewTest, ConnectionInformationRecords) {
  std::unique_ptr<UsbNodeHandle> hcd1 = OpenHostController("\\\\.\\HCD1");
  ASSERT_TRUE(hcd1);
  std::unique_ptr<UsbNodeHandle> uroot =
      OpenHub("\\\\.\\" + QueryName(*hcd1, IOCTL_USB_GET_ROOT_HUB_NAME, 0));
  ASSERT_TRUE(uroot);
  std::vector<uint8_t> kb = Connection(*uroot, 1);
  // One pipe entry of 11 bytes follows the record, for the keyboard's single interrupt endpoint.
  ASSERT_EQ(kb.size(), 35u + 11);
  EXPECT_EQ(kb[0], 1);
  EXPECT_EQ(kb[22], 1);  // CurrentConfigurationValue
  EXPECT_EQ(kb[23], 1);  // LowSpeed
  EXPECT_EQ(kb[24], 0);  // DeviceIsHub
  EXPECT_EQ(kb[27], 1);  // NumberOfOpenPipes
  EXPECT_EQ(kb[31], 1);
  // A pipe entry begins with the 7-byte endpoint descriptor: its length, then the address 0x81
  // (endpoint 1, IN) at offset 2 and the interrupt type 3 at offset 3.
  EXPECT_EQ(kb[35], 7);
  EXPECT_EQ(kb[35 + 2], 0x81);
  EXPECT_EQ(kb[35 + 3], 0x03);
  std::vector<uint8_t> empty = Connection(*uroot, 2);
  // An empty port is not an error. It answers with the bare record, zero status and no descriptor.
  ASSERT_EQ(empty.size(), 35u);
  EXPECT_EQ(empty[31], 0);  // NoDeviceConnected
  EXPECT_EQ(empty[4], 0);
  EXPECT_EQ(QueryName(*uroot, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 2), "");
  EXPECT_EQ(QueryName(*uroot, IOCTL_USB_GET_NODE_CONNECTION_NAME, 1), "");  // not a hub

  std::unique_ptr<UsbNodeHandle> root = OpenHub(
      "\\\\.\\" + QueryName(*OpenHostController("\\\\.\\HCD0"), IOCTL_USB_GET_ROOT_HUB_NAME, 0));
  std::vector<uint8_t> hubPort = Connection(*root, 1);
  EXPECT_EQ(hubPort[24], 1);  // DeviceIsHub
  EXPECT_EQ(hubPort[23], 0);  // not low speed
  // The extended record gives each device's own speed in byte 23.
  const uint32_t ex = IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX;
  // In the plain record byte 23 is a yes-or-no flag for low speed, so 0 there does not tell full
  // speed from high speed.
  EXPECT_EQ(Connection(*uroot, 1, 365, ex)[23], kUsbLowSpeed);
  EXPECT_EQ(Connection(*root, 1, 365, ex)[23], kUsbHighSpeed);
  std::vector<uint8_t> kbEx = Connection(*uroot, 1, 365, ex);
  // Byte 23 is the one place where the two records may differ, so it is made equal before they are
  // compared as a whole.
  kbEx[23] = kb[23];
  EXPECT_EQ(kbEx, kb);  // the rest of the record is the same
  // Pipes are cut to what the buffer holds; a buffer below the record fails.
  EXPECT_EQ(Connection(*root, 12, 35 + 11).size(), 46u);
  // With no room for even one pipe the call still succeeds and returns the bare record.
  EXPECT_EQ(Connection(*root, 12, 35).size(), 35u);
  // One byte less than the record. Port 1 is a valid, occupied port, so the size is what makes the
  // call fail.
  std::vector<uint8_t> small(34, 0);
  small[0] = 1;
  uint32_t got = 0;
  EXPECT_FALSE(root->Ioctl(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, small.data(), 34,
                           small.data(), 34, &got));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  // The root hub has 12 ports. GetLastError() must be read directly after the failing call, before
  // another one replaces the number.
  EXPECT_TRUE(Connection(*root, 13).empty());
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_FALSE(root->Ioctl(0x220FFC, nullptr, 0, nullptr, 0, &got));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
}

TEST_F(WinViewTest, NameRecordsFollowTheActualLengthRules) {
  std::unique_ptr<UsbNodeHandle> hcd = OpenHostController("\\\\.\\HCD0");
  ASSERT_TRUE(hcd);
  std::string key = QueryName(*hcd, IOCTL_GET_HCD_DRIVERKEY_NAME, 0);
  EXPECT_EQ(key, "{36fc9e60-c465-11cf-8056-444553540000}\\0000");
  uint8_t first[6] = {};
  uint32_t got = 0;
  ASSERT_TRUE(hcd->Ioctl(IOCTL_GET_HCD_DRIVERKEY_NAME, first, 6, first, 6, &got));
  uint32_t actual = 0;
  std::memcpy(&actual, first, 4);
  // Six bytes of header, then the text with its NUL at two bytes a character. The 43 characters of
  // this key give 6 + 44 * 2 = 94.
  EXPECT_EQ(actual, 6 + (key.size() + 1) * 2);
  // The returned count is what was written to the small buffer; the size needed is given by
  // ActualLength alone.
  EXPECT_EQ(got, 6u);
  uint8_t tiny[5] = {};
  EXPECT_FALSE(hcd->Ioctl(IOCTL_GET_HCD_DRIVERKEY_NAME, tiny, 5, tiny, 5, &got));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  // Host controller names open only 0..9 that exist; hubs only with a prefix.
  EXPECT_FALSE(OpenHostController("\\\\.\\HCD2"));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  std::string rootName = QueryName(*hcd, IOCTL_USB_GET_ROOT_HUB_NAME, 0);
  EXPECT_FALSE(OpenHub(rootName));
  EXPECT_TRUE(OpenHub("\\\\?\\" + Upper(rootName)));
  EXPECT_TRUE(OpenUsbNode("\\\\.\\HCD1"));
  // A controller handle refuses hub requests. The error is about the function and not about the
  // 6-byte buffer, which would be too small for the record as well.
  EXPECT_FALSE(hcd->Ioctl(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, first, 6, first, 6, &got));
  EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
}

TEST_F(WinViewTest, DeviceTreeProperties) {
  DEVINST dev = 0;
  ASSERT_EQ(CM_Locate_DevNode(&dev, "usb\\vid_1234&pid_5678\\aa11bb22", 0), CR_SUCCESS);
  char guid[39] = {};
  uint32_t len = sizeof(guid);
  uint32_t type = 0;
  ASSERT_EQ(CM_Get_DevNode_Registry_Property(dev, CM_DRP_CLASSGUID, &type, guid, &len, 0),
            CR_SUCCESS);
  // 38 characters and the NUL, which exactly fill the buffer.
  EXPECT_EQ(len, 39u);
  EXPECT_EQ(type, reg::kRegSz);
  EXPECT_STREQ(guid, "{36fc9e60-c465-11cf-8056-444553540000}");
  // len is the buffer size on entry and the size needed on return, so it has to be set again
  // before each call that depends on it.
  len = 10;
  EXPECT_EQ(CM_Get_DevNode_Registry_Property(dev, CM_DRP_DEVICEDESC, &type, guid, &len, 0),
            CR_BUFFER_SMALL);
  // The size reported includes the NUL: 23 characters give 24.
  EXPECT_EQ(len, sizeof("USB Mass Storage Device"));
  len = sizeof(guid);
  // Two different answers: a known property that this device lacks, then below it a number that is
  // no property at all.
  EXPECT_EQ(CM_Get_DevNode_Registry_Property(dev, CM_DRP_FRIENDLYNAME, &type, guid, &len, 0),
            CR_NO_SUCH_VALUE);
  EXPECT_EQ(CM_Get_DevNode_Registry_Property(dev, 0x99, &type, guid, &len, 0), CR_INVALID_PROPERTY);
  char id[8];
  EXPECT_EQ(CM_Get_Device_ID(dev, id, sizeof(id), 0), CR_BUFFER_SMALL);
  // The buffer is filled to its end without a terminating NUL, which is why the string is built
  // with an explicit length.
  EXPECT_EQ(std::string(id, 8), "USB\\VID_");
  DEVINST none = 0;
  EXPECT_EQ(CM_Locate_DevNode(&none, "USB\\VID_FFFF&PID_FFFF\\X", 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Child(&none, 0, 0), CR_INVALID_DEVNODE);
  // The root of the tree has the controllers below it and no parent.
  DEVINST root = 0, hc = 0;
  ASSERT_EQ(CM_Locate_DevNode(&root, nullptr, 0), CR_SUCCESS);
  EXPECT_EQ(CM_Get_Parent(&none, root, 0), CR_NO_SUCH_DEVNODE);
  ASSERT_EQ(CM_Get_Child(&hc, root, 0), CR_SUCCESS);
  // The guid array serves here as a buffer that is too short; the error shows that the controller
  // has an id that does not fit in 39 bytes.
  ASSERT_EQ(CM_Get_Device_ID(hc, guid, sizeof(guid), 0), CR_BUFFER_SMALL);
  // The keyboard: a HID node below its USB node; the USB node has no other child.
  DEVINST kb = 0, fn = 0;
  ASSERT_EQ(CM_Locate_DevNode(&kb, "USB\\VID_046D&PID_C31C\\", 0), CR_NO_SUCH_DEVNODE);
  std::string kbKey = kCcs + "Enum\\USB\\Vid_046d&Pid_c31c";
  // A node is found by its complete id only, as the failed call above shows, so the instance is
  // first read from the registry.
  std::string kbInstance = keys_.SubKeys(kbKey).at(0);
  ASSERT_EQ(CM_Locate_DevNode(&kb, ("USB\\Vid_046d&Pid_c31c\\" + kbInstance).c_str(), 0),
            CR_SUCCESS);
  ASSERT_EQ(CM_Get_Child(&fn, kb, 0), CR_SUCCESS);
  char desc[64];
  len = sizeof(desc);
  // The type may be left out by passing null.
  ASSERT_EQ(CM_Get_DevNode_Registry_Property(fn, CM_DRP_DEVICEDESC, nullptr, desc, &len, 0),
            CR_SUCCESS);
  EXPECT_STREQ(desc, "HID Keyboard Device");
  EXPECT_EQ(CM_Get_Sibling(&none, fn, 0), CR_NO_SUCH_DEVNODE);
}

TEST_F(WinViewTest, SetupListsAgreeWithTheHubCalls) {
  // Every present device, looked up by driver key, gives the description.
  std::unique_ptr<UsbNodeHandle> hcd = OpenHostController("\\\\.\\HCD1");
  std::string key = QueryName(*hcd, IOCTL_GET_HCD_DRIVERKEY_NAME, 0);
  HDEVINFO all = SetupDiGetClassDevs(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_TRUE(all);
  std::string description;
  SP_DEVINFO_DATA data;
  uint32_t count = 0;
  // `continue` still runs the loop's increments, so count includes devices that have no driver
  // key.
  for (uint32_t i = 0; SetupDiEnumDeviceInfo(all, i, &data); ++i, ++count) {
    uint8_t buf[256] = {};
    uint32_t type = 0, need = 0;
    if (!SetupDiGetDeviceRegistryProperty(all, &data, SPDRP_DRIVER, &type, buf, sizeof(buf),
                                          &need)) {
      continue;
    }
    if (type == reg::kRegSz && key == reinterpret_cast<char*>(buf)) {
      ASSERT_TRUE(SetupDiGetDeviceRegistryProperty(all, &data, SPDRP_DEVICEDESC, &type, buf,
                                                   sizeof(buf), &need));
      description = reinterpret_cast<char*>(buf);
    }
  }
  // Set by the enumeration call that ended the loop, so the list ran to its end and did not stop
  // on another error.
  EXPECT_EQ(GetLastError(), kErrorNoMoreItems);
  EXPECT_EQ(description, "Standard Universal PCI to USB Host Controller");
  // Controllers, hubs and plugged-in devices make only eight nodes, so more than ten shows that
  // units, volumes or functions are listed as well.
  EXPECT_GT(count, 10u);
  ASSERT_TRUE(SetupDiEnumDeviceInfo(all, 0, &data));
  uint8_t one[1];
  uint32_t need = 0;
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryProperty(all, &data, SPDRP_DEVICEDESC, nullptr, one, 1, &need));
  EXPECT_EQ(GetLastError(), kErrorInsufficientBuffer);
  EXPECT_GT(need, 1u);
  // A missing property is reported as missing even when the buffer has no room, so callers that
  // ask for the size first can tell the two cases apart.
  EXPECT_FALSE(
      SetupDiGetDeviceRegistryProperty(all, &data, SPDRP_FRIENDLYNAME, nullptr, nullptr, 0, &need));
  EXPECT_EQ(GetLastError(), kErrorInvalidData);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(all));
  // Destroying the list also clears the caller's handle, and later calls with it fail instead of
  // reading the old list.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(all, 0, &data));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);

  // Device interfaces of USB devices: lower-case paths of the device's instance.
  const char* usbDevice = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  HDEVINFO itfs = SetupDiGetClassDevs(usbDevice, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  std::vector<std::string> paths;
  SP_DEVICE_INTERFACE_DATA itf;
  for (uint32_t i = 0; SetupDiEnumDeviceInterfaces(itfs, nullptr, usbDevice, i, &itf); ++i) {
    std::string path;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetail(itfs, &itf, &path, &data));
    paths.push_back(path);
  }
  ASSERT_EQ(paths.size(), 3u);  // the two drives and the keyboard; hubs have their own class
  // The path is all lower case, although the registry spells the same serial number AA11BB22.
  EXPECT_EQ(paths[0],
            "\\\\?\\usb#vid_1234&pid_5678#aa11bb22#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");

  // The host controller interfaces list both controllers; the enhanced one by its path.
  const char* hcGuid = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
  HDEVINFO hcs = SetupDiGetClassDevs(hcGuid, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(hcs, nullptr, hcGuid, 0, &itf));
  std::string path;
  // The device argument may be null when just the path is wanted.
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetail(hcs, &itf, &path, nullptr));
  EXPECT_TRUE(OpenHostController(path));
  EXPECT_TRUE(SetupDiEnumDeviceInterfaces(hcs, nullptr, hcGuid, 1, &itf));
  // Index 2 is past the end: the two controllers have indexes 0 and 1.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(hcs, nullptr, hcGuid, 2, &itf));
}

TEST_F(WinViewTest, DiskServiceListsUsbUnitsAfterOtherDisks) {
  std::string e = kCcs + "Services\\disk\\Enum";
  reg::Value count;
  ASSERT_TRUE(keys_.QueryValue(e, "Count", count));
  EXPECT_EQ(count.type, reg::kRegDword);
  ASSERT_EQ(count.data.size(), 4u);
  // One disk that is not on USB, two units of the dual drive and one of the plain drive. The first
  // byte is enough, because a DWORD is stored low byte first.
  EXPECT_EQ(count.data[0], 4);
  EXPECT_EQ(Sz(e, "0").rfind("IDE\\", 0), 0u);
  int usb = 0;
  // Counts the USBSTOR entries without fixing their order; only the place of the IDE disk at
  // number 0 is checked.
  for (int j = 1; j < 4; ++j) usb += Sz(e, Format("%d", j)).rfind("USBSTOR", 0) == 0 ? 1 : 0;
  EXPECT_EQ(usb, 3);
  // CurrentControlSet and ControlSet001 have to show the same content.
  EXPECT_EQ(Sz("SYSTEM\\ControlSet001\\Services\\disk\\Enum", "1"), Sz(e, "1"));
  // The fixed disk's letter is in MountedDevices, with its own value.
  reg::Value c;
  // Asked in lower case on purpose: value names are matched without regard to case.
  ASSERT_TRUE(keys_.QueryValue("SYSTEM\\MountedDevices", "\\dosdevices\\c:", c));
  EXPECT_EQ(c.data.size(), 12u);
  EXPECT_EQ(Sz(kCcs + "Control\\ProductOptions", "ProductType"), "WinNT");
}

TEST_F(WinViewTest, HandlesOutliveAnUnplug) {
  std::unique_ptr<UsbNodeHandle> root = OpenHub(
      "\\\\.\\" + QueryName(*OpenHostController("\\\\.\\HCD0"), IOCTL_USB_GET_ROOT_HUB_NAME, 0));
  std::unique_ptr<UsbNodeHandle> ext =
      OpenHub("\\\\.\\" + QueryName(*root, IOCTL_USB_GET_NODE_CONNECTION_NAME, 1));
  ASSERT_TRUE(ext);
  DEVINST dev = 0;
  ASSERT_EQ(CM_Locate_DevNode(&dev, "USB\\VID_1234&PID_5678\\AA11BB22", 0), CR_SUCCESS);

  // Pull the hub (and the drive behind it) off root port 1.
  topo::UsbWorld w = b_.World();
  // Port numbers start at 1 and the vector at 0. Clearing the port is enough: the hub and the
  // drive stay in the world's lists, but the walk from the controllers no longer reaches them, so
  // they get no nodes.
  topo::UsbPort& p = w.hubs[static_cast<size_t>(ehciRoot_)].ports[0];
  p.device = topo::kNone;
  p.connectionStatus = topo::kNoDeviceConnected;
  // The new pointer is what makes the next call build a new view.
  source_->Set(std::make_shared<const topo::UsbWorld>(w));

  EXPECT_EQ(Connection(*root, 1).at(31), 0);
  // The handle to the pulled hub still exists, but requests through it fail as for a device that
  // is gone.
  EXPECT_TRUE(Connection(*ext, 3).empty());
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
  char id[64];
  EXPECT_EQ(CM_Get_Device_ID(dev, id, sizeof(id), 0), CR_NO_SUCH_DEVNODE);
  EXPECT_FALSE(keys_.KeyExists(kCcs + "Enum\\USBSTOR\\Disk&Ven_Maker&Prod_Dual_Disk&Rev_1.00"));
  reg::Value v;
  EXPECT_FALSE(keys_.QueryValue("SYSTEM\\MountedDevices", "\\DosDevices\\E:", v));
  // G: is on root port 12 and must not be affected by what happens on port 1.
  EXPECT_TRUE(keys_.QueryValue("SYSTEM\\MountedDevices", "\\DosDevices\\G:", v));
  // Plugged back, the same names come back and the old handles work again.
  source_->Set(b_.Snapshot());
  EXPECT_EQ(Connection(*ext, 3).at(31), 1);
  EXPECT_EQ(CM_Get_Device_ID(dev, id, sizeof(id), 0), CR_SUCCESS);
}

TEST_F(WinViewTest, FailedEnumerationHasNoDeviceNode) {
  // The drive is still listed on the port; the changed status alone has to keep it out of the
  // device tree and the registry.
  b_.SetPortStatus(ehciRoot_, 12, topo::kDeviceFailedEnumeration);
  source_->Set(b_.Snapshot());
  std::unique_ptr<UsbNodeHandle> root = OpenHub(
      "\\\\.\\" + QueryName(*OpenHostController("\\\\.\\HCD0"), IOCTL_USB_GET_ROOT_HUB_NAME, 0));
  std::vector<uint8_t> info = Connection(*root, 12);
  // The record is returned without pipes, so callers can still read the failure status from it.
  ASSERT_EQ(info.size(), 35u);
  EXPECT_EQ(info[31], 2);
  EXPECT_EQ(info[12], 0);  // no descriptor
  EXPECT_EQ(QueryName(*root, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, 12), "");
  EXPECT_FALSE(keys_.KeyExists(kCcs + "Enum\\USBSTOR\\Disk&Ven_&Prod_Plain_Stick&Rev_2.1"));
}

TEST(WinViewMalformedTest, HubListedBelowItselfGetsOneNode) {
  topo::UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kEhci, 2);
  int hub = b.AddHub(root, 1, MakeDevice(topo::HubSpec(0x05E3, 0x0608)), 2);
  topo::UsbWorld w = b.World();
  // The hub's first port now names the hub's own device, a loop that a real bus cannot form.
  w.hubs[static_cast<size_t>(hub)].ports[0].device = w.hubs[static_cast<size_t>(hub)].device;
  // The view is built directly from the world, so this test needs neither a world source nor the
  // key provider.
  WinView view(std::make_shared<const topo::UsbWorld>(w));
  EXPECT_EQ(view.Nodes().size(), 4u);  // root, controller, root hub, hub
}

}  // namespace
}  // namespace plat::winview
