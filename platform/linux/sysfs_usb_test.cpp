/*
 * Follows a made-up sysfs tree through each stage that uses it: the name splitter, the scan, the
 * world model behind LinuxBackend, and the registry, device tree and hub calls that present this
 * model the Windows way. SysfsFixture supplies the tree, and tests change it by adding devices or
 * rewriting files before the backend reads it again. FakeProbe stands in for real device access
 * and counts its calls, so that caching can be checked. The last test needs no tree and drives
 * ReadDeviceStrings with scripted answers.
 */
#include "platform/linux/sysfs_usb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/base/format.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/sysfs_fixture_for_test.h"
#include "platform/linux/sysfs_world.h"
#include "platform/linux/usb_probe.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/config_manager.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/hub_io.h"

namespace plat::lnx {
namespace {

using test::SysfsFixture;
using topo::HostControllerKind;
using topo::UsbWorld;

// A probe that answers for the drive on 1-1.3 (two languages) and the hub on
// 1-1 (its hub descriptor), and cannot open anything else.
class FakeProbe : public UsbDeviceProbe {
 public:
  // The backend takes ownership of the probe, so the count lives in the test. It must be declared
  // before the backend to outlive it.
  explicit FakeProbe(int* calls) : calls_(calls) {}
  bool Probe(int bus, int address, const std::vector<uint8_t>& indexes, bool hub,
             ProbedDevice& out) override {
    // Counted before the answer is chosen, so failed probes count as well.
    ++*calls_;
    if (bus == 1 && address == 3) {
      out.languageIds = {0x0409, 0x0407};
      // Two strings for each index, with the index in the text: index 3 gives "en3" and "de3". A
      // test can tell from the text which request was answered.
      for (uint8_t i : indexes) {
        out.strings.push_back({i, 0x0409, topo::MakeStringDescriptor(Format("en%u", i))});
        out.strings.push_back({i, 0x0407, topo::MakeStringDescriptor(Format("de%u", i))});
      }
      return true;
    }
    if (bus == 1 && address == 2 && hub) {
      // The characteristics 0x00A9 differ from the 0x0009 that the model composes for a
      // self-powered hub, so a test can see which of the two descriptors was used.
      out.hubDescriptor = topo::MakeHubDescriptor(4, 0x00A9, 40, 90);
      return true;
    }
    return false;
  }

