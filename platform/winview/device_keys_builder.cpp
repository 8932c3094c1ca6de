/*
 * Fills a key tree with the registry keys that describe a view's devices. Mounted volumes come
 * first, then one pass over the nodes writes their Enum and interface keys while collecting
 * drivers and service instances; the class keys and the services' Enum lists are written from
 * those collections afterwards. The collected drivers are pointers to names the nodes refer to, so
 * the view must stay alive throughout the build.
 */
#include "platform/winview/device_keys_builder.h"

#include <algorithm>
#include <map>

#include "platform/base/format.h"
#include "platform/base/letter_case.h"
#include "platform/topology/class_guids.h"
#include "platform/winview/win_view.h"

namespace plat::winview {

// The key provider rewrites its ControlSet001 alias to this same text, so the two must stay in
// step.
const char* const kControlSet = "SYSTEM\\CurrentControlSet";

namespace {

using topo::DevNodeNames;

// A backslash separates keys in a path, so an id must lose its own to serve as a single key name:
// USB\VID_1234\5 becomes USB#VID_1234#5.
std::string Symbolic(const std::string& instanceId) {
  std::string s = instanceId;
  std::replace(s.begin(), s.end(), '\\', '#');
  return s;
}

const char* ClassDescription(const std::string& className) {
  static const std::map<std::string, const char*> names = {
      {"USB", "Universal Serial Bus controllers"},
      {"DiskDrive", "Disk drives"},
      {"CDROM", "DVD/CD-ROM drives"},
      {"FloppyDisk", "Floppy disk drives"},
      {"Volume", "Storage volumes"},
      {"HIDClass", "Human Interface Devices"},
      {"Keyboard", "Keyboards"},
  };
  auto it = names.find(className);
  return it == names.end() ? "" : it->second;
}

// The device interface a node registers beside the one the namer gives it.
std::string ExtraInterface(const DevNode& node) {
  if (node.kind != NodeKind::kStorage) return {};
  if (node.names->className == "DiskDrive") return topo::guid::kDiskInterface;
  if (node.names->className == "CDROM") return topo::guid::kCdRomInterface;
  if (node.names->className == "FloppyDisk") return topo::guid::kFloppyInterface;
  return {};
}

// Registers one device interface. The "##?#" in the key name is the "\\?\" prefix with its
// backslashes replaced, and the "#" subkey holds the real path. `symbolicPart` must therefore come
// without a prefix and with '#' for backslashes.
void AddInterface(KeyTree& keys, const std::string& interfaceGuid, const std::string& instanceId,
                  const std::string& symbolicPart) {
  std::string key = Format("%s\\Control\\DeviceClasses\\%s\\##?#%s", kControlSet,
                           interfaceGuid.c_str(), symbolicPart.c_str());
  keys.SetString(key, "DeviceInstance", instanceId);
  keys.SetString(key + "\\#", "SymbolicLink", "\\\\?\\" + symbolicPart);
}

// Optional values are written only when there is something in them, so a property query reports
// them as missing instead of returning an empty string.
void AddNodeKey(KeyTree& keys, const DevNode& node) {
  const DevNodeNames& n = *node.names;
  std::string path = Format("%s\\Enum\\%s", kControlSet, n.instanceId.c_str());
  keys.SetString(path, "DeviceDesc", n.description);
  if (!n.location.empty()) keys.SetString(path, "LocationInformation", n.location);
  if (!n.hardwareIds.empty()) keys.SetMultiString(path, "HardwareID", n.hardwareIds);
  if (!n.compatibleIds.empty()) keys.SetMultiString(path, "CompatibleIDs", n.compatibleIds);
  keys.SetString(path, "ClassGUID", n.classGuid);
  keys.SetString(path, "Class", n.className);
  keys.SetString(path, "Driver", n.driverKey);
  if (!n.manufacturer.empty()) keys.SetString(path, "Mfg", n.manufacturer);
  if (!n.service.empty()) keys.SetString(path, "Service", n.service);
  keys.SetDword(path, "ConfigFlags", 0);
  if (n.childPrefixUsed) keys.SetString(path, "ParentIdPrefix", n.childPrefix);
  if (!n.friendlyName.empty()) keys.SetString(path, "FriendlyName", n.friendlyName);
  keys.Ensure(path + "\\Device Parameters");
  if (n.enumerator == "USB" && !n.symbolicName.empty()) {
    keys.SetString(path + "\\Device Parameters", "SymbolicName", n.symbolicName);
  }
  if (!n.symbolicName.empty()) {
    // Drops the name's four-character prefix, as AddInterface puts its own in front. A name
    // shorter than four characters would make substr throw.
    AddInterface(keys, n.interfaceGuid, n.instanceId, n.symbolicName.substr(4));
  }
  std::string extra = ExtraInterface(node);
  if (!extra.empty()) {
    // No ready name exists for the second interface, so its part is put together from the instance
    // id and the interface GUID.
    AddInterface(keys, extra, n.instanceId, Symbolic(n.instanceId) + "#" + extra);
  }
}

// Derives the volume name from hashes of the instance id, so it depends on nothing else. If b is
// 0x1234ABCD, the second field is abcd and the fourth is 0x1234 | 0x8000 = 9234; that field thus
// lies between 8000 and ffff.
std::string VolumeGuidName(const std::string& instanceId) {
  uint32_t a = topo::UsbNamer::IdHash(instanceId);
  uint32_t b = topo::UsbNamer::IdHash(instanceId + "#");
  return Format("\\??\\Volume{%08x-%04x-11d0-%04x-806d6172696f}", a, b & 0xFFFF,
                (b >> 16) | 0x8000);
}

}  // namespace

void BuildDeviceKeys(const WinView& view, KeyTree& keys) {
  const topo::UsbWorld& world = view.World();
  const topo::UsbNamer& namer = view.Namer();

  // MountedDevices: drive letters in letter order, then the volume names.
  std::vector<std::pair<char, std::vector<uint8_t>>> letters;
  // Only volumes on the enumerated USB devices get a volume name; the other volumes are listed by
  // letter alone.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> volumes;
  for (const topo::OtherVolume& v : world.otherVolumes) {
    letters.emplace_back(v.driveLetter, v.mountedValue);
  }
  for (size_t d = 0; d < world.devices.size(); ++d) {
    if (view.UsbDeviceNode(d) < 0) continue;  // not enumerated: no volumes
    for (size_t l = 0; l < world.devices[d].luns.size(); ++l) {
      const topo::LunNames& ln = namer.Device(d).luns[l];
      char letter = world.devices[d].luns[l].driveLetter;
      // A unit without a letter or a mounted value gets neither entry.
      if (letter == 0 || ln.mountedValue.empty()) continue;
      letters.emplace_back(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))),
                           ln.mountedValue);
      volumes.emplace_back(VolumeGuidName(ln.storage.instanceId), ln.mountedValue);
    }
  }
  // Being stable, the sort keeps the other volumes ahead of USB units that share a letter.
  std::stable_sort(letters.begin(), letters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  keys.Ensure("SYSTEM\\MountedDevices");
  for (const auto& [letter, value] : letters) {
    keys.SetBinary("SYSTEM\\MountedDevices", Format("\\DosDevices\\%c:", letter), value);
  }
  for (const auto& [name, value] : volumes) keys.SetBinary("SYSTEM\\MountedDevices", name, value);

  keys.SetString(Format("%s\\Control\\ProductOptions", kControlSet), "ProductType", "WinNT");
  // Both enumerator keys exist even when no device is present.
  keys.Ensure(Format("%s\\Enum\\PCI", kControlSet));
  keys.Ensure(Format("%s\\Enum\\USB", kControlSet));

  // Device nodes, their class keys and the services' lists, in tree order.
  std::vector<const DevNodeNames*> drivers;
  std::vector<std::pair<std::string, std::vector<std::string>>> services;
  // The disks outside the node list go in first, so they take the lowest numbers and USB disks
  // follow. The "disk" list is also written when it is empty, with a count of 0.
  services.push_back({"disk", world.otherDisks});
  for (const DevNode& node : view.Nodes()) {
    if (node.names == nullptr) continue;
    AddNodeKey(keys, node);
    drivers.push_back(node.names);
    const std::string& service = node.names->service;
    // A node without a service has its Enum key and its place among the drivers by now; it only
    // stays out of the service lists.
    if (service.empty()) continue;
    auto it = std::find_if(services.begin(), services.end(),
                           [&](const auto& s) { return SameName(s.first, service); });
    if (it == services.end()) {
      services.push_back({service, {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      it = services.end() - 1;
    }
    it->second.push_back(node.names->instanceId);
  }

  // Driver keys are added in text order of their names, not in tree order.
  std::stable_sort(
      drivers.begin(), drivers.end(),
      [](const DevNodeNames* a, const DevNodeNames* b) { return a->driverKey < b->driverKey; });
  for (const DevNodeNames* n : drivers) {
    std::string classKey = Format("%s\\Control\\Class\\%s", kControlSet, n->classGuid.c_str());
    // The first driver of a class writes the class values; later ones find the key and skip this.
    if (keys.Find(classKey) == nullptr) {
      keys.SetString(classKey, "", ClassDescription(n->className));
      keys.SetString(classKey, "Class", n->className);
    }
    std::string driverPath = Format("%s\\Control\\Class\\%s", kControlSet, n->driverKey.c_str());
    keys.SetString(driverPath, "DriverDesc", n->description);
    keys.SetString(driverPath, "ProviderName", "Microsoft");
    if (!n->hardwareIds.empty()) {
      // Windows lists hardware ids from most to least specific, so the last is the broadest match.
      keys.SetString(driverPath, "MatchingDeviceId", Lowered(n->hardwareIds.back()));
    }
  }

  // Instances are numbered from 0: three of them give values "0", "1" and "2", with Count and
  // NextInstance both 3.
  for (const auto& [service, instances] : services) {
    std::string path = Format("%s\\Services\\%s\\Enum", kControlSet, service.c_str());
    for (size_t i = 0; i < instances.size(); ++i) {
      keys.SetString(path, Format("%zu", i), instances[i]);
    }
    keys.SetDword(path, "Count", static_cast<uint32_t>(instances.size()));
    keys.SetDword(path, "NextInstance", static_cast<uint32_t>(instances.size()));
  }
}

}  // namespace plat::winview
