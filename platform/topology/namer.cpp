#include "platform/topology/namer.h"

#include <algorithm>
#include <cctype>

#include "platform/base/format.h"
#include "platform/topology/class_guids.h"

namespace plat::topo {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool SameText(const std::string& a, const std::string& b) {
  return Upper(a) == Upper(b);
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == ' ') ++start;
  return s.substr(start);
}

// An INQUIRY field padded with '_' to its full width, as the storage hardware ids carry it.
std::string PaddedIdText(const std::string& field, size_t width) {
  std::string s = field.substr(0, width);
  s.resize(width, ' ');
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u > 0x7F || c == ',') c = '_';
  }
  return s;
}

const char* StorageTypeWord(const StorageLun& lun) {
  if (lun.peripheralType == 5) return "CdRom";
  if (lun.floppy) return "SFloppy";
  if (lun.peripheralType == 0) return "Disk";
  return "Other";
}

// The class a device works as, its interface 0 subclass and protocol.
struct FunctionClass {
  uint8_t cls = 0, subClass = 0, protocol = 0;
};

FunctionClass FunctionOf(const UsbDevice& d) {
  FunctionClass f{d.deviceDescriptor[4], d.deviceDescriptor[5], d.deviceDescriptor[6]};
  if (f.cls != 0) return f;
  const std::vector<uint8_t>& c = d.configDescriptor;
  for (size_t at = 0; at + 9 <= c.size();) {
    if (c[at] < 2) break;
    if (c[at + 1] == 4 && c[at] >= 9) return {c[at + 5], c[at + 6], c[at + 7]};
    at += c[at];
  }
  f.cls = d.deviceClass;
  return f;
}

std::string PathToSymbolic(const std::string& instanceId) {
  std::string s = instanceId;
  std::replace(s.begin(), s.end(), '\\', '#');
  return s;
}

}  // namespace

UsbNamer::UsbNamer(const UsbWorld& world)
    : world_(world),
      controllers_(world.controllers.size()),
      hubs_(world.hubs.size()),
      devices_(world.devices.size()) {
  NameControllers();
}

std::string UsbNamer::UsbDeviceKey(uint16_t vendorId, uint16_t productId) {
  return Format("Vid_%04x&Pid_%04x", vendorId, productId);
}

std::string UsbNamer::InquiryIdText(const std::string& field) {
  std::string s = field;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u > 0x7F || c == ',') c = '_';
  }
  return s;
}

std::string UsbNamer::UsbstorDeviceKey(const StorageLun& lun) {
  return Format("%s&Ven_%s&Prod_%s&Rev_%s", StorageTypeWord(lun),
                InquiryIdText(lun.vendor.substr(0, 8)).c_str(),
                InquiryIdText(lun.product.substr(0, 16)).c_str(),
                InquiryIdText(lun.revision.substr(0, 4)).c_str());
}

std::string UsbNamer::IdPrefix(unsigned level, uint32_t hash, unsigned unique) {
  return Format("%x&%x&%x", level, hash, unique);
}

uint32_t UsbNamer::IdHash(const std::string& instanceId) {
  // FNV-1a over the upper-case id: ids differing only in case name one device.
  uint32_t h = 2166136261u;
  for (char c : Upper(instanceId)) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

std::string UsbNamer::DriverKey(const std::string& classGuid, unsigned number) {
  return Format("%s\\%04u", classGuid.c_str(), number);
}

std::string UsbNamer::HubSymbolicName(const std::string& instanceId) {
  return PathToSymbolic(instanceId) + "#" + guid::kUsbHubInterface;
}

std::string UsbNamer::SerialInstanceName(const std::string& serial) {
  if (serial.empty()) return {};
  std::string name = serial;
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7F || c == ',') return {};
    if (c == ' ') c = '_';
  }
  return name;
}