 private:
  int* calls_;
};

// Ports count from 1 while the vector counts from 0. Null stands for a port outside the hub as
// well as an empty one. The result points into `w`, so the snapshot has to be held while it is
// used.
const topo::UsbDevice* DeviceOnPort(const UsbWorld& w, int hub, uint8_t port) {
  const topo::UsbHub& h = w.hubs.at(static_cast<size_t>(hub));
  if (port < 1 || port > h.ports.size()) return nullptr;
  int d = h.ports[port - 1].device;
  return d < 0 ? nullptr : &w.devices[static_cast<size_t>(d)];
}

// The refused names each break one rule: "1-0" and "1-1.300" leave the range 1 to 255, "1-1..2"
// has an empty level, and "1-a.2" ends in a good port but has a bad level before it.
TEST(SysfsUsbNameTest, SplitsNamesIntoHubAndPort) {
  struct Case {
    const char* name;
    bool ok;
    const char* parent;
    int port;
  } cases[] = {
      {"1-1.2", true, "1-1", 2}, {"1-3", true, "usb1", 3},  {"2-1.4.12", true, "2-1.4", 12},
      {"usb1", false, "", 0},    {"1-1:1.0", false, "", 0}, {"1-", false, "", 0},
      {"1-0", false, "", 0},     {"1-1.300", false, "", 0}, {"x-1", false, "", 0},
      {"1-1..2", false, "", 0},  {"1-a.2", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string parent;
    uint8_t port = 0;
    ASSERT_EQ(SplitUsbDeviceName(c.name, parent, port), c.ok) << c.name;
    // A refused name leaves the outputs unwritten, so there is nothing to compare.
    if (!c.ok) continue;
    EXPECT_EQ(parent, c.parent) << c.name;
    EXPECT_EQ(port, c.port) << c.name;
  }
}

TEST_F(SysfsFixture, ScanReadsDevicesAndTheirControllers) {
  SysfsUsbScan scan = ScanUsbDevices(sys.string());
  std::vector<std::string> names;
  for (const SysfsUsbDevice& d : scan.devices) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"1-1", "1-1.3", "1-1.4", "1-2", "2-1", "2-2", "4-1",
                                             "usb1", "usb2", "usb3", "usb4"}));
  // The positions 7 and 1 used here come from the sorted list above. Digits sort before letters,
  // so the root hubs stand last.
  const SysfsUsbDevice& usb1 = scan.devices[7];
  EXPECT_TRUE(usb1.IsRootHub());
  ASSERT_TRUE(usb1.pci.present);
  EXPECT_EQ(usb1.pci.address, "0000:00:1d.7");
  EXPECT_EQ(usb1.pci.device, 0x1D);
  EXPECT_EQ(usb1.pci.function, 7);
  EXPECT_EQ(usb1.pci.deviceId, 0x24CD);
  EXPECT_EQ(usb1.pci.subsystemVendorId, 0x1028);
  EXPECT_EQ(usb1.pci.classCode, 0x0C0320u);
  EXPECT_EQ(usb1.maxchild, 6);
  const SysfsUsbDevice& drive = scan.devices[1];
  EXPECT_EQ(drive.parent, "1-1");
  EXPECT_EQ(drive.port, 3);
  EXPECT_EQ(drive.busnum, 1);
  EXPECT_EQ(drive.devnum, 3);
  EXPECT_EQ(drive.speedMbps, 480);
  EXPECT_EQ(drive.serial, "AA11BB22");
  // The file holds the 18 bytes of the device descriptor with the configuration right behind it.
  EXPECT_EQ(drive.descriptors.size(), 18 + configs["1-1.3"].size());
  EXPECT_EQ(scan, ScanUsbDevices(sys.string()));  // the same tree reads the same
  // A tree that does not exist is an empty scan, not an error.
  EXPECT_TRUE(ScanUsbDevices((root / "nothing").string()).devices.empty());
}

