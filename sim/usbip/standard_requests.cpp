/*
 * Decodes setup packets and looks up the descriptor a request names in a device model, which it
 * leaves unchanged. The caller cuts the bytes to wLength and turns an empty result into a stall.
 */
#include "sim/usbip/standard_requests.h"

#include "platform/topology/descriptors.h"

namespace sim::usbip {

Setup ParseSetup(const uint8_t* b) {
  Setup s;
  s.bmRequestType = b[0];
  s.bRequest = b[1];
  s.wValue = static_cast<uint16_t>(b[2] | b[3] << 8);
  s.wIndex = static_cast<uint16_t>(b[4] | b[5] << 8);
  s.wLength = static_cast<uint16_t>(b[6] | b[7] << 8);
  return s;
}

std::optional<std::vector<uint8_t>> DescriptorOf(const plat::topo::UsbDevice& device,
                                                 uint16_t wValue, uint16_t wIndex) {
  // The high byte is the type and the low byte the index: 0x0302 asks for string 2. wIndex matters
  // only for strings, as the language.
  const uint8_t type = static_cast<uint8_t>(wValue >> 8);
  const uint8_t index = static_cast<uint8_t>(wValue);
  const std::vector<uint8_t> dd(device.deviceDescriptor.begin(), device.deviceDescriptor.end());
  switch (type) {
    case plat::topo::kDeviceDescriptorType:
      return dd;
    case plat::topo::kConfigurationDescriptorType:
      if (index != 0 || device.configDescriptor.empty()) return std::nullopt;
      return device.configDescriptor;
    case plat::topo::kStringDescriptorType: {
      if (device.languageIds.empty()) return std::nullopt;
      if (index == 0) return plat::topo::MakeLanguageDescriptor(device.languageIds);
      const plat::topo::StringDescriptor* s = device.FindString(index, wIndex);
      if (!s) return std::nullopt;
      return s->bytes;
    }
    case 6: {  // device qualifier: a high-speed capable device at the other speed
      if (device.BcdUsb() < 0x0200) return std::nullopt;
      // Copies the USB version, class triple, endpoint 0 packet size and configuration count from
      // the device descriptor; dd[17] needs its full 18 bytes.
      return std::vector<uint8_t>{10, 6, dd[2], dd[3], dd[4], dd[5], dd[6], dd[7], dd[17], 0};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace sim::usbip
