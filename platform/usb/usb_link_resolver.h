// How the vendor driver finds the device behind a name: one installable
// resolver for the process. The backend in use installs it: the simulated
// rig hands out its test devices, the linux backend opens real devices
// through libusb (LibusbLinkResolver). Without a resolver no device opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "platform/usb/usb_device_link.h"
#include "platform/usb/usb_device_name.h"

namespace plat::usb {

// The link to the device `name` names, or null with *error set to a Windows
// error number (kErrorFileNotFound when no such device is present,
// kErrorAccessDenied without permission). Called on the thread that opens.
using UsbLinkResolver =
    std::function<std::shared_ptr<UsbDeviceLink>(const UsbDeviceName& name, uint32_t* error)>;

// Installs the resolver; an empty function removes it.
void SetUsbLinkResolver(UsbLinkResolver resolver);
std::shared_ptr<UsbDeviceLink> ResolveUsbLink(const UsbDeviceName& name, uint32_t* error);

// The device of `world` whose symbolic name (as the namer gives it, and the
// registry's "SymbolicName" holds it) is `name`, compared without case, or
// topo::kNone. A resolver over a model of the USB world starts here.
int FindUsbDevice(const topo::UsbWorld& world, const UsbDeviceName& name);

// A resolver that hands a name to `open` only when it names a device of the
// world `world` gives now, so only the devices the views list are opened.
// Once the source is gone, or without `open`, nothing resolves
// (kErrorFileNotFound).
UsbLinkResolver MakeWorldBoundResolver(std::weak_ptr<const topo::UsbWorldSource> world,
                                       UsbLinkResolver open);

// A resolver over `open` that gives every open of one device name the same
// link while any holder keeps it, as the vendor driver lets the handles of a
// device and of its pipes work side by side; a real device's interface can
// be taken by one open only. A held link whose device is gone is not handed
// out again: the name is opened afresh.
UsbLinkResolver SharedLinkResolver(UsbLinkResolver open);

}  // namespace plat::usb