TEST_F(SysfsFixture, ModelHasControllersHubsDevicesAndUnits) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  std::shared_ptr<const UsbWorld> w = backend.Topology();
  ASSERT_TRUE(w);
  // Four root hubs give three controllers, because usb3 and usb4 share one PCI function and are
  // joined.
  ASSERT_EQ(w->controllers.size(), 3u);

  // HCD0: the enhanced controller, ids and location from its PCI function.
  const topo::HostController& ehci = w->controllers[0];
  EXPECT_EQ(ehci.index, 0);
  EXPECT_EQ(ehci.kind, HostControllerKind::kEhci);
  EXPECT_EQ(ehci.pciVendorId, 0x8086);
  EXPECT_EQ(ehci.pciDeviceId, 0x24CD);
  // The subsystem device fills the high half and the vendor the low half: 0x0156 and 0x1028 make
  // 0x01561028.
  EXPECT_EQ(ehci.pciSubsystemId, 0x01561028u);
  EXPECT_EQ(ehci.pciRevision, 0x02);
  EXPECT_EQ(ehci.pciDevice, 0x1D);
  EXPECT_EQ(ehci.pciFunction, 7);
  const topo::UsbHub& root1 = w->hubs.at(static_cast<size_t>(ehci.rootHub));
  EXPECT_TRUE(root1.IsRoot());
  EXPECT_EQ(root1.NumberOfPorts(), 6);
  // No probe is installed here, so the descriptor is composed from the port count alone.
  EXPECT_EQ(root1.hubDescriptor, topo::MakeHubDescriptor(6));
  // HCD1 is a full-speed controller; HCD2 the two root hubs of one function.
  EXPECT_EQ(w->controllers[1].kind, HostControllerKind::kUhci);
  EXPECT_EQ(w->hubs.at(static_cast<size_t>(w->controllers[1].rootHub)).NumberOfPorts(), 2);
  EXPECT_EQ(w->controllers[2].kind, HostControllerKind::kEhci);
  // Ports of joined root hubs are numbered on: usb3 has ports 1 and 2, so usb4 starts at offset 2
  // and its own port 1 becomes port 3 of 4.
  int root3 = w->controllers[2].rootHub;
  EXPECT_EQ(w->hubs.at(static_cast<size_t>(root3)).NumberOfPorts(), 4);
  const topo::UsbDevice* fast = DeviceOnPort(*w, root3, 3);  // usb4's port 1
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->VendorId(), 0x0951);
  EXPECT_EQ(fast->speed, topo::UsbSpeed::kHigh);

  // The external hub on root port 1, with its four ports.
  const topo::UsbDevice* hubDevice = DeviceOnPort(*w, ehci.rootHub, 1);
  ASSERT_TRUE(hubDevice);
  ASSERT_TRUE(hubDevice->isHub);
  const topo::UsbHub& hub = w->hubs.at(static_cast<size_t>(hubDevice->hub));
  EXPECT_EQ(hub.parentHub, ehci.rootHub);
  EXPECT_EQ(hub.parentPort, 1);
  EXPECT_EQ(hub.NumberOfPorts(), 4);
  // Follows from the self-powered bit in the hub's configuration descriptor, which also selects
  // the characteristics 0x0009 on the next line.
  EXPECT_FALSE(hub.busPowered);
  EXPECT_EQ(hub.hubDescriptor, topo::MakeHubDescriptor(4, 0x0009));
  // Index 2 is port 3, where the drive sits; index 0 is port 1, which is empty.
  EXPECT_EQ(hub.ports[2].connectionStatus, topo::kDeviceConnected);
  EXPECT_EQ(hub.ports[0].connectionStatus, topo::kNoDeviceConnected);

  // The two-LUN drive: raw descriptors, address, strings, pipes and units.
  const topo::UsbDevice* drive = DeviceOnPort(*w, hubDevice->hub, 3);
  ASSERT_TRUE(drive);
  // The model keeps a fixed array and the fixture a vector, so the bytes are copied to compare
  // them.
  EXPECT_EQ(std::vector<uint8_t>(drive->deviceDescriptor.begin(), drive->deviceDescriptor.end()),
            deviceDescriptors["1-1.3"]);
  EXPECT_EQ(drive->configDescriptor, configs["1-1.3"]);
  EXPECT_EQ(drive->address, 3);
  EXPECT_EQ(drive->currentConfiguration, 1);
  EXPECT_EQ(drive->deviceClass, 0x08);
  // Pipes are filled in because the device is configured; with configuration value 0 the list
  // would stay empty.
  EXPECT_EQ(drive->pipes.size(), 2u);
  // Without a probe the kernel's texts are filed under the default language 0x0409.
  EXPECT_EQ(drive->languageIds, (std::vector<uint16_t>{0x0409}));
  EXPECT_EQ(drive->StringText(drive->SerialIndex()), "AA11BB22");
  EXPECT_EQ(drive->StringText(drive->ProductIndex()), "Dual");
  EXPECT_EQ(drive->serialNumber, "AA11BB22");
  // Units come in order of their LUN, so index 0 is LUN 0 whatever the order of the disk list.
  ASSERT_EQ(drive->luns.size(), 2u);
  EXPECT_EQ(drive->luns[0].driveLetter, 'E');
  EXPECT_EQ(drive->luns[1].driveLetter, 'F');
  EXPECT_EQ(drive->luns[1].lun, 1);
  // Vendor and product are padded with spaces to 8 and 16 characters.
  EXPECT_EQ(drive->luns[0].vendor, "Two     ");
  EXPECT_EQ(drive->luns[0].product, "Lun Zero        ");
  EXPECT_TRUE(drive->luns[0].volumePresent);
  const topo::UsbDevice* reader = DeviceOnPort(*w, hubDevice->hub, 4);
  ASSERT_TRUE(reader && reader->luns.size() == 1);
  // The letter belongs to the unit and stays even while no medium is in it.
  EXPECT_EQ(reader->luns[0].driveLetter, 'G');
  EXPECT_FALSE(reader->luns[0].volumePresent);  // no card
  const topo::UsbDevice* flash = DeviceOnPort(*w, ehci.rootHub, 2);
  ASSERT_TRUE(flash && flash->luns.size() == 1);
  EXPECT_EQ(flash->luns[0].driveLetter, 'H');

  // The keyboard and the device whose descriptors could not be read.
  const topo::UsbDevice* keyboard = DeviceOnPort(*w, w->controllers[1].rootHub, 1);
  ASSERT_TRUE(keyboard);
  EXPECT_EQ(keyboard->speed, topo::UsbSpeed::kLow);
  EXPECT_EQ(keyboard->deviceClass, 0x03);
  EXPECT_EQ(keyboard->serialNumber, "");
  EXPECT_EQ(keyboard->SerialIndex(), 0);
  EXPECT_TRUE(keyboard->luns.empty());
  const topo::UsbDevice* odd = DeviceOnPort(*w, w->controllers[1].rootHub, 2);
  ASSERT_TRUE(odd);
  // These ids come from the separate sysfs attributes. The length byte of 18 shows that a whole
  // device descriptor was composed around them.
  EXPECT_EQ(odd->VendorId(), 0xABCD);
  EXPECT_EQ(odd->ProductId(), 0x0001);
  EXPECT_EQ(odd->deviceDescriptor[0], 18);
}

