// The descriptors of the USB test device with its vendor test firmware: one
// configuration with one vendor-class interface whose endpoints, in pipe
// order, are
//   PIPE00 0x81 bulk IN         PIPE01 0x02 bulk OUT
//   PIPE02 0x83 interrupt IN    PIPE03 0x04 interrupt OUT
//   PIPE04 0x85 isochronous IN  PIPE05 0x06 isochronous OUT
// so that endpoint number N is pipe N - 1. Packet sizes follow the speed of
// the connection: 512/64/1024 bytes at high speed, 64/64/1023 at full speed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/topology/world_builder.h"

namespace sim {

struct TestDeviceOptions {
  uint16_t vendorId = 0x1234;
  uint16_t productId = 0x7000;
  uint16_t bcdDevice = 0x0100;
  std::string manufacturer = "Generic";  // "" no string
  std::string product = "USB Test Device";
  std::string serialNumber;  // "" no serial number string
};

namespace testfw {

inline constexpr uint8_t kBulkIn = 0x81;
inline constexpr uint8_t kBulkOut = 0x02;
inline constexpr uint8_t kInterruptIn = 0x83;
inline constexpr uint8_t kInterruptOut = 0x04;
inline constexpr uint8_t kIsoIn = 0x85;
inline constexpr uint8_t kIsoOut = 0x06;
inline constexpr uint8_t kConfigurationValue = 1;
inline constexpr uint16_t kLanguageId = 0x0409;

uint16_t BulkPacketSize(bool highSpeed);
uint16_t InterruptPacketSize(bool highSpeed);
uint16_t IsoPacketSize(bool highSpeed);

}  // namespace testfw

// The device descriptor (18 bytes): USB 2.0, class 0/0/0, bMaxPacketSize0 64,
// strings 1, 2 and 3 for manufacturer, product and serial number when given,
// one configuration.
std::vector<uint8_t> TestDeviceDescriptor(const TestDeviceOptions& options);
// The configuration descriptor set at `highSpeed`; with `type` 7 it is the
// other-speed configuration descriptor of the other speed.
std::vector<uint8_t> TestConfigDescriptor(bool highSpeed, uint8_t type = 2);
// The device qualifier descriptor (type 6): what the device would be at the other speed.
std::vector<uint8_t> TestDeviceQualifier();
// The device as the rig's USB world shows it.
plat::topo::DeviceSpec TestDeviceSpec(const TestDeviceOptions& options, bool highSpeed);

}  // namespace sim
