/*
 * Builds the raw descriptor bytes of the test device and the DeviceSpec that carries the same
 * identity to the topology code. The speed flag picks the packet sizes, and the sizes go into one
 * endpoint list that serves both the current-speed and the other-speed descriptor. TestDeviceSpec
 * embeds the result, so its bytes and its speed field come from the same flag.
 */
#include "sim/testdev/test_firmware_descriptors.h"

#include "platform/topology/descriptors.h"

namespace sim {
namespace testfw {

uint16_t BulkPacketSize(bool highSpeed) {
  return highSpeed ? 512 : 64;
}
uint16_t InterruptPacketSize(bool) {
  return 64;
}
uint16_t IsoPacketSize(bool highSpeed) {
  return highSpeed ? 1024 : 1023;
}

}  // namespace testfw

namespace {

constexpr uint8_t kVendorClass = 0xFF;
constexpr uint8_t kBusPowered = 0x80;
constexpr uint8_t kMaxPower = 50;  // 100 mA
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint8_t kIsochronous = 1;

}  // namespace

std::vector<uint8_t> TestDeviceDescriptor(const TestDeviceOptions& o) {
  plat::topo::DeviceDescriptorFields f;
  f.vendorId = o.vendorId;
  f.productId = o.productId;
  f.bcdDevice = o.bcdDevice;
  // Index 0 means "no string" in USB. The other indices are fixed, so the product stays at 2 even
  // when the manufacturer is empty.
  f.manufacturerIndex = o.manufacturer.empty() ? 0 : 1;
  f.productIndex = o.product.empty() ? 0 : 2;
  f.serialIndex = o.serialNumber.empty() ? 0 : 3;
  auto d = plat::topo::MakeDeviceDescriptor(f);
  return std::vector<uint8_t>(d.begin(), d.end());
}

std::vector<uint8_t> TestConfigDescriptor(bool highSpeed, uint8_t type) {
  // Type 7 describes the speed the device is not running at: with highSpeed true, the bulk
  // endpoints are listed with 64 bytes.
  bool speed = type == 7 ? !highSpeed : highSpeed;
  using namespace testfw;
  // The interrupt intervals differ in unit, not in time: at high speed 4 means 2^(4-1) = 8
  // microframes, which is 1 ms, the same as one full-speed frame.
  std::vector<uint8_t> c =
      plat::topo::ConfigDescriptorBuilder(kConfigurationValue, kBusPowered, kMaxPower)
          .Interface(0, 0, kVendorClass, 0x00, 0x00)
          .Endpoint(kBulkIn, kBulk, BulkPacketSize(speed), 0)
          .Endpoint(kBulkOut, kBulk, BulkPacketSize(speed), 0)
          .Endpoint(kInterruptIn, kInterrupt, InterruptPacketSize(speed), speed ? 4 : 1)
          .Endpoint(kInterruptOut, kInterrupt, InterruptPacketSize(speed), speed ? 4 : 1)
          .Endpoint(kIsoIn, kIsochronous, IsoPacketSize(speed), 1)
          .Endpoint(kIsoOut, kIsochronous, IsoPacketSize(speed), 1)
          .Build();
  // Byte 1 is the type of the leading configuration descriptor; the interface and endpoint
  // descriptors behind it keep their own types.
  c[1] = type;
  return c;
}

std::vector<uint8_t> TestDeviceQualifier() {
  return {10, 6, 0x00, 0x02, 0x00, 0x00, 0x00, 64, 1, 0};
}

plat::topo::DeviceSpec TestDeviceSpec(const TestDeviceOptions& o, bool highSpeed) {
  plat::topo::DeviceSpec s;
  s.vendorId = o.vendorId;
  s.productId = o.productId;
  s.bcdDevice = o.bcdDevice;
  s.manufacturer = o.manufacturer;
  s.product = o.product;
  s.serialNumber = o.serialNumber;
  s.languageIds = {testfw::kLanguageId};
  s.configDescriptor = TestConfigDescriptor(highSpeed);
  s.speed = highSpeed ? plat::topo::UsbSpeed::kHigh : plat::topo::UsbSpeed::kFull;
  return s;
}

}  // namespace sim
