// Makers of raw USB descriptors for the model: device, configuration (with its
// interfaces, endpoints and class-specific descriptors), string and hub
// descriptors, all in the byte layouts of the USB specification.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/topology/usb_model.h"

namespace plat::topo {

inline constexpr uint8_t kDeviceDescriptorType = 1;
inline constexpr uint8_t kConfigurationDescriptorType = 2;
inline constexpr uint8_t kStringDescriptorType = 3;
inline constexpr uint8_t kInterfaceDescriptorType = 4;
inline constexpr uint8_t kEndpointDescriptorType = 5;
inline constexpr uint8_t kHubDescriptorType = 0x29;

struct DeviceDescriptorFields {
  uint16_t bcdUsb = 0x0200;
  uint8_t deviceClass = 0;
  uint8_t deviceSubClass = 0;
  uint8_t deviceProtocol = 0;
  uint8_t maxPacketSize0 = 64;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0x0100;
  uint8_t manufacturerIndex = 0;
  uint8_t productIndex = 0;
  uint8_t serialIndex = 0;
  uint8_t numConfigurations = 1;
};

std::array<uint8_t, 18> MakeDeviceDescriptor(const DeviceDescriptorFields& f);

// String descriptor of a text: UTF-8 text as its UTF-16 units; text that is
// not UTF-8 with each byte as one unit.
std::vector<uint8_t> MakeStringDescriptor(const std::string& text);
std::vector<uint8_t> MakeStringDescriptor(const std::u16string& text);
// String descriptor 0: the list of language ids.
std::vector<uint8_t> MakeLanguageDescriptor(const std::vector<uint16_t>& languageIds);
// The text of a string descriptor as UTF-8.
std::string StringDescriptorText(const std::vector<uint8_t>& descriptor);

// Hub descriptor (type 0x29) for `ports` ports; the removable and power masks
// take as many bytes as the port count needs.
std::vector<uint8_t> MakeHubDescriptor(uint8_t ports, uint16_t characteristics = 0x0009,
                                       uint8_t powerOnToPowerGood = 50,
                                       uint8_t hubControlCurrent = 100);

// Builds a configuration descriptor set. Interfaces and endpoints are counted
// and wTotalLength is filled in by Build().
class ConfigDescriptorBuilder {
 public:
  explicit ConfigDescriptorBuilder(uint8_t configurationValue = 1, uint8_t attributes = 0x80,
                                   uint8_t maxPower = 50, uint8_t configurationString = 0);
  ConfigDescriptorBuilder& Interface(uint8_t number, uint8_t alternate, uint8_t cls,
                                     uint8_t subClass, uint8_t protocol,
                                     uint8_t interfaceString = 0);
  ConfigDescriptorBuilder& Endpoint(uint8_t address, uint8_t attributes, uint16_t maxPacketSize,
                                    uint8_t interval);
  // Any other descriptor (HID, class-specific), copied as it stands.
  ConfigDescriptorBuilder& Raw(const std::vector<uint8_t>& descriptor);
  std::vector<uint8_t> Build() const;

 private:
  std::vector<uint8_t> bytes_;
  int lastInterface_ = -1;  // offset of the last interface descriptor
};

// The pipes a configured device opens: the endpoints of alternate setting 0 of
// every interface, in descriptor order.
std::vector<PipeInfo> PipesOfConfiguration(const std::vector<uint8_t>& config);

}  // namespace plat::topo
