// Picking the real device a vendor-driver name means, among the USB devices
// of this machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/usb_device_name.h"

namespace plat::usb {

struct UsbCandidate {
  int bus = 0;
  int address = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string serial;  // "" when the device has none (or it could not be read)
};

// The index of the candidate `name` names, or -1. Vendor and product ids must
// match. A name with a serial number takes the candidate with that serial
// (compared without case, as Windows ids are); a name of the port form takes
// the only candidate with those ids, and none when there are several, since
// the port suffix cannot tell them apart.
int SelectUsbCandidate(const std::vector<UsbCandidate>& candidates, const UsbDeviceName& name);

}  // namespace plat::usb