// Snapshots are compared as pointers, not by content, because views cached per snapshot stay good
// only while the pointer is the same.
TEST_F(SysfsFixture, SnapshotStaysUntilSomethingChanges) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  std::shared_ptr<const UsbWorld> first = backend.Topology();
  EXPECT_EQ(backend.Topology(), first);
  EXPECT_EQ(topo::CurrentUsbWorld(), first);  // installed as the world source
  // A rescan that finds equal data must hand out the old pointer, not an equal copy.
  backend.Rescan();                           // nothing changed
  EXPECT_EQ(backend.Topology(), first);

  // A keyboard arrives on the external hub's port 2.
  AddUsb("1-1.2", usbDirs["1-1"], 6, {0x046d, 0xc31d, 0, "1.5", 0, "", "Keys", "", {}});
  EXPECT_EQ(backend.Topology(), first);  // not read again before a notice
  backend.Rescan();
  std::shared_ptr<const UsbWorld> second = backend.Topology();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->devices.size(), first->devices.size() + 1);
  // Devices that stayed keep their stable ids.
  for (const topo::UsbDevice& d : first->devices) {
    // Devices are looked up by id, since positions move: 1-1.2 is placed before 1-1.3 in the walk,
    // which pushes the later devices one place back.
    int now = second->FindDevice(d.stableId);
    ASSERT_NE(now, topo::kNone);
    EXPECT_EQ(second->devices[static_cast<size_t>(now)].deviceDescriptor, d.deviceDescriptor);
  }
  // A pinned letter changes only the units.
  test::Put(root / "pins.ini", "1-2 = K\n");
  // Another backend over the same tree, now with a pins file: the drive on 1-2, which had H
  // without a pin, gets K.
  LinuxBackend pinned(sys.string(), dev.string(), (root / "pins.ini").string());
  std::shared_ptr<const UsbWorld> p = pinned.Topology();
  const topo::UsbDevice* flash = DeviceOnPort(*p, p->controllers[0].rootHub, 2);
  ASSERT_TRUE(flash && flash->luns.size() == 1);
  EXPECT_EQ(flash->luns[0].driveLetter, 'K');
}

