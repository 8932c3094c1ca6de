// Builds a UsbWorld for tests and backends: host controllers with their root
// hubs, external hubs on ports, and devices made from a short description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/topology/usb_model.h"

namespace plat::topo {

// What a device is made from; MakeDevice turns it into raw descriptors.
struct DeviceSpec {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0x0100;
  uint16_t bcdUsb = 0x0200;
  uint8_t deviceClass = 0;
  uint8_t deviceSubClass = 0;
  uint8_t deviceProtocol = 0;
  uint8_t maxPacketSize0 = 64;
  std::string manufacturer;  // "" no string
  std::string product;       // "" no string
  std::string serialNumber;  // "" no serial number string
  std::vector<uint16_t> languageIds{0x0409};
  std::vector<uint8_t> configDescriptor;  // empty: one configuration without interfaces
  UsbSpeed speed = UsbSpeed::kHigh;
  std::vector<StorageLun> luns;
  uint32_t stableId = 0;
  std::string description;
  std::string service;
};

// The device of a spec: device descriptor (strings 1, 2, 3 for manufacturer,
// product and serial number when given), the strings in every language, the
// pipes of the configuration, the class it works as.
UsbDevice MakeDevice(const DeviceSpec& spec);

// A bulk-only mass-storage device (interface 08/06/50, bulk IN 0x81 and OUT 0x02)
// at `speed`: its bulk endpoints take 512-byte packets at high speed, 64 at full speed.
DeviceSpec MassStorageSpec(uint16_t vendorId, uint16_t productId, const std::string& manufacturer,
                           const std::string& product, const std::string& serialNumber,
                           UsbSpeed speed = UsbSpeed::kHigh);
// A storage unit with INQUIRY texts, blank-padded to 8, 16 and 4 characters.
StorageLun MakeLun(uint8_t lun, const std::string& vendor, const std::string& product,
                   const std::string& revision, char driveLetter, bool removable = true);
// A low-speed HID boot keyboard (interface 03/01/01, interrupt IN 0x81).
DeviceSpec KeyboardSpec(uint16_t vendorId, uint16_t productId, const std::string& product);
// A hub device (class 9) of the given speed.
DeviceSpec HubSpec(uint16_t vendorId, uint16_t productId, UsbSpeed speed = UsbSpeed::kHigh);

class UsbWorldBuilder {
 public:
  UsbWorldBuilder() = default;

  // A host controller "\\.\HCD<hcdIndex>" with a root hub of `rootPorts`
  // ports; returns the root hub's index. A PCI device id of 0 picks one by kind.
  int AddHostController(int hcdIndex, HostControllerKind kind, int rootPorts,
                        uint16_t pciDeviceId = 0);
  // The controller added with `hcdIndex` (for PCI ids, location, description),
  // or null when there is none.
  HostController* Controller(int hcdIndex);
  // Connects a device on a port; returns its index. The address is given by
  // its controller, in order of connection; its stable id when it has none.
  int AddDevice(int hub, uint8_t port, UsbDevice device);
  // Connects an external hub on a port; returns the new hub's index.
  int AddHub(int parentHub, uint8_t port, UsbDevice hubDevice, int ports, bool busPowered = false);
  // Sets the connection status of a port (a device that failed enumeration).
  void SetPortStatus(int hub, uint8_t port, uint32_t status);
  // Index of the root hub of the controller numbered `hcdIndex`, or kNone.
  int RootHub(int hcdIndex) const;

  UsbWorld& World() { return world_; }
  const UsbWorld& World() const { return world_; }
  std::shared_ptr<const UsbWorld> Snapshot() const;

 private:
  UsbPort* Port(int hub, uint8_t port);
  UsbWorld world_;
  std::vector<uint16_t> nextAddress_;  // per controller position
  uint32_t nextStableId_ = 1;
};

}  // namespace plat::topo
