/*
 * Builds the USB world of controllers, hubs, ports and devices from one scan, the disk list and
 * the probe results. Builder joins root hubs by controller and then descends from hub to hub,
 * adding each device before the hub it may be. Hubs and devices refer to each other by index into
 * the world's vectors, so an entry has to be pushed before another can link to it. Stable ids live
 * in a StableIds that outlasts the build: IdOf marks the keys in use, and Prune afterwards drops
 * the rest.
 */
#include "platform/linux/sysfs_world.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/fs/unicode_text.h"
#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"

namespace plat::lnx {
namespace {

using topo::kNone;

// USB allows five hubs between the root and a device; deeper trees in sysfs
// are not walked.
constexpr int kMaxHubDepth = 7;

// Reads a little-endian value; the caller makes sure that `at + 1` is inside the vector.
uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Uses the raw bytes if they start with a whole device descriptor. Otherwise one is composed from
// the separate attributes, so that callers can index all 18 bytes without a check.
std::array<uint8_t, 18> deviceDescriptorOf(const SysfsUsbDevice& d) {
  std::array<uint8_t, 18> out{};
  if (d.descriptors.size() >= 18 && d.descriptors[0] == 18 &&
      d.descriptors[1] == topo::kDeviceDescriptorType) {
    std::copy_n(d.descriptors.begin(), 18, out.begin());
    return out;
  }
  topo::DeviceDescriptorFields f;
  f.bcdUsb = d.speedMbps >= 480 ? 0x0200 : 0x0110;
  f.deviceClass = d.deviceClass;
  f.vendorId = d.idVendor;
  f.productId = d.idProduct;
  f.bcdDevice = d.bcdDevice;
  return topo::MakeDeviceDescriptor(f);
}

// The configuration descriptor set the device runs with: the one of its
// configuration value, else the first one.
std::vector<uint8_t> configurationOf(const SysfsUsbDevice& d) {
  std::vector<uint8_t> first;
  const std::vector<uint8_t>& b = d.descriptors;
  // Configurations follow the 18 bytes of the device descriptor, and nine bytes must remain for
  // the header fields read below.
  for (size_t at = 18; at + 9 <= b.size();) {
    if (b[at] < 9 || b[at + 1] != topo::kConfigurationDescriptorType) break;
    size_t total = word(b, at + 2);
    // A total below the header's own size would make the walk creep or stand still, so it ends
    // here.
    if (total < 9) break;
    // A file cut short still gives the part of the configuration that is there.
    size_t n = std::min(total, b.size() - at);
    std::vector<uint8_t> config(b.begin() + static_cast<long>(at),
                                b.begin() + static_cast<long>(at + n));
    // Byte 5 is the configuration's own value. With value 2 active, the first set is kept as a
    // fallback and the second is returned.
    if (d.configurationValue != 0 && b[at + 5] == d.configurationValue) return config;
    if (first.empty()) first = std::move(config);
    at += n;
  }
  if (first.empty()) first = topo::ConfigDescriptorBuilder().Build();
  return first;
}

// Steps from descriptor to descriptor by their length byte and returns the class of the first
// interface, or 0 if there is none. A length below 2 ends the walk, since 0 would repeat it
// forever.
uint8_t interfaceClassOf(const std::vector<uint8_t>& config) {
  for (size_t at = 0; at + 9 <= config.size();) {
    if (config[at] < 2) break;
    if (config[at + 1] == topo::kInterfaceDescriptorType) return config[at + 5];
    at += config[at];
  }
  return 0;
}

std::vector<uint8_t> stringDescriptorOf(const std::string& utf8) {
  std::u16string wide;
  // Text that is not valid UTF-8 still gets a descriptor, through the overload for narrow strings.
  if (fs::Utf8ToUtf16(utf8, wide)) return topo::MakeStringDescriptor(wide);
  return topo::MakeStringDescriptor(utf8);
}

std::string serialTextOf(const std::vector<uint8_t>& descriptor) {
  std::u16string wide;
  // Skips the two header bytes and stops at the stated length or the real size, whichever comes
  // first. A length of 8 gives the units at 2, 4 and 6.
  for (size_t i = 2; i + 1 < descriptor.size() && i + 1 < descriptor[0]; i += 2) {
    wide.push_back(static_cast<char16_t>(descriptor[i] | (descriptor[i + 1] << 8)));
  }
  return fs::Utf16ToUtf8(wide);
}

// The strings of a device: what the probe read in every language, and the
// kernel's texts (read in the device's first language) where it read none.
void fillStrings(const SysfsUsbDevice& s, const ProbedDevice* probed, topo::UsbDevice& d) {
  struct Text {
    uint8_t index;
    bool has;
    const std::string* text;
  };
  // The indexes are read from the descriptor in `d`, so that must be filled in before this call.
  const Text texts[3] = {{d.ManufacturerIndex(), s.hasManufacturer, &s.manufacturer},
                         {d.ProductIndex(), s.hasProduct, &s.product},
                         {d.SerialIndex(), s.hasSerial, &s.serial}};
  std::vector<uint16_t> languages{0x0409};
  if (probed && !probed->languageIds.empty()) languages = probed->languageIds;
  for (uint16_t language : languages) {
    for (uint8_t index : StringIndexes(s)) {
      // A language listed twice must not add its strings twice.
      if (d.FindString(index, language)) continue;
      const topo::StringDescriptor* found = nullptr;
      if (probed) {
        for (const topo::StringDescriptor& p : probed->strings) {
          if (p.index == index && p.languageId == language) found = &p;
        }
      }
      if (found) {
        d.strings.push_back(*found);
        continue;
      }
      // The kernel read the device's own three in its first language.
      if (language != languages.front()) continue;
      for (const Text& t : texts) {
        if (t.index == index && t.has) {
          d.strings.push_back({index, language, stringDescriptorOf(*t.text)});
          break;
        }
      }
    }
  }
  if (!d.strings.empty()) d.languageIds = languages;
  if (d.SerialIndex() == 0) return;
  // The kernel's serial number wins over the probed one, so the name a device is known by does not
  // depend on whether the probe succeeded.
  if (s.hasSerial) {
    d.serialNumber = s.serial;
  } else if (!d.languageIds.empty()) {
    const topo::StringDescriptor* serial = d.FindString(d.SerialIndex(), d.languageIds.front());
    if (serial) d.serialNumber = serialTextOf(serial->bytes);
  }
}

// 1.5 is low and 12 is full speed; 480 and anything faster count as high. An unknown speed of 0
// falls through to full.
topo::UsbSpeed speedOf(double mbps) {
  if (mbps > 0 && mbps < 12) return topo::UsbSpeed::kLow;
  if (mbps >= 480) return topo::UsbSpeed::kHigh;
  return topo::UsbSpeed::kFull;
}

// Serves a single Build call, which moves the world out. It holds references to its inputs, so
// they must outlive it. Children are found through a map from the parent's name to positions in
// the scan.
class Builder {
 public:
  Builder(const SysfsUsbScan& scan, const std::vector<UsbDisk>& disks,
          const std::vector<char>& letters, const std::map<std::string, ProbedDevice>& probed,
          StableIds& ids)
      : scan_(scan), disks_(disks), letters_(letters), probed_(probed), ids_(ids) {
    for (size_t i = 0; i < scan.devices.size(); ++i) {
      if (!scan.devices[i].IsRootHub()) children_[scan.devices[i].parent].push_back(i);
    }
  }