// The probe answers for two devices and fails for the others, so one world shows both probed data
// and the fallback to sysfs.
TEST_F(SysfsFixture, ProbedStringsAndHubDescriptorsJoinTheModel) {
  int calls = 0;
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string(), kProcMounts,
                       std::make_unique<FakeProbe>(&calls));
  std::shared_ptr<const UsbWorld> w = backend.Topology();
  int root1 = w->controllers[0].rootHub;
  const topo::UsbDevice* hubDevice = DeviceOnPort(*w, root1, 1);
  ASSERT_TRUE(hubDevice && hubDevice->isHub);
  // The probed descriptor is taken because its port count, 4, agrees with the hub's ports in
  // sysfs.
  EXPECT_EQ(w->hubs[static_cast<size_t>(hubDevice->hub)].hubDescriptor,
            topo::MakeHubDescriptor(4, 0x00A9, 40, 90));
  const topo::UsbDevice* drive = DeviceOnPort(*w, hubDevice->hub, 3);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->languageIds, (std::vector<uint16_t>{0x0409, 0x0407}));
  const topo::StringDescriptor* de = drive->FindString(drive->SerialIndex(), 0x0407);
  ASSERT_TRUE(de);
  EXPECT_EQ(topo::StringDescriptorText(de->bytes), "de3");
  // Three indexes (manufacturer, product, serial) in two languages make six strings.
  EXPECT_EQ(drive->strings.size(), 6u);
  // The kernel's serial number stays the one the device is known by.
  EXPECT_EQ(drive->serialNumber, "AA11BB22");
  // Devices that cannot be opened keep what sysfs shows.
  const topo::UsbDevice* flash = DeviceOnPort(*w, root1, 2);
  ASSERT_TRUE(flash);
  EXPECT_EQ(flash->StringText(flash->SerialIndex()), "SER1-2");
  // Each device is asked once, not again on the next read.
  int asked = calls;
  // This rescan comes before any change.
  backend.Rescan();
  AddUsb("1-1.1", usbDirs["1-1"], 7, {0x1111, 0x2222, 0, "480", 0, "", "New", "", {}});
  backend.Rescan();
  ASSERT_NE(backend.Topology(), w);
  // Just the new device adds a call. The devices whose probe failed during the first read are
  // remembered too and not tried again.
  EXPECT_EQ(calls, asked + 1);
}

// A device whose configuration and interface name strings of their own: the
// hub calls hand out every string its descriptors refer to, as Windows does.
TEST_F(SysfsFixture, ConfigurationAndInterfaceStringsAreProbedToo) {
  // The configuration names string 4 and the interface string 5, besides the three strings of the
  // device descriptor.
  std::vector<uint8_t> config = topo::ConfigDescriptorBuilder(1, 0x80, 100, 4)
                                    .Interface(0, 0, 0x08, 0x06, 0x50, 5)
                                    .Endpoint(0x81, 0x02, 512, 0)
                                    .Endpoint(0x02, 0x02, 512, 0)
                                    .Build();
  std::vector<uint8_t> all = deviceDescriptors["1-1.3"];
  all.insert(all.end(), config.begin(), config.end());
  // Written before the backend exists, so that its first read already sees the new descriptors.
  test::PutBytes(usbDirs["1-1.3"] / "descriptors", all);
  int calls = 0;
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string(), kProcMounts,
                       std::make_unique<FakeProbe>(&calls));
  std::shared_ptr<const UsbWorld> w = backend.Topology();
  const topo::UsbDevice* hubDevice = DeviceOnPort(*w, w->controllers[0].rootHub, 1);
  ASSERT_TRUE(hubDevice && hubDevice->isHub);
  const topo::UsbDevice* drive = DeviceOnPort(*w, hubDevice->hub, 3);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->StringText(4), "en4");
  EXPECT_EQ(drive->StringText(5), "en5");
  const topo::StringDescriptor* de = drive->FindString(5, 0x0407);
  ASSERT_TRUE(de);
  EXPECT_EQ(topo::StringDescriptorText(de->bytes), "de5");
  // Five indexes in two languages make ten strings.
  EXPECT_EQ(drive->strings.size(), 10u);
}

class SysfsViewTest : public SysfsFixture {
 protected:
  // Keeps the low byte of each UTF-16 unit, which is enough for the plain ASCII names compared
  // here. An odd byte at the end is dropped.
  static std::string Narrow(const std::vector<uint8_t>& utf16) {
    std::string s;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) s.push_back(static_cast<char>(utf16[i]));
    return s;
  }
  std::string Sz(const std::string& path, const std::string& name) {
    reg::Value v;
    if (!keys_.QueryValue(path, name, v) || v.type != reg::kRegSz) return "<none>";
    std::string s(v.data.begin(), v.data.end());
    return s.substr(0, s.find('\0'));
  }
  std::string RootHubName(const char* hcd) {
    std::unique_ptr<winview::UsbNodeHandle> h = winview::OpenHostController(hcd);
    if (!h) return "";
    std::vector<uint8_t> b(512, 0);
    uint32_t got = 0;
    if (!h->Ioctl(winview::IOCTL_USB_GET_ROOT_HUB_NAME, b.data(), 512, b.data(), 512, &got)) {
      return "";
    }
    std::string s;
    // The name starts after a 4-byte length field and ends at a zero unit or where the reply ends.
    // A unit counts as zero only if both its bytes are.
    for (uint32_t i = 4; i + 1 < got && (b[i] | b[i + 1]); i += 2)
      s.push_back(static_cast<char>(b[i]));
    return s;
  }

  // The provider is handed no backend, so a test creates its LinuxBackend, which installs the
  // world source, before asking for a key.
  winview::UsbDeviceKeyProvider keys_;
};

