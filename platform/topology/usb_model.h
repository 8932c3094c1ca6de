// The neutral model of the USB world: host controllers, their root hubs, hubs,
// ports, devices with their raw descriptors and strings, and the mass-storage
// units of a device with their drive letters. A backend (the simulated rig or
// the linux backend) fills one UsbWorld; the namer and the Windows-shaped views
// read it. Every link is an index into the world's vectors, so a world is plain
// data that can be copied and handed out as an immutable snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::topo {

// "No such element" for every index link of the model.
inline constexpr int kNone = -1;

enum class UsbSpeed : uint8_t { kLow = 0, kFull = 1, kHigh = 2 };

// UHCI and OHCI are USB 1.1 controllers; EHCI is the enhanced (USB 2.0) one.
enum class HostControllerKind : uint8_t { kUhci = 0, kOhci = 1, kEhci = 2 };

// Port connection states, numbered as the Windows hub driver numbers them.
enum ConnectionStatus : uint32_t {
  kNoDeviceConnected = 0,
  kDeviceConnected = 1,
  kDeviceFailedEnumeration = 2,
  kDeviceGeneralFailure = 3,
  kDeviceCausedOvercurrent = 4,
  kDeviceNotEnoughPower = 5,
  kDeviceNotEnoughBandwidth = 6,
  kDeviceHubNestedTooDeeply = 7,
  kDeviceInLegacyHub = 8,
};

// One open pipe of the current configuration: the 7-byte endpoint descriptor
// and the schedule offset the host controller gave it.
struct PipeInfo {
  std::array<uint8_t, 7> endpointDescriptor{};
  uint32_t scheduleOffset = 0;

  bool operator==(const PipeInfo&) const = default;
};

// One string descriptor as the device returns it for GET_DESCRIPTOR(STRING,
// index, languageId): bLength, bDescriptorType (3), then UTF-16LE characters.
// Index 0 (the language list) is not kept here; see UsbDevice::languageIds.
struct StringDescriptor {
  uint8_t index = 0;
  uint16_t languageId = 0;
  std::vector<uint8_t> bytes;

  bool operator==(const StringDescriptor&) const = default;
};

// How the mount manager names the volume of a storage unit under
// "\DosDevices\X:" in MountedDevices.
enum class MountedForm : uint8_t {
  kAuto = 0,        // from the unit: CD-ROM, floppy, removable media or disk signature
  kRemovableMedia,  // "\??\STORAGE#RemovableMedia#<prefix>&RM#{volume interface}"
  kUsbstorDisk,     // "_??_USBSTOR#Disk&Ven_..#<instance>#{disk interface}"
  kDiskSignature,   // 12 bytes: disk signature and partition offset (fixed disks)
  kCdRom,           // "\??\USBSTOR#CdRom&Ven_..#<instance>#{cdrom interface}"
  kFloppy,          // "\??\USBSTOR#SFloppy&Ven_..#<instance>#{floppy interface}"
};

// One logical unit of a USB mass-storage device.
struct StorageLun {
  uint8_t lun = 0;
  uint8_t peripheralType = 0;  // INQUIRY byte 0, low 5 bits: 0 direct access, 5 CD-ROM
  std::string vendor;          // INQUIRY vendor, product and revision texts as the
  std::string product;         // unit returns them (8, 16 and 4 characters,
  std::string revision;        // normally blank-padded)
  bool removable = true;       // INQUIRY RMB bit
  bool floppy = false;         // the unit is a USB floppy drive
  char driveLetter = 0;        // 'A'..'Z', or 0 when the unit has no letter
  bool volumePresent = true;   // a medium is present and its volume is mounted
  MountedForm mountedForm = MountedForm::kAuto;

  bool operator==(const StorageLun&) const = default;
};

// One USB device on a port (an external hub included).
struct UsbDevice {
  uint32_t stableId = 0;  // kept by the backend across snapshots; 0 lets the builder assign one
  std::array<uint8_t, 18> deviceDescriptor{};  // raw USB device descriptor
  std::vector<uint8_t> configDescriptor;       // all bytes GetDescriptor(CONFIGURATION) returns
  uint8_t currentConfiguration = 1;            // 0 when not configured
  UsbSpeed speed = UsbSpeed::kFull;
  uint16_t address = 0;                   // USB device address
  std::vector<uint16_t> languageIds;      // string descriptor 0; empty: no strings
  std::vector<StringDescriptor> strings;  // every (index, language) the device answers
  std::vector<PipeInfo> pipes;            // open pipes of the current configuration
  std::string serialNumber;               // iSerialNumber text (first language), "" none
  bool isHub = false;
  uint8_t deviceClass = 0;       // the class it works as: bDeviceClass, or interface 0's when 0
  std::vector<StorageLun> luns;  // mass-storage units, in LUN order
  int hub = kNone;               // isHub: index in UsbWorld::hubs of the hub it is
  std::string description;       // driver description; "" lets the namer choose
  std::string service;           // driver service name; "" lets the namer choose