  topo::UsbWorld Build() {
    // Root hubs by controller: the PCI function, or the root hub itself.
    std::vector<std::vector<const SysfsUsbDevice*>> groups;
    std::map<std::string, size_t> groupOf;
    std::vector<const SysfsUsbDevice*> roots;
    for (const SysfsUsbDevice& d : scan_.devices) {
      if (d.IsRootHub()) roots.push_back(&d);
    }
    // The scan is sorted by name, where "usb10" stands before "usb2". Sorting by bus number gives
    // the controllers their numeric order.
    std::sort(roots.begin(), roots.end(), [](const SysfsUsbDevice* a, const SysfsUsbDevice* b) {
      return a->busnum < b->busnum;
    });
    for (const SysfsUsbDevice* r : roots) {
      std::string key = r->pci.present ? "pci " + r->pci.address : r->name;
      // emplace returns the existing entry for a known key, so a second root hub of the same PCI
      // function joins the first one's group.
      auto [it, added] = groupOf.emplace(key, groups.size());
      if (added) groups.emplace_back();
      groups[it->second].push_back(r);
    }
    for (const auto& group : groups) addController(group);
    return std::move(world_);
  }

 private:
  void addController(const std::vector<const SysfsUsbDevice*>& group) {
    const SysfsUsbDevice& first = *group.front();
    topo::HostController c;
    c.index = static_cast<int>(world_.controllers.size());
    // One high-speed root hub is enough to make the whole group an enhanced controller.
    bool enhanced = std::any_of(group.begin(), group.end(),
                                [](const SysfsUsbDevice* r) { return r->speedMbps >= 480; });
    // The low byte of the class code is the programming interface, and 0x10 there means OHCI.
    // Without a PCI function the code is 0, which ends up as UHCI.
    bool ohci = ((first.pci.classCode & 0xFF) == 0x10);
    c.kind = enhanced ? topo::HostControllerKind::kEhci
             : ohci   ? topo::HostControllerKind::kOhci
                      : topo::HostControllerKind::kUhci;
    if (first.pci.present) {
      c.pciVendorId = first.pci.vendorId;
      c.pciDeviceId = first.pci.deviceId;
      c.pciSubsystemId =
          (uint32_t{first.pci.subsystemDeviceId} << 16) | first.pci.subsystemVendorId;
      c.pciRevision = first.pci.revision;
      c.pciBus = first.pci.bus;
      c.pciDevice = first.pci.device;
      c.pciFunction = first.pci.function;
    } else {
      // Not on PCI: the root hub's own ids, at a location no PCI function has.
      std::array<uint8_t, 18> dd = deviceDescriptorOf(first);
      c.pciVendorId = static_cast<uint16_t>(dd[8] | (dd[9] << 8));
      c.pciDeviceId = static_cast<uint16_t>(dd[10] | (dd[11] << 8));
      c.pciSubsystemId = 0;
      c.pciRevision = 0;
      c.pciBus = 0xFF;
      // Spreads the controllers over made-up locations, eight functions to a device: controller 9
      // gets device 1, function 1.
      c.pciDevice = static_cast<uint8_t>((world_.controllers.size() / 8) & 0x1F);
      c.pciFunction = static_cast<uint8_t>(world_.controllers.size() % 8);
    }
    size_t controller = world_.controllers.size();
    // The root hub is pushed further down, and no other hub may be added before it, or this index
    // would point elsewhere.
    c.rootHub = static_cast<int>(world_.hubs.size());
    world_.controllers.push_back(c);

    // One root hub: the ports of every root hub of the controller in turn.
    topo::UsbHub root;
    root.controller = static_cast<int>(controller);
    std::vector<int> offsets;
    int ports = 0;
    for (const SysfsUsbDevice* r : group) {
      // Each offset is the sum of the ports before it: two root hubs with 2 ports each give the
      // offsets 0 and 2.
      offsets.push_back(ports);
      ports += portsOf(*r);
    }
    // At least one port, and no more than fit the 8-bit port number.
    ports = std::clamp(ports, 1, 255);
    for (int p = 1; p <= ports; ++p) root.ports.push_back({static_cast<uint8_t>(p)});
    // A joined root hub matches no single device, so a probed descriptor is used only for a group
    // of one.
    const ProbedDevice* probed = group.size() == 1 ? probedOf(first) : nullptr;
    root.hubDescriptor = hubDescriptorOf(probed, ports, 0x0009);
    size_t rootIndex = world_.hubs.size();
    world_.hubs.push_back(root);
    for (size_t i = 0; i < group.size(); ++i) {
      addChildren(*group[i], rootIndex, offsets[i], 1);
    }
  }