// The letter of a drive leads through the device keys, the device tree and
// the hub calls to the device on its port, as the station walks it.
TEST_F(SysfsViewTest, DriveLetterLeadsToTheDeviceOnItsPort) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  const std::string ccs = "SYSTEM\\CurrentControlSet\\";
  reg::Value mounted;
  ASSERT_TRUE(keys_.QueryValue("SYSTEM\\MountedDevices", "\\DosDevices\\H:", mounted));
  std::string text = Narrow(mounted.data);
  ASSERT_EQ(text.rfind("\\??\\STORAGE#RemovableMedia#", 0), 0u) << text;
  // The text is split at the '#' signs: the id lies between the second and the third.
  size_t second = text.find('#', text.find('#') + 1);
  std::string id = text.substr(second + 1, text.find('#', second + 1) - second - 1);
  // Without its last three characters the id must equal the ParentIdPrefix value of the drive's
  // USBSTOR instance; that is how the two keys are linked.
  std::string prefix = id.substr(0, id.size() - 3);

  std::string storKey = ccs + "Enum\\USBSTOR\\Disk&Ven_ACME&Prod_Flash_Disk&Rev_1.00";
  std::string instance;
  // If no instance matches, `instance` stays empty and the assertion below reports it.
  for (const std::string& sub : keys_.SubKeys(storKey)) {
    if (Sz(storKey + "\\" + sub, "ParentIdPrefix") == prefix) instance = sub;
  }
  ASSERT_EQ(instance, "SER1-2&0");
  std::string usbId = "USB\\Vid_0781&Pid_5567\\SER1-2";
  ASSERT_TRUE(keys_.KeyExists(ccs + "Enum\\" + usbId));

  winview::DEVINST node = 0, parent = 0;
  ASSERT_EQ(winview::CM_Locate_DevNode(&node, usbId.c_str(), winview::CM_LOCATE_DEVNODE_NORMAL),
            winview::CR_SUCCESS);
  ASSERT_EQ(winview::CM_Get_Parent(&parent, node, 0), winview::CR_SUCCESS);
  char parentId[460] = {};
  ASSERT_EQ(winview::CM_Get_Device_ID(parent, parentId, sizeof parentId, 0), winview::CR_SUCCESS);
  // Only the beginning is compared, as the rest of the id names the instance. ROOT_HUB20 is the
  // form for a high-speed controller.
  EXPECT_EQ(std::string(parentId).rfind("USB\\ROOT_HUB20\\", 0), 0u) << parentId;

  // HCD0's root hub shows the drive on port 2, the hub on port 1.
  std::string rootName = RootHubName("\\\\.\\HCD0");
  std::string expected = parentId;
  // Device ids separate their parts with a backslash, hub link names with '#'. After the exchange
  // both can be compared.
  std::replace(expected.begin(), expected.end(), '\\', '#');
  // The device tree answers in upper case, as the configuration manager does.
  std::string head = rootName.substr(0, expected.size());
  std::transform(head.begin(), head.end(), head.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  EXPECT_EQ(head, expected);
  // The controller reports the hub name without the "\\.\" prefix, which opening needs.
  std::unique_ptr<winview::UsbNodeHandle> hub = winview::OpenHub("\\\\.\\" + rootName);
  ASSERT_TRUE(hub);
  std::vector<uint8_t> info(365, 0);
  // The request starts with the port number as a little-endian 32-bit value, so setting the first
  // byte asks for port 2.
  info[0] = 2;
  uint32_t got = 0;
  ASSERT_TRUE(hub->Ioctl(winview::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info.data(), 365,
                         info.data(), 365, &got));
  EXPECT_EQ(info[31], 1);  // DeviceConnected
  // The device descriptor begins at byte 4 of the reply. The vendor id, at its offset 8, is
  // therefore at 12, and the product id at 14.
  EXPECT_EQ(info[12] | (info[13] << 8), 0x0781);
  EXPECT_EQ(info[14] | (info[15] << 8), 0x5567);
  // Clears the reply for port 2, so that nothing left of it can satisfy the checks for port 1.
  info.assign(365, 0);
  info[0] = 1;
  ASSERT_TRUE(hub->Ioctl(winview::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info.data(), 365,
                         info.data(), 365, &got));
  EXPECT_EQ(info[12] | (info[13] << 8), 0x05E3);
  EXPECT_EQ(info[4 + 18], 1);  // DeviceIsHub
}

