// Turns what sysfs shows of the USB world into the neutral model: each PCI
// host controller with one root hub (the root hubs of one controller share
// it, their ports one after the other), hubs with their ports, devices with
// their descriptors and strings, and the units of mass-storage devices with
// the drive letters the disks got.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/sysfs_disks.h"
#include "platform/linux/sysfs_usb.h"
#include "platform/linux/usb_probe.h"
#include "platform/topology/usb_model.h"

namespace plat::lnx {

// Stable ids of the devices across snapshots: the same device (sysfs name,
// bus and address) keeps its id; a replugged one gets a new one.
class StableIds {
 public:
  uint32_t IdOf(const std::string& key);
  // Forgets every key not asked for since the last Prune.
  void Prune();

 private:
  std::map<std::string, uint32_t> ids_;
  std::map<std::string, bool> asked_;
  uint32_t next_ = 1;
};

// The key a device is known by to StableIds and to the probe cache.
std::string DeviceKey(const SysfsUsbDevice& d);

// `disks` and `letters` are parallel (a letter of 0: the disk has none);
// `probed` holds what the probe read, by DeviceKey.
topo::UsbWorld BuildUsbWorld(const SysfsUsbScan& scan, const std::vector<UsbDisk>& disks,
                             const std::vector<char>& letters,
                             const std::map<std::string, ProbedDevice>& probed, StableIds& ids);

// The string indexes a device's descriptor names (manufacturer, product, serial).
std::vector<uint8_t> StringIndexes(const SysfsUsbDevice& d);
// Whether a device is a hub whose USB 2.0 hub descriptor can be asked for.
bool IsUsb2Hub(const SysfsUsbDevice& d);

}  // namespace plat::lnx
