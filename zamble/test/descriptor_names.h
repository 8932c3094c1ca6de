// Names of standard descriptor types, endpoint types and configuration
// attributes as the descriptor printouts of the test log show them.
#pragma once

#include <cstdint>

namespace zamble {

// The low byte 1 to 8 gives "USB_DEVICE_DESCRIPTOR_TYPE" ..
// "USB_INTERFACE_POWER_DESCRIPTOR_TYPE"; anything else "??? UNKNOWN!!".
const char* DescriptorTypeName(uint32_t type);
// Bits 0-1: "USB_ENDPOINT_TYPE_CONTROL", ..._ISOCHRONOUS, ..._BULK, ..._INTERRUPT.
const char* EndpointTypeName(uint32_t attributes);
// attributes AND 0xC0: 0x40 "USB_CONFIG_SELF_POWERED", 0x80
// "USB_CONFIG_BUS_POWERED", anything else "??? UNKNOWN!!".
const char* ConfigAttributesName(uint32_t attributes);

}  // namespace zamble
