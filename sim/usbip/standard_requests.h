// Answers to the standard GET_DESCRIPTOR request from a device's model in
// the USB world (device, configuration, string, device qualifier and
// other-speed descriptors), shared by the exported devices that do not run
// firmware of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/topology/usb_model.h"

namespace sim::usbip {

// The descriptor GET_DESCRIPTOR(wValue, wIndex) asks for, not cut to wLength;
// nothing when the device has no such descriptor (it stalls).
std::optional<std::vector<uint8_t>> DescriptorOf(const plat::topo::UsbDevice& device,
                                                 uint16_t wValue, uint16_t wIndex);

// The setup packet's fields.
struct Setup {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
};
Setup ParseSetup(const uint8_t* bytes);  // 8 bytes, little-endian words

}  // namespace sim::usbip
