/*
 * Turns a device name into a link in three steps: snapshot the world, find the named device, look
 * up its test device by stable id.
 */
#include "sim/testdev/test_device_resolver.h"

#include "platform/base/win_types.h"

namespace sim {

plat::usb::UsbLinkResolver MakeTestDeviceResolver(UsbWorldSnapshot world, TestDeviceLookup lookup) {
  return [world = std::move(world), lookup = std::move(lookup)](
             const plat::usb::UsbDeviceName& name,
             uint32_t* error) -> std::shared_ptr<plat::usb::UsbDeviceLink> {
    // Set before the first step, so each early return already carries the error. A successful
    // lookup leaves it set as well; the returned link tells success.
    if (error) *error = plat::kErrorFileNotFound;
    std::shared_ptr<const plat::topo::UsbWorld> snapshot = world ? world() : nullptr;
    if (!snapshot) return nullptr;
    int index = plat::usb::FindUsbDevice(*snapshot, name);
    if (index == plat::topo::kNone) return nullptr;
    std::shared_ptr<UsbTestDevice> device =
        lookup ? lookup(snapshot->devices[static_cast<size_t>(index)].stableId) : nullptr;
    return device ? device->OpenLink() : nullptr;
  };
}

}  // namespace sim