  // A child on a port above the reported count raises it: with maxchild 0 and a child on port 4
  // the hub has 4 ports. Otherwise that child would be left out.
  int portsOf(const SysfsUsbDevice& hub) const {
    int ports = hub.maxchild;
    auto it = children_.find(hub.name);
    if (it != children_.end()) {
      for (size_t c : it->second) ports = std::max(ports, int{scan_.devices[c].port});
    }
    return std::min(ports, 255);
  }

  const ProbedDevice* probedOf(const SysfsUsbDevice& d) const {
    auto it = probed_.find(DeviceKey(d));
    return it == probed_.end() ? nullptr : &it->second;
  }

  static std::vector<uint8_t> hubDescriptorOf(const ProbedDevice* probed, int ports,
                                              uint16_t characteristics) {
    // Byte 2 is the number of ports. A probed descriptor that disagrees with the model's count is
    // replaced by a composed one.
    if (probed && probed->hubDescriptor.size() >= 7 && probed->hubDescriptor[2] == ports) {
      return probed->hubDescriptor;
    }
    return topo::MakeHubDescriptor(static_cast<uint8_t>(ports), characteristics);
  }

  void addChildren(const SysfsUsbDevice& hub, size_t hubIndex, int portOffset, int depth) {
    auto it = children_.find(hub.name);
    if (it == children_.end() || depth > kMaxHubDepth) return;
    for (size_t c : it->second) {
      const SysfsUsbDevice& s = scan_.devices[c];
      size_t port = static_cast<size_t>(portOffset) + s.port;
      topo::UsbHub& h = world_.hubs[hubIndex];
      // Skips a port outside the hub and one already taken, so the first device on a port stays.
      if (port < 1 || port > h.ports.size() || h.ports[port - 1].device != kNone) continue;
      int device = static_cast<int>(world_.devices.size());
      world_.devices.push_back(deviceOf(s));
      world_.hubs[hubIndex].ports[port - 1].device = device;
      world_.hubs[hubIndex].ports[port - 1].connectionStatus = topo::kDeviceConnected;
      if (world_.devices.back().isHub) {
        // This may reallocate the hub vector and leave `h` dangling, so `h` is not used after this
        // point and is fetched again for the next child.
        size_t child = addHub(s, hubIndex, static_cast<uint8_t>(port), device);
        addChildren(s, child, 0, depth + 1);
      }
    }
  }