TEST_F(SysfsViewTest, ControllersAndRootHubsAsTheRegistryListsThem) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  const std::string ccs = "SYSTEM\\CurrentControlSet\\";
  // HCD0 and HCD2 are high-speed controllers and each has a ROOT_HUB20; the full-speed HCD1 has
  // the single ROOT_HUB.
  EXPECT_EQ(keys_.SubKeys(ccs + "Enum\\USB\\ROOT_HUB20").size(), 2u);
  EXPECT_EQ(keys_.SubKeys(ccs + "Enum\\USB\\ROOT_HUB").size(), 1u);
  EXPECT_TRUE(keys_.KeyExists(ccs + "Enum\\PCI\\VEN_8086&DEV_24CD&SUBSYS_01561028&REV_02"));
  EXPECT_NE(RootHubName("\\\\.\\HCD1").find("ROOT_HUB#"), std::string::npos);
  EXPECT_NE(RootHubName("\\\\.\\HCD2"), "");
  // Numbers end at HCD2, as usb3 and usb4 share a controller; opening the next one fails and the
  // helper returns an empty name.
  EXPECT_EQ(RootHubName("\\\\.\\HCD3"), "");
  // The two units of the drive, under its serial number.
  std::string stor = ccs + "Enum\\USBSTOR\\Disk&Ven_Two&Prod_Lun_Zero&Rev_1.00";
  EXPECT_EQ(keys_.SubKeys(stor), (std::vector<std::string>{"AA11BB22&0"}));
}

// The strings of a device in each of its languages; a device that stops
// answering is asked nothing more, so it costs one timeout, not one per string.
TEST(UsbStringProbeTest, SilentDeviceIsAskedNoMore) {
  // A pipe error means that one string was refused by a device still answering. The other two
  // codes mean that further requests are pointless.
  const int kTimeout = -7, kNoDevice = -4, kPipe = -9;  // libusb error codes
  struct Case {
    const char* what;
    int failAt;  // the request (counted from 0) that fails
    int failure;
    bool answering;
    int requests;
    size_t strings;
  } cases[] = {
      {"answers all", -1, 0, true, 7, 6},
      {"refuses one string", 2, kPipe, true, 7, 5},
      {"times out on a string", 2, kTimeout, false, 3, 1},
      {"times out on the languages", 0, kTimeout, false, 1, 0},
      {"goes away", 4, kNoDevice, false, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int requests = 0;
    StringRequest request = [&](uint8_t index, uint16_t language, unsigned char* buf, int size) {
      // The count goes up even for the failing request. With failAt -1 no request matches.
      if (requests++ == c.failAt) return c.failure;
      EXPECT_EQ(size, 255);
      if (index == 0) {
        // A language list: 6 bytes long, type 3, then 0x0409 and 0x0407 with the low byte first.
        const unsigned char list[] = {6, 3, 0x09, 0x04, 0x07, 0x04};
        std::memcpy(buf, list, sizeof list);
        return static_cast<int>(sizeof list);
      }
      // One UTF-16 unit built from index and language, so that each answer differs from the
      // others.
      const unsigned char text[] = {4, 3, static_cast<unsigned char>('a' + index),
                                    static_cast<unsigned char>(language)};
      std::memcpy(buf, text, sizeof text);
      return static_cast<int>(sizeof text);
    };
    ProbedDevice out;
    // Index 0 is in the list on purpose: it is the language list, not a string, and must cost no
    // extra request.
    EXPECT_EQ(ReadDeviceStrings(request, {1, 0, 2, 3}, out), c.answering);
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(out.strings.size(), c.strings);
  }
}

}  // namespace
}  // namespace plat::lnx
