/*
 * Turns short device specs into USB devices with raw descriptors and wires them into a world of
 * controllers, hubs and ports. The spec functions fill a DeviceSpec, MakeDevice encodes it, and
 * the builder places the result on a port. Controllers, hubs and devices sit in vectors of world_
 * and refer to each other by index, so a controller with its root hub comes first.
 */
#include "platform/topology/world_builder.h"

#include "platform/topology/descriptors.h"

namespace plat::topo {

namespace {

// Cuts longer text and fills shorter text with blanks, so the result has exactly `width` bytes:
// "AB" at width 4 gets two blanks.
std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Walks the descriptors by their length byte and returns the class at offset 5 of the first
// interface descriptor, or 0 when none is found. The loop needs nine bytes left, the size of an
// interface descriptor, which keeps that read in range.
uint8_t ClassOfConfiguration(const std::vector<uint8_t>& config) {
  for (size_t at = 0; at + 9 <= config.size();) {
    uint8_t length = config[at];
    // A length below 2 cannot cover the length and type bytes, and a length of 0 would keep the
    // walk on one spot forever.
    if (length < 2) break;
    if (config[at + 1] == kInterfaceDescriptorType) return config[at + 5];
    at += length;
  }
  return 0;
}

}  // namespace

UsbDevice MakeDevice(const DeviceSpec& spec) {
  UsbDevice d;
  d.stableId = spec.stableId;
  DeviceDescriptorFields f;
  f.bcdUsb = spec.bcdUsb;
  f.deviceClass = spec.deviceClass;
  f.deviceSubClass = spec.deviceSubClass;
  f.deviceProtocol = spec.deviceProtocol;
  f.maxPacketSize0 = spec.maxPacketSize0;
  f.vendorId = spec.vendorId;
  f.productId = spec.productId;
  f.bcdDevice = spec.bcdDevice;
  // An index of 0 means no string. The others are fixed, so a device with only a serial number
  // still has it at index 3.
  f.manufacturerIndex = spec.manufacturer.empty() ? 0 : 1;
  f.productIndex = spec.product.empty() ? 0 : 2;
  f.serialIndex = spec.serialNumber.empty() ? 0 : 3;
  d.deviceDescriptor = MakeDeviceDescriptor(f);

  const std::string* texts[3] = {&spec.manufacturer, &spec.product, &spec.serialNumber};
  bool anyString = false;
  for (const std::string* t : texts) anyString = anyString || !t->empty();
  if (anyString) {
    d.languageIds = spec.languageIds;
    for (uint16_t lang : d.languageIds) {
      for (uint8_t i = 0; i < 3; ++i) {
        if (texts[i]->empty()) continue;
        d.strings.push_back({static_cast<uint8_t>(i + 1), lang, MakeStringDescriptor(*texts[i])});
      }
    }
  }
  d.configDescriptor =
      spec.configDescriptor.empty() ? ConfigDescriptorBuilder().Build() : spec.configDescriptor;
  // Offset 5 of a configuration descriptor holds its configuration value, so the device starts out
  // configured.
  d.currentConfiguration = d.configDescriptor.size() > 5 ? d.configDescriptor[5] : 0;
  d.pipes = PipesOfConfiguration(d.configDescriptor);
  d.speed = spec.speed;
  d.serialNumber = spec.serialNumber;
  d.isHub = spec.deviceClass == 9;
  // A device class of 0 leaves the class to the interfaces: a mass-storage spec has 0 there and
  // ends up with 0x08.
  d.deviceClass =
      spec.deviceClass != 0 ? spec.deviceClass : ClassOfConfiguration(d.configDescriptor);
  d.luns = spec.luns;
  d.description = spec.description;
  d.service = spec.service;
  return d;
}

DeviceSpec MassStorageSpec(uint16_t vendorId, uint16_t productId, const std::string& manufacturer,
                           const std::string& product, const std::string& serialNumber,
                           UsbSpeed speed) {
  const uint16_t packet = speed == UsbSpeed::kHigh ? 512 : 64;
  DeviceSpec s;
  s.vendorId = vendorId;
  s.productId = productId;
  s.manufacturer = manufacturer;
  s.product = product;
  s.serialNumber = serialNumber;
  s.configDescriptor = ConfigDescriptorBuilder(1, 0x80, 100)
                           .Interface(0, 0, 0x08, 0x06, 0x50)
                           .Endpoint(0x81, 0x02, packet, 0)
                           .Endpoint(0x02, 0x02, packet, 0)
                           .Build();
  s.speed = speed;
  return s;
}

StorageLun MakeLun(uint8_t lun, const std::string& vendor, const std::string& product,
                   const std::string& revision, char driveLetter, bool removable) {
  StorageLun l;
  l.lun = lun;
  l.vendor = Padded(vendor, 8);
  l.product = Padded(product, 16);
  l.revision = Padded(revision, 4);
  l.driveLetter = driveLetter;
  l.removable = removable;
  return l;
}

DeviceSpec KeyboardSpec(uint16_t vendorId, uint16_t productId, const std::string& product) {
  DeviceSpec s;
  s.vendorId = vendorId;
  s.productId = productId;
  s.bcdUsb = 0x0110;
  s.maxPacketSize0 = 8;
  s.product = product;
  s.speed = UsbSpeed::kLow;
  // HID descriptor: HID 1.10, one report descriptor of 65 bytes.
  std::vector<uint8_t> hid{9, 0x21, 0x10, 0x01, 0x00, 0x01, 0x22, 65, 0};
  // The HID specification places the HID descriptor between the interface and its endpoints.
  s.configDescriptor = ConfigDescriptorBuilder(1, 0xA0, 50)
                           .Interface(0, 0, 0x03, 0x01, 0x01)
                           .Raw(hid)
                           .Endpoint(0x81, 0x03, 8, 10)
                           .Build();
  return s;
}

DeviceSpec HubSpec(uint16_t vendorId, uint16_t productId, UsbSpeed speed) {
  DeviceSpec s;
  s.vendorId = vendorId;
  s.productId = productId;
  s.deviceClass = 9;
  s.deviceProtocol = speed == UsbSpeed::kHigh ? 1 : 0;
  s.speed = speed;
  s.product = "USB 2.0 Hub";
  s.configDescriptor = ConfigDescriptorBuilder(1, 0xE0, 50)
                           .Interface(0, 0, 0x09, 0x00, 0x00)
                           .Endpoint(0x81, 0x03, 1, 12)
                           .Build();
  return s;
}

int UsbWorldBuilder::AddHostController(int hcdIndex, HostControllerKind kind, int rootPorts,
                                       uint16_t pciDeviceId) {
  if (rootPorts < 1 || rootPorts > 255) return kNone;
  size_t position = world_.controllers.size();
  HostController c;
  c.index = hcdIndex;
  c.kind = kind;
  switch (kind) {
    case HostControllerKind::kEhci:
      c.pciDeviceId = 0x24CD;
      break;
    case HostControllerKind::kOhci:
      c.pciVendorId = 0x1033;
      c.pciDeviceId = 0x0035;
      break;
    case HostControllerKind::kUhci:
      c.pciDeviceId = 0x24C2;
      break;
  }
  if (pciDeviceId != 0) c.pciDeviceId = pciDeviceId;
  c.pciSubsystemId = 0x11118086;
  c.pciRevision = 0x01;
  // Eight functions fit on one PCI device: position 9 lands on device 0x1E, function 1.
  c.pciDevice = static_cast<uint8_t>(0x1D + position / 8);
  c.pciFunction = static_cast<uint8_t>(position % 8);
  c.rootHub = static_cast<int>(world_.hubs.size());

  UsbHub root;
  root.controller = static_cast<int>(position);
  root.hubDescriptor = MakeHubDescriptor(static_cast<uint8_t>(rootPorts));
  // The counter is an int because a uint8_t would wrap after 255, and the loop for 255 ports would
  // never end.
  for (int p = 1; p <= rootPorts; ++p) root.ports.push_back({static_cast<uint8_t>(p)});
  world_.hubs.push_back(root);
  world_.controllers.push_back(c);
  // Runs parallel to world_.controllers. Counting starts at 1 because 0 marks a device without an
  // address.
  nextAddress_.push_back(1);
  return c.rootHub;
}

HostController* UsbWorldBuilder::Controller(int hcdIndex) {
  int c = world_.FindController(hcdIndex);
  return c < 0 ? nullptr : &world_.controllers[static_cast<size_t>(c)];
}

int UsbWorldBuilder::RootHub(int hcdIndex) const {
  int c = world_.FindController(hcdIndex);
  return c < 0 ? kNone : world_.controllers[static_cast<size_t>(c)].rootHub;
}

// Ports are numbered from 1 and stored from 0, so port 3 is ports[2]. The pointer goes into
// world_.hubs and may dangle once a hub is added.
UsbPort* UsbWorldBuilder::Port(int hub, uint8_t port) {
  if (hub < 0 || static_cast<size_t>(hub) >= world_.hubs.size()) return nullptr;
  UsbHub& h = world_.hubs[static_cast<size_t>(hub)];
  if (port < 1 || port > h.ports.size()) return nullptr;
  return &h.ports[port - 1];
}

int UsbWorldBuilder::AddDevice(int hub, uint8_t port, UsbDevice device) {
  UsbPort* p = Port(hub, port);
  // A null port covers a bad hub index and a bad port number. An occupied port is refused too,
  // before an address or id is used up.
  if (p == nullptr || p->device != kNone) return kNone;
  size_t c = static_cast<size_t>(world_.hubs[static_cast<size_t>(hub)].controller);
  if (device.address == 0 && c < nextAddress_.size()) device.address = nextAddress_[c]++;
  if (device.stableId == 0) device.stableId = nextStableId_++;
  int index = static_cast<int>(world_.devices.size());
  world_.devices.push_back(std::move(device));
  p->device = index;
  p->connectionStatus = kDeviceConnected;
  return index;
}

int UsbWorldBuilder::AddHub(int parentHub, uint8_t port, UsbDevice hubDevice, int ports,
                            bool busPowered) {
  // Checked before AddDevice, so a bad port count leaves no hub device on the port without its
  // hub.
  if (ports < 1 || ports > 255) return kNone;
  hubDevice.isHub = true;
  hubDevice.deviceClass = 9;
  int d = AddDevice(parentHub, port, std::move(hubDevice));
  if (d == kNone) return kNone;
  UsbHub h;
  // Inherited so that devices behind this hub draw addresses from the same counter as those on the
  // root hub. The parent index is valid here because AddDevice accepted it.
  h.controller = world_.hubs[static_cast<size_t>(parentHub)].controller;
  h.device = d;
  h.parentHub = parentHub;
  h.parentPort = port;
  h.busPowered = busPowered;
  // Bus-powered hubs have no power switching of their own: ganged, global over-current.
  h.hubDescriptor = MakeHubDescriptor(static_cast<uint8_t>(ports), busPowered ? 0x0000 : 0x0009);
  for (int p = 1; p <= ports; ++p) h.ports.push_back({static_cast<uint8_t>(p)});
  int index = static_cast<int>(world_.hubs.size());
  world_.hubs.push_back(h);
  world_.devices[static_cast<size_t>(d)].hub = index;
  return index;
}

// AddDevice sets the status to connected, so a failure status has to be set after it. The device
// link stays, and a bad hub or port is ignored.
void UsbWorldBuilder::SetPortStatus(int hub, uint8_t port, uint32_t status) {
  if (UsbPort* p = Port(hub, port)) p->connectionStatus = status;
}

// Copies the world, so later calls on the builder do not change the snapshot.
std::shared_ptr<const UsbWorld> UsbWorldBuilder::Snapshot() const {
  return std::make_shared<const UsbWorld>(world_);
}

}  // namespace plat::topo
