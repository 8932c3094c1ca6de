/*
 * Maps raw descriptor bytes to fixed texts; the results are string literals, never null and not to
 * be freed.
 */
#include "zamble/test/descriptor_names.h"

namespace zamble {

const char* DescriptorTypeName(uint32_t type) {
  static const char* const kNames[] = {
      "USB_DEVICE_DESCRIPTOR_TYPE",       "USB_CONFIGURATION_DESCRIPTOR_TYPE",
      "USB_STRING_DESCRIPTOR_TYPE",       "USB_INTERFACE_DESCRIPTOR_TYPE",
      "USB_ENDPOINT_DESCRIPTOR_TYPE",     "USB_RESERVED_DESCRIPTOR_TYPE",
      "USB_CONFIG_POWER_DESCRIPTOR_TYPE", "USB_INTERFACE_POWER_DESCRIPTOR_TYPE",
  };
  uint32_t low = type & 0xFF;
  // The range check keeps the index within the eight entries: 0x0102 is cut to 2 and gives
  // kNames[1], the configuration name.
  if (low >= 1 && low <= 8) return kNames[low - 1];
  return "??? UNKNOWN!!";
}

const char* EndpointTypeName(uint32_t attributes) {
  static const char* const kNames[] = {
      "USB_ENDPOINT_TYPE_CONTROL",
      "USB_ENDPOINT_TYPE_ISOCHRONOUS",
      "USB_ENDPOINT_TYPE_BULK",
      "USB_ENDPOINT_TYPE_INTERRUPT",
  };
  // The mask alone bounds the index: 0x0D gives 1, isochronous.
  return kNames[attributes & 3];
}

const char* ConfigAttributesName(uint32_t attributes) {
  switch (attributes & 0xC0) {
    case 0x40:
      return "USB_CONFIG_SELF_POWERED";
    case 0x80:
      return "USB_CONFIG_BUS_POWERED";
    default:
      return "??? UNKNOWN!!";
  }
}

}  // namespace zamble
