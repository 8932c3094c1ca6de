// Places test devices in the vendor driver's world: a resolver that finds
// the device a name names in the rig's USB world and hands out a link to it.
//
// The rig installs it with plat::usb::SetUsbLinkResolver, giving the
// snapshot of its USB world and its test devices by the stable id they have
// in that world.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/topology/usb_model.h"
#include "platform/usb/usb_link_resolver.h"
#include "sim/testdev/usb_test_device.h"

namespace sim {

using UsbWorldSnapshot = std::function<std::shared_ptr<const plat::topo::UsbWorld>()>;
// The test device with the stable id, or null (another kind of device).
using TestDeviceLookup = std::function<std::shared_ptr<UsbTestDevice>(uint32_t stableId)>;

// Names that match no plugged test device fail with kErrorFileNotFound.
plat::usb::UsbLinkResolver MakeTestDeviceResolver(UsbWorldSnapshot world, TestDeviceLookup lookup);

}  // namespace sim