  size_t addHub(const SysfsUsbDevice& s, size_t parent, uint8_t port, int device) {
    topo::UsbHub h;
    h.controller = world_.hubs[parent].controller;
    h.device = device;
    h.parentHub = static_cast<int>(parent);
    h.parentPort = port;
    const std::vector<uint8_t>& config =
        world_.devices[static_cast<size_t>(device)].configDescriptor;
    // Bit 0x40 of the attributes byte says self-powered. A configuration too short to tell counts
    // as self-powered too.
    h.busPowered = config.size() >= 9 && (config[7] & 0x40) == 0;
    int ports = std::max(portsOf(s), 1);
    for (int p = 1; p <= ports; ++p) h.ports.push_back({static_cast<uint8_t>(p)});
    h.hubDescriptor = hubDescriptorOf(probedOf(s), ports, h.busPowered ? 0x0000 : 0x0009);
    size_t index = world_.hubs.size();
    world_.hubs.push_back(h);
    // Closes the link in the other direction: the hub already names its device, and now the device
    // names its hub.
    world_.devices[static_cast<size_t>(device)].hub = static_cast<int>(index);
    return index;
  }

  topo::UsbDevice deviceOf(const SysfsUsbDevice& s) {
    topo::UsbDevice d;
    d.stableId = ids_.IdOf(DeviceKey(s));
    d.deviceDescriptor = deviceDescriptorOf(s);
    d.configDescriptor = configurationOf(s);
    d.currentConfiguration = static_cast<uint8_t>(s.configurationValue);
    d.speed = speedOf(s.speedMbps);
    d.address = static_cast<uint16_t>(s.devnum);
    // Comes after the descriptors are set, because the string indexes are taken from them.
    fillStrings(s, probedOf(s), d);
    // An unconfigured device has no open pipes, even though its descriptor lists endpoints.
    if (d.currentConfiguration != 0) d.pipes = topo::PipesOfConfiguration(d.configDescriptor);
    d.isHub = d.deviceDescriptor[4] == 9;
    // Class 0 in the device descriptor means that the interfaces define the class, so the first
    // interface decides.
    d.deviceClass =
        d.deviceDescriptor[4] != 0 ? d.deviceDescriptor[4] : interfaceClassOf(d.configDescriptor);
    std::vector<size_t> units;
    for (size_t i = 0; i < disks_.size(); ++i) {
      if (disks_[i].usbPort == s.name) units.push_back(i);
    }
    // The disk list may come in another order, so the units are sorted by LUN.
    std::sort(units.begin(), units.end(),
              [&](size_t a, size_t b) { return disks_[a].lun < disks_[b].lun; });
    for (size_t i : units) {
      const UsbDisk& disk = disks_[i];
      // The letters run parallel to the disks; a disk beyond their end gets 0, no letter.
      char letter = i < letters_.size() ? letters_[i] : 0;
      topo::StorageLun lun = topo::MakeLun(static_cast<uint8_t>(disk.lun), disk.vendor, disk.model,
                                           disk.revision, letter, disk.removable);
      // A card reader without a card keeps its unit and letter but shows no volume.
      lun.volumePresent = disk.mediaPresent;
      d.luns.push_back(lun);
    }
    return d;
  }

