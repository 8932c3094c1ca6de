/*
 * Turns a rig description into the list of exports: MakeRigExports picks the storage and test
 * devices, PlaceOf derives where each one sits, and the matching export class wraps it. Devices
 * are numbered per bus in description order, so reordering them changes their numbers.
 */
#include "sim/usbip/rig_exports.h"

#include <map>
#include <string>

#include "sim/usbip/storage_export.h"
#include "sim/usbip/test_device_export.h"

namespace sim::usbip {

// Walks from the device up to its controller, putting each hub's port in front: port 3 of a hub on
// port 1 of the first controller gives "1-1.3". If no controller matches the last parent, bus 1
// and high speed remain.
ExportPlace PlaceOf(const RigDescription& rig, const DeviceDescription& device, uint32_t devnum) {
  ExportPlace place;
  std::string ports = std::to_string(device.at.port);
  std::string parent = device.at.parent;
  // Up through the hubs to the controller; a loop in a bad description ends at its length.
  for (size_t guard = 0; guard <= rig.hubs.size(); ++guard) {
    const HubDescription* hub = nullptr;
    for (const HubDescription& h : rig.hubs) {
      if (h.name == parent) hub = &h;
    }
    if (!hub) break;
    ports = std::to_string(hub->at.port) + "." + ports;
    parent = hub->at.parent;
  }
  for (size_t i = 0; i < rig.controllers.size(); ++i) {
    if (rig.controllers[i].name == parent) {
      place.busnum = static_cast<uint32_t>(i + 1);
      place.highSpeed = rig.controllers[i].enhanced;
    }
  }
  place.busid = std::to_string(place.busnum) + "-" + ports;
  place.path = "/sys/devices/sim/" + rig.name + "/" + device.name;
  place.devnum = devnum;
  return place;
}

std::vector<std::shared_ptr<ExportedDevice>> MakeRigExports(const std::shared_ptr<Rig>& rig) {
  std::vector<std::shared_ptr<ExportedDevice>> out;
  const RigDescription& d = rig->Description();
  std::map<uint32_t, uint32_t> nextDevnum;  // per bus; 1 is the root hub's
  for (const DeviceDescription& device : d.devices) {
    const bool storage = device.kind == DeviceKind::kStick ||
                         device.kind == DeviceKind::kCardReader ||
                         device.kind == DeviceKind::kEmulated;
    if (!storage && device.kind != DeviceKind::kTestDevice) continue;
    // The number depends on the bus, which PlaceOf finds, so 0 is passed first and replaced below.
    ExportPlace place = PlaceOf(d, device, 0);
    uint32_t& devnum = nextDevnum[place.busnum];
    // A new map entry starts at 0, so the first device on a bus gets 2, the next 3.
    if (devnum == 0) devnum = 2;
    place.devnum = devnum++;
    if (storage) {
      out.push_back(std::make_shared<StorageExport>(rig, device.name, place));
    } else {
      out.push_back(std::make_shared<TestDeviceExport>(rig, device.name, place));
    }
  }
  return out;
}

}  // namespace sim::usbip