  uint16_t VendorId() const { return Word(8); }
  uint16_t ProductId() const { return Word(10); }
  uint16_t BcdDevice() const { return Word(12); }
  uint16_t BcdUsb() const { return Word(2); }
  uint8_t ManufacturerIndex() const { return deviceDescriptor[14]; }
  uint8_t ProductIndex() const { return deviceDescriptor[15]; }
  uint8_t SerialIndex() const { return deviceDescriptor[16]; }
  // The string descriptor for (index, languageId), or null when the device has none.
  const StringDescriptor* FindString(uint8_t index, uint16_t languageId) const;
  // The text of string `index` in the first language as UTF-8, "" none.
  std::string StringText(uint8_t index) const;

  bool operator==(const UsbDevice&) const = default;

 private:
  uint16_t Word(size_t at) const {
    return static_cast<uint16_t>(deviceDescriptor[at] | (deviceDescriptor[at + 1] << 8));
  }
};

struct UsbPort {
  uint8_t number = 1;  // 1-based
  uint32_t connectionStatus = kNoDeviceConnected;
  int device = kNone;  // index in UsbWorld::devices, or kNone

  bool operator==(const UsbPort&) const = default;
};

// A root hub (device == kNone) or an external hub.
struct UsbHub {
  int controller = kNone;              // index in UsbWorld::controllers of the controller above it
  int device = kNone;                  // external hub: its own device; root hub: kNone
  int parentHub = kNone;               // external hub: the hub it hangs on
  uint8_t parentPort = 0;              // external hub: the port of that hub
  std::vector<uint8_t> hubDescriptor;  // the hub descriptor bytes (bDescLength first)
  bool busPowered = false;
  std::vector<UsbPort> ports;  // ports[i].number == i + 1

  bool IsRoot() const { return device == kNone; }
  uint8_t NumberOfPorts() const { return static_cast<uint8_t>(ports.size()); }

  bool operator==(const UsbHub&) const = default;
};

struct HostController {
  int index = 0;  // number n of "\\.\HCDn"
  HostControllerKind kind = HostControllerKind::kUhci;
  uint16_t pciVendorId = 0x8086;
  uint16_t pciDeviceId = 0;
  uint32_t pciSubsystemId = 0;  // subsystem id in the high word, subsystem vendor in the low
  uint8_t pciRevision = 0;
  uint8_t pciBus = 0;
  uint8_t pciDevice = 0x1D;
  uint8_t pciFunction = 0;
  int rootHub = kNone;      // index in UsbWorld::hubs
  std::string description;  // "" lets the namer choose

  bool IsEnhanced() const { return kind == HostControllerKind::kEhci; }

  bool operator==(const HostController&) const = default;
};

// A drive letter that is not on USB (a fixed disk), listed in MountedDevices
// with the value the mount manager keeps for it.
struct OtherVolume {
  char driveLetter = 'C';
  std::vector<uint8_t> mountedValue;

  bool operator==(const OtherVolume&) const = default;
};

struct UsbWorld {
  std::vector<HostController> controllers;
  std::vector<UsbHub> hubs;
  std::vector<UsbDevice> devices;
  std::vector<std::string> otherDisks;  // instance ids of non-USB disks ("IDE\\Disk...\\...")
  std::vector<OtherVolume> otherVolumes;

  // Index of the device with the stable id, or kNone.
  int FindDevice(uint32_t stableId) const;
  // Index of the controller numbered `hcdIndex`, or kNone.
  int FindController(int hcdIndex) const;
  // The hub and port a device is connected to; false when it is on no port.
  bool LocateDevice(int device, int& hub, uint8_t& port) const;
  // The controller a hub (root or external) lies under, or kNone.
  int ControllerOfHub(int hub) const;
  // Hub depth: 0 for a root hub, 1 for a hub on a root port, ...
  int HubDepth(int hub) const;

  bool operator==(const UsbWorld&) const = default;
};

}  // namespace plat::topo
