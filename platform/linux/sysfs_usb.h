// Reads the USB devices of the machine from sysfs ("/sys/bus/usb/devices"):
// root hubs with the PCI function of their host controller, hubs, and devices
// with their raw descriptors, speed, address and strings. The result is plain
// data that compares equal while nothing changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::lnx {

// The PCI function a host controller is, from its sysfs folder ("0000:00:1d.7").
struct SysfsPciFunction {
  bool present = false;
  std::string address;  // "0000:00:1d.7"
  uint8_t bus = 0, device = 0, function = 0;
  uint16_t vendorId = 0, deviceId = 0;
  uint16_t subsystemVendorId = 0, subsystemDeviceId = 0;
  uint8_t revision = 0;
  uint32_t classCode = 0;  // 0x0C0320 for an enhanced controller

  bool operator==(const SysfsPciFunction&) const = default;
};

struct SysfsUsbDevice {
  std::string name;    // "usb1" for a root hub, "1-1.2" for a device
  std::string parent;  // the hub it hangs on ("usb1", "1-1"); "" for a root hub
  uint8_t port = 0;    // its port on that hub
  int busnum = 0;
  int devnum = 0;
  double speedMbps = 0;              // "speed": 1.5, 12, 480, 5000...
  std::vector<uint8_t> descriptors;  // device descriptor, then configuration descriptors
  int configurationValue = 0;        // "bConfigurationValue"; 0 when not configured
  int maxchild = 0;                  // ports of a hub
  // The descriptor's fields as separate attributes, for a device whose
  // descriptors cannot be read.
  uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
  uint8_t deviceClass = 0;
  std::string manufacturer, product, serial;  // the strings the kernel read ("" none)
  bool hasManufacturer = false, hasProduct = false, hasSerial = false;
  SysfsPciFunction pci;  // root hubs: their controller

  bool IsRootHub() const { return parent.empty(); }
  bool operator==(const SysfsUsbDevice&) const = default;
};

struct SysfsUsbScan {
  std::vector<SysfsUsbDevice> devices;  // sorted by name
  bool operator==(const SysfsUsbScan&) const = default;
};

// Reads `sysRoot` + "/bus/usb/devices"; interfaces ("1-1:1.0") and entries
// whose names make no sense are left out.
SysfsUsbScan ScanUsbDevices(const std::string& sysRoot);

// "1-1.2" -> parent "1-1", port 2; "1-3" -> "usb1", 3. False for other names.
bool SplitUsbDeviceName(const std::string& name, std::string& parent, uint8_t& port);

}  // namespace plat::lnx
