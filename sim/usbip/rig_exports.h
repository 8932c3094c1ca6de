// The devices of a rig that the USB/IP server exports: every mass-storage
// device (the flash controller family, sticks, card readers) and the USB
// test device, each with a bus id from its place in the rig's tree
// ("<controller>-<port>.<port>...", the controller numbered from 1 in the
// order of the rig file), as the host's own bus ids read.
#pragma once

#include <memory>
#include <vector>

#include "sim/rig/rig.h"
#include "sim/usbip/exported_device.h"

namespace sim::usbip {

std::vector<std::shared_ptr<ExportedDevice>> MakeRigExports(const std::shared_ptr<Rig>& rig);

// Where the rig file puts device `device`: its bus id, numbers and speed.
ExportPlace PlaceOf(const RigDescription& rig, const DeviceDescription& device, uint32_t devnum);

}  // namespace sim::usbip
