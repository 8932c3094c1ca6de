/*
 * Builds small USB worlds in memory and checks the names UsbNamer gives their controllers, hubs,
 * devices and storage units. Most tests share the Rig topology; the others build a world for a
 * single case such as a repeated serial number. The hash parts are matched by pattern or against a
 * parent's childPrefix, not by value, so the tests tie names to each other along the tree. The
 * namer keeps a reference to the world, so the builder that owns it has to stay alive as long as
 * the namer.
 */
#include "platform/topology/namer.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/topology/world_builder.h"

namespace plat::topo {
namespace {

// Two controllers: the enhanced one has an external hub on port 1, with a two-unit device on that
// hub's port 3, and a stick without serial on port 12; the other has a keyboard on port 1. The
// fields hold indexes from the builder and start as kNone (-1), which would become a huge size_t
// if cast before being set.
struct Rig {
  UsbWorldBuilder b;
  int ehciRoot = kNone, uhciRoot = kNone, hub = kNone;
  int twoLun = kNone, noSerial = kNone, keyboard = kNone;

  // Just the two-unit device takes the serial, so a test can vary it and expect the names of the
  // other devices to stay the same.
  explicit Rig(const std::string& serial = "AA11BB22") {
    ehciRoot = b.AddHostController(0, HostControllerKind::kEhci, 12);
    uhciRoot = b.AddHostController(1, HostControllerKind::kUhci, 2);
    hub = b.AddHub(ehciRoot, 1, MakeDevice(HubSpec(0x05E3, 0x0608)), 4);
    DeviceSpec s = MassStorageSpec(0x1234, 0x5678, "Maker", "Dual", serial);
    s.luns = {MakeLun(0, "Maker", "Dual Disk", "1.00", 'E'),
              MakeLun(1, "Maker", "Dual Disk", "1.00", 'F')};
    twoLun = b.AddDevice(hub, 3, MakeDevice(s));
    DeviceSpec n = MassStorageSpec(0x0ABC, 0x0DEF, "", "Plain", "");
    n.luns = {MakeLun(0, "", "Plain Stick", "2.1", 'G')};
    // A two-digit port shows that the suffix is decimal: 12 would read "c" in hexadecimal, the
    // base of the prefix before it.
    noSerial = b.AddDevice(ehciRoot, 12, MakeDevice(n));
    keyboard = b.AddDevice(uhciRoot, 1, MakeDevice(KeyboardSpec(0x046D, 0xC31C, "Keyboard")));
  }
};

// The part after the second separator, as the callers cut instance ids.
std::string AfterSecond(const std::string& id, char sep) {
  // For "USB\Vid_1234&Pid_5678\AA11BB22" this gives "AA11BB22"; later separators stay in the
  // result. With no first separator the second search is skipped, because npos + 1 wraps to 0 and
  // would start again at the front.
  size_t a = id.find(sep);
  size_t b = a == std::string::npos ? a : id.find(sep, a + 1);
  return b == std::string::npos ? std::string() : id.substr(b + 1);
}

// Keeps the low byte of each UTF-16LE pair, so it is exact just for characters up to 0xFF. An odd
// last byte is ignored.
std::string Narrow(const std::vector<uint8_t>& utf16) {
  std::string s;
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) s.push_back(static_cast<char>(utf16[i]));
  return s;
}

// Level, hash and counter in lower-case hexadecimal, as in "8&1a2b3c4d&0". With regex_match the
// whole string has to fit, so a port or unit suffix would fail.
const std::regex kPrefix("[0-9a-f]+&[0-9a-f]{1,8}&[0-9a-f]+");

TEST(NamerTest, RootHubNamesHaveTheHubInterfaceShape) {
  Rig r;
  UsbNamer n(r.b.World());
  const HubNames& root = n.Hub(static_cast<size_t>(r.ehciRoot));
  EXPECT_TRUE(
      std::regex_match(root.symbolicName, std::regex("USB#ROOT_HUB20#4&[0-9a-f]{1,8}&0#"
                                                     "\\{f18a0e88-c30c-11d0-8815-00a0c906bed8\\}")))
      << root.symbolicName;
  EXPECT_EQ(root.node.symbolicName, "\\??\\" + root.symbolicName);
  EXPECT_EQ(n.Hub(static_cast<size_t>(r.uhciRoot)).node.deviceKey, "ROOT_HUB");
  // The root hub's instance is the controller's ParentIdPrefix.
  EXPECT_EQ(root.node.instanceName, n.Controller(0).node.childPrefix);
  // A hub name turned back into its instance id: '#' to '\' up to the third '#'.
  std::string name = root.symbolicName;
  // In "USB#ROOT_HUB20#4&..." the first '#' is at 3 and the second at 14; the outer search finds
  // the one before the interface GUID, which the cut then drops.
  size_t third = name.find('#', name.find('#', name.find('#', 1) + 1) + 1);
  std::string id = name.substr(0, third);
  std::replace(id.begin(), id.end(), '#', '\\');
  EXPECT_EQ(id, root.node.instanceId);
  EXPECT_EQ(n.FindHub("\\\\.\\" + name), r.ehciRoot);
  EXPECT_EQ(n.FindHub(name), r.ehciRoot);
}

TEST(NamerTest, ControllerNames) {
  Rig r;
  UsbNamer n(r.b.World());
  const ControllerNames& c = n.Controller(0);
  EXPECT_EQ(c.node.instanceId,
            "PCI\\VEN_8086&DEV_24CD&SUBSYS_11118086&REV_01\\" + c.node.instanceName);
  // E8 is PCI device 0x1D shifted left by three with function 0 in the low bits, the defaults of
  // HostController.
  EXPECT_TRUE(std::regex_match(c.node.instanceName, std::regex("3&[0-9a-f]{1,8}&0&E8")))
      << c.node.instanceName;
  EXPECT_NE(c.node.description.find("Enhanced Host Controller"), std::string::npos);
  EXPECT_EQ(n.Controller(1).node.description.find("Enhanced"), std::string::npos);
  EXPECT_EQ(c.hcdName, "HCD0");
  EXPECT_EQ(c.interfacePath.rfind("\\\\?\\PCI#VEN_8086&DEV_24CD", 0), 0u);
  // The lower-case "hcd1" shows that the lookup ignores case. The result is a position in the
  // controllers vector, which here equals the HCD number.
  EXPECT_EQ(n.FindController("\\\\.\\hcd1"), 1);
  EXPECT_EQ(n.FindController(c.interfacePath), 0);
  EXPECT_EQ(n.FindController("\\\\.\\HCD7"), kNone);
}

TEST(NamerTest, SerialDeviceAndItsUnits) {
  Rig r;
  UsbNamer n(r.b.World());
  const DeviceNames& d = n.Device(static_cast<size_t>(r.twoLun));
  EXPECT_EQ(d.usb.instanceId, "USB\\Vid_1234&Pid_5678\\AA11BB22");
  EXPECT_TRUE(d.usesSerial);
  EXPECT_EQ(AfterSecond(d.usb.instanceId, '\\'), "AA11BB22");  // what the tree walk compares
  ASSERT_EQ(d.luns.size(), 2u);
  EXPECT_EQ(d.luns[0].storage.deviceKey, "Disk&Ven_Maker&Prod_Dual_Disk&Rev_1.00");
  EXPECT_EQ(d.luns[0].storage.instanceName, "AA11BB22&0");
  EXPECT_EQ(d.luns[1].storage.instanceName, "AA11BB22&1");
  EXPECT_FALSE(d.usb.childPrefixUsed);  // its units are named by the serial number
  for (const LunNames& l : d.luns) {
    EXPECT_TRUE(std::regex_match(l.storage.childPrefix, kPrefix)) << l.storage.childPrefix;
    // The level grows by one per node: 4 root hub, 5 external hub, 6 device, 7 unit, so what hangs
    // below the unit starts with 8. A device named by its serial still counts as a level.
    EXPECT_EQ(l.storage.childPrefix[0], '8');  // below a device on an external hub
    EXPECT_EQ(l.volume.instanceId, "STORAGE\\RemovableMedia\\" + l.storage.childPrefix + "&RM");
  }
  // Volume ids are built from these prefixes, so equal ones would give both units of the device
  // the same volume id.
  EXPECT_NE(d.luns[0].storage.childPrefix, d.luns[1].storage.childPrefix);
  // A USBSTOR instance with a serial gives its USB instance less "&<lun>".
  std::string inst = d.luns[1].storage.instanceName;
  // An '&' as second character marks a generated prefix such as "7&..."; here it is 'A', so the
  // name starts with a serial and the unit suffix can be cut off.
  ASSERT_NE(inst[1], '&');
  // Cutting two characters fits a one-digit unit number: "AA11BB22&1" becomes "AA11BB22".
  EXPECT_EQ(inst.substr(0, inst.size() - 2), d.usb.instanceName);
}

TEST(NamerTest, DeviceWithoutSerialOnPortTwelve) {
  Rig r;
  UsbNamer n(r.b.World());
  const DeviceNames& d = n.Device(static_cast<size_t>(r.noSerial));
  const HubNames& root = n.Hub(static_cast<size_t>(r.ehciRoot));
  EXPECT_FALSE(d.usesSerial);
  EXPECT_EQ(d.usb.instanceName, root.node.childPrefix + "&12");
  EXPECT_TRUE(root.node.childPrefixUsed);
  EXPECT_TRUE(std::regex_match(d.usb.instanceName, std::regex("5&[0-9a-f]{1,8}&0&12")));
  // The port is what follows the last '&'.
  EXPECT_EQ(std::stoi(d.usb.instanceName.substr(d.usb.instanceName.rfind('&') + 1)), 12);
  EXPECT_EQ(d.usb.deviceKey, "Vid_0abc&Pid_0def");
  // Its unit is "<ParentIdPrefix>&<lun>"; the USB node then carries ParentIdPrefix.
  const LunNames& l = d.luns[0];
  // Without a serial the unit borrows the device's childPrefix, and that use is what sets
  // childPrefixUsed on the USB node.
  EXPECT_EQ(l.storage.instanceName, d.usb.childPrefix + "&0");
  EXPECT_TRUE(d.usb.childPrefixUsed);
  EXPECT_EQ(l.storage.instanceName[1], '&');
  EXPECT_EQ(l.storage.deviceKey, "Disk&Ven_&Prod_Plain_Stick&Rev_2.1");
  EXPECT_EQ(l.storage.instanceName.rfind(d.usb.childPrefix, 0), 0u);
}

TEST(NamerTest, MountedDeviceValueGivesTheUnitsPrefixBack) {
  Rig r;
  UsbNamer n(r.b.World());
  const LunNames& l = n.Device(static_cast<size_t>(r.twoLun)).luns[1];
  std::string text = Narrow(l.mountedValue);
  EXPECT_EQ(text, "\\??\\STORAGE#RemovableMedia#" + l.storage.childPrefix +
                      "&RM#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  // Each character takes two bytes, so a terminator would make the value two bytes longer.
  EXPECT_EQ(l.mountedValue.size(), text.size() * 2);  // no terminator
  // The id after the second '#' up to the next one, less "&RM", is the ParentIdPrefix.
  std::string id = AfterSecond(text, '#');
  id = id.substr(0, id.find('#'));
  EXPECT_EQ(id.substr(0, id.size() - 3), l.storage.childPrefix);
}

// One device with four units, each leading to another mounted value: peripheral type 5 gives the
// CD-ROM form, a fixed disk the signature form, an explicit mountedForm overrides the automatic
// choice, and a unit without a letter gets no value.
TEST(NamerTest, MountedFormsOfOtherUnits) {
  UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kEhci, 4);
  DeviceSpec s = MassStorageSpec(0x1234, 0x0001, "M", "P", "SER1");
  StorageLun cd = MakeLun(0, "Vend", "Optical", "1.0", 'H');
  cd.peripheralType = 5;
  StorageLun fixed = MakeLun(1, "Vend", "Fixed", "1.0", 'I', false);
  StorageLun plain = MakeLun(2, "Vend", "Plain", "1.0", 'J');
  plain.mountedForm = MountedForm::kUsbstorDisk;
  StorageLun none = MakeLun(3, "Vend", "NoLetter", "1.0", 0);
  s.luns = {cd, fixed, plain, none};
  b.AddDevice(root, 1, MakeDevice(s));
  UsbNamer n(b.World());
  const DeviceNames& d = n.Device(0);
  EXPECT_EQ(Narrow(d.luns[0].mountedValue),
            "\\??\\USBSTOR#CdRom&Ven_Vend&Prod_Optical&Rev_1.0#SER1&0#"
            "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_FALSE(d.luns[0].hasVolume);
  EXPECT_EQ(d.luns[1].mountedValue.size(), 12u);  // signature and offset
  EXPECT_FALSE(d.luns[1].hasVolume);
  EXPECT_EQ(Narrow(d.luns[2].mountedValue),
            "_??_USBSTOR#Disk&Ven_Vend&Prod_Plain&Rev_1.0#SER1&2#"
            "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}");
  EXPECT_TRUE(d.luns[3].mountedValue.empty());
}

TEST(NamerTest, InquiryTextsInIds) {
  // Just trailing blanks and NULs are cut; a leading blank turns into '_'. The literal after \x01
  // is split because a following C would be read as part of the hex escape, and the explicit
  // length 5 keeps the two NULs that a plain literal would lose.
  struct Case {
    std::string field, id;
  } cases[] = {
      {"SanDisk ", "SanDisk"},
      {"Cruzer Micro    ", "Cruzer_Micro"},
      {"        ", ""},
      {" Lead", "_Lead"},
      {"A,B\x01"
       "C",
       "A_B_C"},
      {std::string("Hi\xA9", 3), "Hi_"},
      {std::string("Nul\0\0", 5), "Nul"},
  };
  for (const Case& c : cases) EXPECT_EQ(UsbNamer::InquiryIdText(c.field), c.id) << c.field;
  StorageLun cd = MakeLun(0, "V", "P", "R", 0);
  cd.peripheralType = 5;
  EXPECT_EQ(UsbNamer::UsbstorDeviceKey(cd), "CdRom&Ven_V&Prod_P&Rev_R");
  // Longer texts are cut to the INQUIRY widths.
  StorageLun wide = MakeLun(0, "VENDORNAMEX", "PRODUCTNAME12345678", "REV12", 0);
  // The widths are 8, 16 and 4: "VENDORNAMEX" loses 3 characters, the product text 3 and "REV12"
  // one.
  EXPECT_EQ(UsbNamer::UsbstorDeviceKey(wide), "Disk&Ven_VENDORNA&Prod_PRODUCTNAME12345&Rev_REV1");
}

TEST(NamerTest, SerialsWindowsWouldNotUseGivePortNames) {
  EXPECT_EQ(UsbNamer::SerialInstanceName("AB CD"), "AB_CD");
  EXPECT_EQ(UsbNamer::SerialInstanceName("AB,CD"), "");
  EXPECT_EQ(UsbNamer::SerialInstanceName(std::string("AB\x05", 3)), "");
  EXPECT_EQ(UsbNamer::SerialInstanceName(""), "");
  // The comma rules out the whole serial, so the device is named by its hub's prefix and port 3.
  Rig r("12,34");
  UsbNamer n(r.b.World());
  const DeviceNames& d = n.Device(static_cast<size_t>(r.twoLun));
  EXPECT_FALSE(d.usesSerial);
  EXPECT_EQ(d.usb.instanceName, n.Hub(static_cast<size_t>(r.hub)).node.childPrefix + "&3");
}

// The clash is on the whole instance id, ignoring case: "same" collides with "SAME" under the same
// vendor and product, and the device on the lower port keeps the serial.
TEST(NamerTest, SecondDeviceWithTheSameSerialIsNamedByItsPort) {
  UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kEhci, 4);
  b.AddDevice(root, 1, MakeDevice(MassStorageSpec(1, 2, "M", "P", "SAME")));
  b.AddDevice(root, 2, MakeDevice(MassStorageSpec(1, 2, "M", "P", "same")));
  b.AddDevice(root, 3, MakeDevice(MassStorageSpec(1, 3, "M", "P", "SAME")));
  UsbNamer n(b.World());
  EXPECT_EQ(n.Device(0).usb.instanceName, "SAME");
  EXPECT_EQ(n.Device(1).usb.instanceName, n.Hub(0).node.childPrefix + "&2");
  EXPECT_EQ(n.Device(2).usb.instanceName, "SAME");  // other ids: no clash
}

// Two worlds built separately from the same steps must give equal names, so no name may depend on
// addresses or on state kept between namers.
TEST(NamerTest, NamesAreStableAndFollowTheTopology) {
  Rig a, b;
  UsbNamer na(a.b.World()), nb(b.b.World());
  for (size_t d = 0; d < a.b.World().devices.size(); ++d) {
    EXPECT_EQ(na.Device(d).usb.instanceId, nb.Device(d).usb.instanceId);
    EXPECT_EQ(na.Device(d).usb.childPrefix, nb.Device(d).usb.childPrefix);
    EXPECT_EQ(na.Device(d).usb.driverKey, nb.Device(d).usb.driverKey);
  }
  Rig other("ZZ99");
  UsbNamer no(other.b.World());
  // The unit's prefix hash comes from an instance id that contains the serial, so another serial
  // gives another prefix.
  EXPECT_NE(no.Device(static_cast<size_t>(other.twoLun)).luns[0].storage.childPrefix,
            na.Device(static_cast<size_t>(a.twoLun)).luns[0].storage.childPrefix);
  // Unchanged devices keep their names.
  EXPECT_EQ(no.Device(static_cast<size_t>(other.noSerial)).usb.instanceId,
            na.Device(static_cast<size_t>(a.noSerial)).usb.instanceId);
}

TEST(NamerTest, DriverKeysCountPerClass) {
  Rig r;
  UsbNamer n(r.b.World());
  EXPECT_EQ(n.Controller(0).node.driverKey, "{36fc9e60-c465-11cf-8056-444553540000}\\0000");
  // The root hub shares the USB class counter with its controller and is numbered before the
  // second controller, which would otherwise hold 0001.
  EXPECT_EQ(n.Hub(static_cast<size_t>(r.ehciRoot)).node.driverKey,
            "{36fc9e60-c465-11cf-8056-444553540000}\\0001");
  const DeviceNames& d = n.Device(static_cast<size_t>(r.twoLun));
  // Disks count from 0000 in their own class. The hub on port 1 is walked before port 12, so this
  // device's two units come before the other stick's.
  EXPECT_EQ(d.luns[0].storage.driverKey, "{4d36e967-e325-11ce-bfc1-08002be10318}\\0000");
  EXPECT_EQ(d.luns[1].storage.driverKey, "{4d36e967-e325-11ce-bfc1-08002be10318}\\0001");
  const DeviceNames& k = n.Device(static_cast<size_t>(r.keyboard));
  EXPECT_EQ(k.usb.classGuid, "{745a17a0-74d3-11d0-b6fe-00a0c91efb8b}");
  ASSERT_EQ(k.functions.size(), 1u);
  // A HID function's suffix has four digits, unlike the single digit of a storage unit.
  EXPECT_EQ(k.functions[0].instanceId, "HID\\Vid_046d&Pid_c31c\\" + k.usb.childPrefix + "&0000");
  EXPECT_EQ(k.functions[0].description, "HID Keyboard Device");
}

}  // namespace
}  // namespace plat::topo

namespace plat::topo {
namespace {

TEST(NamerTest, HubListedBelowItselfIsNamedOnce) {
  UsbWorldBuilder b;
  int root = b.AddHostController(0, HostControllerKind::kEhci, 2);
  int hub = b.AddHub(root, 1, MakeDevice(HubSpec(0x05E3, 0x0608)), 2);
  UsbWorld& w = b.World();
  // Puts the hub's own device on its first port, which makes a cycle in the tree.
  w.hubs[static_cast<size_t>(hub)].ports[0].device = w.hubs[static_cast<size_t>(hub)].device;
  UsbNamer n(w);  // must not recurse without end
  // The device keeps the name from the root port where it was first met, not one from its own
  // port.
  EXPECT_EQ(n.Device(0).usb.instanceName, n.Hub(static_cast<size_t>(root)).node.childPrefix + "&1");
}

}  // namespace
}  // namespace plat::topo