std::vector<uint8_t> UsbNamer::Utf16(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

std::string UsbNamer::NextPrefix(unsigned level, const std::string& instanceId) {
  uint32_t hash = IdHash(instanceId);
  for (unsigned unique = 0;; ++unique) {
    std::string p = IdPrefix(level, hash, unique);
    if (std::find(usedPrefixes_.begin(), usedPrefixes_.end(), p) == usedPrefixes_.end()) {
      usedPrefixes_.push_back(p);
      return p;
    }
  }
}

std::string UsbNamer::NextDriverKey(const std::string& classGuid) {
  for (auto& [g, n] : classCounters_) {
    if (g == classGuid) return DriverKey(classGuid, n++);
  }
  classCounters_.emplace_back(classGuid, 1u);
  return DriverKey(classGuid, 0);
}

int UsbNamer::FindHub(const std::string& name) const {
  std::string n = name;
  for (const char* prefix : {"\\\\.\\", "\\\\?\\", "\\??\\"}) {
    if (n.rfind(prefix, 0) == 0) {
      n = n.substr(4);
      break;
    }
  }
  for (size_t h = 0; h < hubs_.size(); ++h) {
    if (!hubs_[h].symbolicName.empty() && SameText(hubs_[h].symbolicName, n)) {
      return static_cast<int>(h);
    }
  }
  return kNone;
}

int UsbNamer::FindController(const std::string& name) const {
  for (size_t c = 0; c < controllers_.size(); ++c) {
    if (SameText(name, "\\\\.\\" + controllers_[c].hcdName) ||
        SameText(name, controllers_[c].interfacePath)) {
      return static_cast<int>(c);
    }
  }
  return kNone;
}

void UsbNamer::NameControllers() {
  // Host controllers, their root hubs and everything below them, in walk order,
  // so driver key numbers and prefixes follow the topology.
  for (size_t c = 0; c < world_.controllers.size(); ++c) {
    const HostController& hc = world_.controllers[c];
    ControllerNames& cn = controllers_[c];
    DevNodeNames& n = cn.node;
    uint8_t progIf = hc.kind == HostControllerKind::kEhci   ? 0x20
                     : hc.kind == HostControllerKind::kOhci ? 0x10
                                                            : 0x00;
    std::string vd = Format("VEN_%04X&DEV_%04X", hc.pciVendorId, hc.pciDeviceId);
    n.enumerator = "PCI";
    n.deviceKey = Format("%s&SUBSYS_%08X&REV_%02X", vd.c_str(), hc.pciSubsystemId, hc.pciRevision);
    std::string busPrefix = IdPrefix(3, IdHash(Format("PCI\\BUS_%02X", hc.pciBus)), 0);
    n.instanceName =
        Format("%s&%02X", busPrefix.c_str(), (hc.pciDevice << 3) | (hc.pciFunction & 7));
    n.instanceId = "PCI\\" + n.deviceKey + "\\" + n.instanceName;
    n.childPrefix = NextPrefix(4, n.instanceId);
    n.childPrefixUsed = true;
    n.classGuid = guid::kUsbClass;
    n.className = "USB";
    n.driverKey = NextDriverKey(n.classGuid);
    if (!hc.description.empty()) {
      n.description = hc.description;
    } else if (hc.kind == HostControllerKind::kEhci) {
      n.description = "Standard PCI to USB Enhanced Host Controller";
    } else if (hc.kind == HostControllerKind::kOhci) {
      n.description = "Standard OpenHCD USB Host Controller";
    } else {
      n.description = "Standard Universal PCI to USB Host Controller";
    }
    n.service = hc.kind == HostControllerKind::kEhci   ? "usbehci"
                : hc.kind == HostControllerKind::kOhci ? "usbohci"
                                                       : "usbuhci";
    n.manufacturer = "(Standard USB Host Controller)";
    n.location =
        Format("PCI bus %u, device %u, function %u", hc.pciBus, hc.pciDevice, hc.pciFunction & 7u);
    n.hardwareIds = {
        "PCI\\" + n.deviceKey, Format("PCI\\%s&SUBSYS_%08X", vd.c_str(), hc.pciSubsystemId),
        Format("PCI\\%s&CC_0C03%02X", vd.c_str(), progIf), Format("PCI\\%s&CC_0C03", vd.c_str())};
    n.compatibleIds = {Format("PCI\\%s&REV_%02X", vd.c_str(), hc.pciRevision),
                       "PCI\\" + vd,
                       Format("PCI\\VEN_%04X&CC_0C03%02X", hc.pciVendorId, progIf),
                       Format("PCI\\VEN_%04X&CC_0C03", hc.pciVendorId),
                       Format("PCI\\VEN_%04X", hc.pciVendorId),
                       Format("PCI\\CC_0C03%02X", progIf),
                       "PCI\\CC_0C03"};
    n.interfaceGuid = guid::kUsbHostControllerInterface;
    n.symbolicName = "\\??\\" + PathToSymbolic(n.instanceId) + "#" + n.interfaceGuid;
    cn.hcdName = Format("HCD%d", hc.index);
    cn.interfacePath = "\\\\?\\" + PathToSymbolic(n.instanceId) + "#" + n.interfaceGuid;

    if (hc.rootHub < 0 || static_cast<size_t>(hc.rootHub) >= world_.hubs.size()) continue;
    size_t r = static_cast<size_t>(hc.rootHub);
    DevNodeNames& rn = hubs_[r].node;
    rn.enumerator = "USB";
    rn.deviceKey = hc.IsEnhanced() ? "ROOT_HUB20" : "ROOT_HUB";
    rn.instanceName = n.childPrefix;
    rn.instanceId = "USB\\" + rn.deviceKey + "\\" + rn.instanceName;
    rn.childPrefix = NextPrefix(5, rn.instanceId);
    rn.classGuid = guid::kUsbClass;
    rn.className = "USB";
    rn.driverKey = NextDriverKey(rn.classGuid);
    rn.description = "USB Root Hub";
    rn.service = "usbhub";
    rn.manufacturer = "(Standard USB Host Controller)";
    std::string rootId =
        Format("USB\\%s&VID%04X&PID%04X", rn.deviceKey.c_str(), hc.pciVendorId, hc.pciDeviceId);
    rn.hardwareIds = {Format("%s&REV%04X", rootId.c_str(), hc.pciRevision), rootId,
                      "USB\\" + rn.deviceKey};
    rn.interfaceGuid = guid::kUsbHubInterface;
    hubs_[r].symbolicName = HubSymbolicName(rn.instanceId);
    rn.symbolicName = "\\??\\" + hubs_[r].symbolicName;
    NameHubPorts(r, 5);
  }
}

void UsbNamer::NameHubPorts(size_t hub, unsigned level) {
  const UsbHub& h = world_.hubs[hub];
  for (const UsbPort& p : h.ports) {
    if (p.device < 0 || static_cast<size_t>(p.device) >= world_.devices.size()) continue;
    NameDevice(static_cast<size_t>(p.device), hub, p.number, level);
  }
}

void UsbNamer::NameDevice(size_t device, size_t hub, uint8_t port, unsigned level) {
  const UsbDevice& d = world_.devices[device];
  DeviceNames& dn = devices_[device];
  // A malformed world may list a device twice (or a hub below itself): name it once.
  if (!dn.usb.instanceId.empty()) return;
  DevNodeNames& n = dn.usb;
  DevNodeNames& parent = hubs_[hub].node;
  n.enumerator = "USB";
  n.deviceKey = UsbDeviceKey(d.VendorId(), d.ProductId());
  std::string serialName = SerialInstanceName(d.serialNumber);
  std::string serialId = "USB\\" + n.deviceKey + "\\" + serialName;
  // A serial number already taken by a device of the same ids names only the
  // first one; the second is told apart by its port, as Windows does.
  bool taken = std::any_of(usedInstanceIds_.begin(), usedInstanceIds_.end(),
                           [&](const std::string& id) { return SameText(id, serialId); });
  dn.usesSerial = !serialName.empty() && !taken;
  if (dn.usesSerial) {
    n.instanceName = serialName;
  } else {
    n.instanceName = Format("%s&%u", parent.childPrefix.c_str(), port);
    parent.childPrefixUsed = true;
  }
  n.instanceId = "USB\\" + n.deviceKey + "\\" + n.instanceName;
  usedInstanceIds_.push_back(n.instanceId);
  n.childPrefix = NextPrefix(level + 1, n.instanceId);

  FunctionClass f = FunctionOf(d);
  std::string product = d.StringText(d.ProductIndex());
  n.location = product;
  n.hardwareIds = {
      Format("USB\\Vid_%04x&Pid_%04x&Rev_%04x", d.VendorId(), d.ProductId(), d.BcdDevice()),
      Format("USB\\Vid_%04x&Pid_%04x", d.VendorId(), d.ProductId())};
  n.compatibleIds = {
      Format("USB\\Class_%02x&SubClass_%02x&Prot_%02x", f.cls, f.subClass, f.protocol),
      Format("USB\\Class_%02x&SubClass_%02x", f.cls, f.subClass), Format("USB\\Class_%02x", f.cls)};
  n.classGuid = guid::kUsbClass;
  n.className = "USB";
  n.interfaceGuid = guid::kUsbDeviceInterface;
  if (d.isHub) {
    n.description = "Generic USB Hub";
    n.service = "usbhub";
    n.manufacturer = "(Generic USB Hub)";
    n.interfaceGuid = guid::kUsbHubInterface;
  } else if (f.cls == 0x08) {
    n.description = "USB Mass Storage Device";
    n.service = "USBSTOR";
    n.manufacturer = "Compatible USB storage device";
  } else if (f.cls == 0x03) {
    n.description = "USB Human Interface Device";
    n.service = "HidUsb";
    n.manufacturer = "(Standard system devices)";
    n.classGuid = guid::kHidClass;
    n.className = "HIDClass";
  } else {
    n.description = product.empty() ? "USB Device" : product;
    n.manufacturer = d.StringText(d.ManufacturerIndex());
  }
  if (!d.description.empty()) n.description = d.description;
  if (!d.service.empty()) n.service = d.service;
  n.driverKey = NextDriverKey(n.classGuid);
  n.symbolicName = "\\??\\" + PathToSymbolic(n.instanceId) + "#" + n.interfaceGuid;

  if (d.isHub && d.hub >= 0 && static_cast<size_t>(d.hub) < hubs_.size()) {
    size_t sub = static_cast<size_t>(d.hub);
    hubs_[sub].symbolicName = HubSymbolicName(n.instanceId);
    hubs_[sub].node = n;
    NameHubPorts(sub, level + 1);
    dn.usb = hubs_[sub].node;  // the walk below marks whether its prefix is used
    return;
  }

  if (f.cls == 0x03) {
    // The HID function node of a boot keyboard or mouse, or a generic HID device.
    DevNodeNames h;
    h.enumerator = "HID";
    h.deviceKey = n.deviceKey;
    h.instanceName = n.childPrefix + "&0000";
    h.instanceId = "HID\\" + h.deviceKey + "\\" + h.instanceName;
    h.childPrefix = NextPrefix(level + 2, h.instanceId);
    h.hardwareIds = {
        Format("HID\\Vid_%04x&Pid_%04x&Rev_%04x", d.VendorId(), d.ProductId(), d.BcdDevice()),
        Format("HID\\Vid_%04x&Pid_%04x", d.VendorId(), d.ProductId())};
    if (f.subClass == 1 && f.protocol == 1) {
      h.description = "HID Keyboard Device";
      h.classGuid = guid::kKeyboardClass;
      h.className = "Keyboard";
      h.service = "kbdhid";
      h.manufacturer = "(Standard keyboards)";
      h.compatibleIds = {"HID_DEVICE_SYSTEM_KEYBOARD", "HID_DEVICE_UP:0001_U:0006", "HID_DEVICE"};
    } else {
      h.description = "HID-compliant device";
      h.classGuid = guid::kHidClass;
      h.className = "HIDClass";
      h.manufacturer = "(Standard system devices)";
      h.compatibleIds = {"HID_DEVICE"};
    }
    h.driverKey = NextDriverKey(h.classGuid);
    n.childPrefixUsed = true;
    dn.functions.push_back(h);
  }
  dn.luns.resize(d.luns.size());
  for (size_t l = 0; l < d.luns.size(); ++l) NameLun(device, l, level + 1);
}

void UsbNamer::NameLun(size_t device, size_t lunPos, unsigned level) {
  const UsbDevice& d = world_.devices[device];
  const StorageLun& lun = d.luns[lunPos];
  DeviceNames& dn = devices_[device];
  LunNames& ln = dn.luns[lunPos];
  DevNodeNames& s = ln.storage;
  s.enumerator = "USBSTOR";
  s.deviceKey = UsbstorDeviceKey(lun);
  if (dn.usesSerial) {
    s.instanceName = Format("%s&%u", dn.usb.instanceName.c_str(), lun.lun);
  } else {
    s.instanceName = Format("%s&%u", dn.usb.childPrefix.c_str(), lun.lun);
    dn.usb.childPrefixUsed = true;
  }
  s.instanceId = "USBSTOR\\" + s.deviceKey + "\\" + s.instanceName;
  s.childPrefix = NextPrefix(level + 1, s.instanceId);
  std::string word = StorageTypeWord(lun);
  std::string v8 = PaddedIdText(lun.vendor, 8);
  std::string p16 = PaddedIdText(lun.product, 16);
  std::string r4 = PaddedIdText(lun.revision, 4);
  s.hardwareIds = {"USBSTOR\\" + word + v8 + p16 + r4, "USBSTOR\\" + word + v8 + p16,
                   "USBSTOR\\" + word + v8, "USBSTOR\\" + v8 + p16 + r4.substr(0, 1),
                   v8 + p16 + r4.substr(0, 1)};
  std::string vendor = Trimmed(lun.vendor.substr(0, std::min<size_t>(8, lun.vendor.size())));
  std::string product = Trimmed(lun.product.substr(0, std::min<size_t>(16, lun.product.size())));
  s.friendlyName =
      vendor.empty() ? product + " USB Device" : vendor + " " + product + " USB Device";
  if (word == "CdRom") {
    s.hardwareIds.insert(s.hardwareIds.end(), {"USBSTOR\\GenCdRom", "GenCdRom"});
    s.compatibleIds = {"USBSTOR\\CdRom", "USBSTOR\\RAW"};
    s.classGuid = guid::kCdRomClass;
    s.className = "CDROM";
    s.description = "CD-ROM Drive";
    s.service = "cdrom";
    s.manufacturer = "(Standard CD-ROM drives)";
  } else if (word == "SFloppy") {
    s.hardwareIds.insert(s.hardwareIds.end(), {"USBSTOR\\GenSFloppy", "GenSFloppy"});
    s.compatibleIds = {"USBSTOR\\SFloppy", "USBSTOR\\RAW"};
    s.classGuid = guid::kFloppyDiskClass;
    s.className = "FloppyDisk";
    s.description = "Floppy disk drive";
    s.service = "sfloppy";
    s.manufacturer = "(Standard floppy disk drives)";
  } else {
    s.hardwareIds.insert(s.hardwareIds.end(), {"USBSTOR\\GenDisk", "GenDisk"});
    s.compatibleIds = {"USBSTOR\\Disk", "USBSTOR\\RAW"};
    s.classGuid = guid::kDiskDriveClass;
    s.className = "DiskDrive";
    s.description = "Disk drive";
    s.service = "disk";
    s.manufacturer = "(Standard disk drives)";
  }
  s.driverKey = NextDriverKey(s.classGuid);
  std::string symbolic = PathToSymbolic(s.instanceId);

  MountedForm form = lun.mountedForm;
  if (form == MountedForm::kAuto) {
    form = word == "CdRom"     ? MountedForm::kCdRom
           : word == "SFloppy" ? MountedForm::kFloppy
           : lun.removable     ? MountedForm::kRemovableMedia
                               : MountedForm::kDiskSignature;
  }
  if (word == "Disk" && lun.removable) {
    // The disk class gives a removable disk a volume node of its own.
    ln.hasVolume = true;
    s.childPrefixUsed = true;
    DevNodeNames& v = ln.volume;
    v.enumerator = "STORAGE";
    v.deviceKey = "RemovableMedia";
    v.instanceName = s.childPrefix + "&RM";
    v.instanceId = "STORAGE\\RemovableMedia\\" + v.instanceName;
    v.childPrefix = NextPrefix(level + 2, v.instanceId);
    v.classGuid = guid::kVolumeClass;
    v.className = "Volume";
    v.description = "Generic volume";
    v.manufacturer = "(Standard volumes)";
    v.hardwareIds = {"STORAGE\\RemovableMedia"};
    v.compatibleIds = {"STORAGE\\Volume"};
    v.driverKey = NextDriverKey(v.classGuid);
    v.interfaceGuid = guid::kVolumeInterface;
    v.symbolicName = "\\??\\" + PathToSymbolic(v.instanceId) + "#" + v.interfaceGuid;
  }
  if (lun.driveLetter == 0) return;
  switch (form) {
    case MountedForm::kRemovableMedia:
      ln.mountedValue =
          Utf16("\\??\\STORAGE#RemovableMedia#" + s.childPrefix + "&RM#" + guid::kVolumeInterface);
      break;
    case MountedForm::kUsbstorDisk:
      ln.mountedValue = Utf16("_??_" + symbolic + "#" + guid::kDiskInterface);
      break;
    case MountedForm::kCdRom:
      ln.mountedValue = Utf16("\\??\\" + symbolic + "#" + guid::kCdRomInterface);
      break;
    case MountedForm::kFloppy:
      ln.mountedValue = Utf16("\\??\\" + symbolic + "#" + guid::kFloppyInterface);
      break;
    case MountedForm::kDiskSignature:
    case MountedForm::kAuto: {
      // Disk signature, then the first partition's byte offset (sector 63).
      uint32_t signature = IdHash(s.instanceId);
      uint64_t offset = 63 * 512;
      for (int i = 0; i < 4; ++i)
        ln.mountedValue.push_back(static_cast<uint8_t>(signature >> (8 * i)));
      for (int i = 0; i < 8; ++i)
        ln.mountedValue.push_back(static_cast<uint8_t>(offset >> (8 * i)));
      break;
    }
  }
}

}  // namespace plat::topo
