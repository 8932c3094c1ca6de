// The link to a real USB device over libusb, for the linux backend.
//
// Opening needs write access to the device's node in /dev/bus/usb (see the
// README for the udev rule); without it the open fails with
// kErrorAccessDenied. An interface that a kernel driver holds (a disk's
// usb-storage, a keyboard's usbhid) is never taken from it: transfers on its
// endpoints fail with kErrorBusy instead.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/usb/usb_device_link.h"
#include "platform/usb/usb_device_name.h"
#include "platform/usb/usb_link_resolver.h"

namespace plat::usb {

// The device at `bus`/`address`; null with *error (kErrorFileNotFound when
// there is no such device, kErrorAccessDenied without permission).
std::shared_ptr<UsbDeviceLink> OpenLibusbLink(int bus, int address, uint32_t* error);
// The device `name` names: matched by vendor id, product id and serial number
// (read from sysfs, which needs no permission) as SelectUsbCandidate does.
std::shared_ptr<UsbDeviceLink> OpenLibusbLink(const UsbDeviceName& name, uint32_t* error);
// A resolver over OpenLibusbLink(name), for SetUsbLinkResolver.
UsbLinkResolver LibusbLinkResolver();

// The bus status and the Windows error number of a libusb error code.
UsbStatus UsbStatusOfLibusb(int code);
uint32_t WinErrorOfLibusb(int code);

}  // namespace plat::usb
