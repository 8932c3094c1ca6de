// The vendor driver's handle objects: the device itself and its pipes, as
// CreateFile opens them by name. The device answers the vendor I/O controls
// (vendor_ioctl.h); a pipe answers them too and moves its data with
// ReadFile (IN pipes) and WriteFile (OUT pipes), one synchronous transfer of
// the whole buffer per call. A short transfer is a success with the count
// that came; a failed one sets the last error from the bus status
// (usb_status.h) and reports the bytes moved before it broke off.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device/handle.h"
#include "platform/usb/usb_device_link.h"
#include "platform/usb/usb_device_name.h"

namespace plat::usb {

// How long the driver lets one request run before it gives up.
inline constexpr uint32_t kControlTimeoutMs = 5000;
inline constexpr uint32_t kPipeTimeoutMs = 5000;

// Opens what `path` names (kDevice or kPipe) through the installed resolver.
// Null with *error: kErrorFileNotFound for a device that is not present or a
// pipe the current configuration lacks, or what the resolver reported.
// Opening a pipe resets it (its halt and data toggle cleared, as RESET_PIPE
// does), so every handle starts on a clean pipe and the device's data on it
// from its start.
std::shared_ptr<HandleObject> OpenVendorObject(const VendorPath& path, uint32_t* error);

}  // namespace plat::usb
