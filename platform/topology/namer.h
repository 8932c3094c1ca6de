// The one namer: turns a UsbWorld into every id string Windows would give it
// (instance ids with serial or port suffix, ParentIdPrefix values, USBSTOR keys,
// hub and interface symbolic names, MountedDevices values, driver keys,
// descriptions and hardware ids), so that every view agrees by construction.
// The hash-like parts are derived from the instance ids of the model, so the
// same topology gets the same names on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/topology/usb_model.h"

namespace plat::topo {

// The names of one device node. `instanceId` is the id in the case the
// registry keeps it ("USB\Vid_0781&Pid_5567\5&2f2a3b1c&0&3"); the device tree
// answers it in upper case, as the configuration manager does.
struct DevNodeNames {
  std::string enumerator;        // "PCI", "USB", "USBSTOR", "STORAGE", "HID"
  std::string deviceKey;         // "ROOT_HUB20", "Vid_0781&Pid_5567", "Disk&Ven_..&Prod_..&Rev_.."
  std::string instanceName;      // "<serial>", "5&2f2a3b1c&0&3", "<serial>&0", ...
  std::string instanceId;        // enumerator\deviceKey\instanceName
  std::string childPrefix;       // ParentIdPrefix its children without own unique ids get
  bool childPrefixUsed = false;  // a child carries childPrefix (the key gets "ParentIdPrefix")
  std::string classGuid;         // "{36fc9e60-c465-11cf-8056-444553540000}"
  std::string className;         // "USB", "DiskDrive", ...
  std::string driverKey;         // "{36fc9e60-c465-11cf-8056-444553540000}\0005"
  std::string description;       // DeviceDesc and the class key's DriverDesc
  std::string friendlyName;      // "" none
  std::string service;           // "" none
  std::string manufacturer;      // Mfg
  std::string location;          // LocationInformation, "" none
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
  std::string symbolicName;   // "\??\..." under Device Parameters, "" none
  std::string interfaceGuid;  // interface class of symbolicName
};

struct ControllerNames {
  DevNodeNames node;
  std::string hcdName;        // "HCD0"
  std::string interfacePath;  // "\\?\PCI#VEN_..#3&..&0&EF#{3abf6f2d-...}"
};

struct HubNames {
  DevNodeNames node;         // the root hub's node, or the external hub's device node
  std::string symbolicName;  // "USB#ROOT_HUB20#4&2c2a5b3e&0#{f18a0e88-...}" (no "\\.\" prefix)
};

struct LunNames {
  DevNodeNames storage;               // USBSTOR\<type>&Ven_..&Prod_..&Rev_..\<instance>
  bool hasVolume = false;             // a removable-media volume node below it
  DevNodeNames volume;                // STORAGE\RemovableMedia\<prefix>&RM
  std::vector<uint8_t> mountedValue;  // the "\DosDevices\X:" value; empty without a letter
};

struct DeviceNames {
  DevNodeNames usb;
  std::vector<DevNodeNames> functions;  // HID function nodes below the USB node
  std::vector<LunNames> luns;           // parallel to UsbDevice::luns
  bool usesSerial = false;              // the instance name is the serial number
};

class UsbNamer {
 public:
  // Names every element of `world`, which must outlive the namer.
  explicit UsbNamer(const UsbWorld& world);

  const UsbWorld& World() const { return world_; }
  const ControllerNames& Controller(size_t controller) const { return controllers_[controller]; }
  const HubNames& Hub(size_t hub) const { return hubs_[hub]; }
  const DeviceNames& Device(size_t device) const { return devices_[device]; }

  // The hub whose symbolic name is `name` (with or without a "\\.\", "\\?\" or
  // "\??\" prefix; any case), or kNone.
  int FindHub(const std::string& name) const;
  // The controller whose interface path or "\\.\HCDn" name is `name`, or kNone.
  int FindController(const std::string& name) const;

  // "Vid_0781&Pid_5567", the key of a USB device under Enum\USB.
  static std::string UsbDeviceKey(uint16_t vendorId, uint16_t productId);
  // The USBSTOR device key of a unit: "Disk&Ven_<v>&Prod_<p>&Rev_<r>" ("CdRom",
  // "SFloppy", "Other" for other units).
  static std::string UsbstorDeviceKey(const StorageLun& lun);
  // An INQUIRY text as it appears in an id: trailing blanks (and NULs) cut,
  // every other blank or unusual character written as '_'.
  static std::string InquiryIdText(const std::string& field);
  // "7&1a2b3c4d&0": level, hash and uniqueness counter in hexadecimal.
  static std::string IdPrefix(unsigned level, uint32_t hash, unsigned unique);
  static uint32_t IdHash(const std::string& instanceId);
  // "{36fc9e60-c465-11cf-8056-444553540000}\0005".
  static std::string DriverKey(const std::string& classGuid, unsigned number);
  // "USB#ROOT_HUB20#4&2c2a5b3e&0#{f18a0e88-...}" of a hub instance id.
  static std::string HubSymbolicName(const std::string& instanceId);
  // The instance name a serial number gives, or "" when Windows would not use
  // it (empty, or holding a character below 0x20, above 0x7F or a ',').
  static std::string SerialInstanceName(const std::string& serial);
  // A text as UTF-16LE bytes without a terminator.
  static std::vector<uint8_t> Utf16(const std::string& text);

 private:
  void NameControllers();
  void NameHubPorts(size_t hub, unsigned level);
  void NameDevice(size_t device, size_t hub, uint8_t port, unsigned level);
  void NameLun(size_t device, size_t lun, unsigned level);
  std::string NextPrefix(unsigned level, const std::string& instanceId);
  std::string NextDriverKey(const std::string& classGuid);

  const UsbWorld& world_;
  std::vector<ControllerNames> controllers_;
  std::vector<HubNames> hubs_;
  std::vector<DeviceNames> devices_;
  std::vector<std::string> usedPrefixes_;
  std::vector<std::string> usedInstanceIds_;
  std::vector<std::pair<std::string, unsigned>> classCounters_;
};

}  // namespace plat::topo
