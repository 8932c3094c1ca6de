// The Windows error number a vendor-driver call reports for a bus status.
#pragma once

#include <cstdint>

#include "platform/usb/usb_device_link.h"

namespace plat::usb {

// kOk gives kErrorSuccess; a stall, a broken-off transfer or babble give
// kErrorGenFailure (what the driver's failed request turns into), a gone
// device kErrorDeviceNotConnected, a timeout kErrorSemTimeout.
uint32_t WinErrorOf(UsbStatus status);
const char* UsbStatusName(UsbStatus status);

}  // namespace plat::usb