  const SysfsUsbScan& scan_;
  const std::vector<UsbDisk>& disks_;
  const std::vector<char>& letters_;
  const std::map<std::string, ProbedDevice>& probed_;
  StableIds& ids_;
  std::map<std::string, std::vector<size_t>> children_;
  topo::UsbWorld world_;
};

}  // namespace

// Returns the same id for a key as long as Prune keeps it. The counter only goes up, so a key that
// was dropped and comes back gets a new id.
uint32_t StableIds::IdOf(const std::string& key) {
  asked_[key] = true;
  auto [it, added] = ids_.emplace(key, next_);
  if (added) ++next_;
  return it->second;
}

// Drops the ids of keys not asked for since the last call, then starts a new round. Calling it
// twice without a build in between would drop them all.
void StableIds::Prune() {
  for (auto it = ids_.begin(); it != ids_.end();) {
    it = asked_.count(it->first) ? std::next(it) : ids_.erase(it);
  }
  asked_.clear();
}

std::string DeviceKey(const SysfsUsbDevice& d) {
  return Format("%s@%d.%d", d.name.c_str(), d.busnum, d.devnum);
}

std::vector<uint8_t> StringIndexes(const SysfsUsbDevice& d) {
  std::array<uint8_t, 18> dd = deviceDescriptorOf(d);
  std::vector<uint8_t> out;
  auto add = [&out](uint8_t index) {
    // Index 0 means no string, and an index shared by several descriptors is listed once.
    if (index != 0 && std::find(out.begin(), out.end(), index) == out.end()) out.push_back(index);
  };
  // The manufacturer, product and serial indexes of the device descriptor.
  for (size_t at : {14, 15, 16}) add(dd[at]);
  // The names of the configurations (iConfiguration) and interfaces
  // (iInterface) that follow the device descriptor.
  size_t at = 18;
  while (at + 2 <= d.descriptors.size()) {
    uint8_t length = d.descriptors[at], type = d.descriptors[at + 1];
    // A length below 2 or past the end means the data is broken from here on; the indexes found so
    // far are kept.
    if (length < 2 || at + length > d.descriptors.size()) break;
    if (type == 2 && length >= 9) add(d.descriptors[at + 6]);
    if (type == 4 && length >= 9) add(d.descriptors[at + 8]);
    at += length;
  }
  return out;
}

// Class 9 is a hub. One whose speed is unknown, and so 0, passes as well.
bool IsUsb2Hub(const SysfsUsbDevice& d) {
  return deviceDescriptorOf(d)[4] == 9 && d.speedMbps < 5000;
}

topo::UsbWorld BuildUsbWorld(const SysfsUsbScan& scan, const std::vector<UsbDisk>& disks,
                             const std::vector<char>& letters,
                             const std::map<std::string, ProbedDevice>& probed, StableIds& ids) {
  topo::UsbWorld world = Builder(scan, disks, letters, probed, ids).Build();
  // Must follow the build, which marks the keys still in use; run before it, this would drop the
  // ids of devices that stayed.
  ids.Prune();
  return world;
}

}  // namespace plat::lnx
