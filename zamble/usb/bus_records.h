// The records of the bus walk: what the hub driver reported for each hub and
// port, the configuration and string descriptors read from a device, and the
// registry's controller entries. Byte blocks keep the hub driver's layouts
// (packed, little endian) so the walk hands them to the I/O controls as they
// stand.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zamble {

inline constexpr uint32_t kNodeInformationSize = 76;
inline constexpr uint32_t kPortConnectionRecordSize = 718;
inline constexpr uint32_t kConnectionHeaderSize = 35;  // before the pipe entries
inline constexpr uint32_t kPipeEntrySize = 11;
inline constexpr int kRecordPipes = 8;  // pipe entries the record keeps
inline constexpr uint32_t kSymbolicNameOffset = 123;
inline constexpr uint32_t kSymbolicNameSize = 260;
inline constexpr uint32_t kEnhancedFlagOffset = 384;
// The device's own speed as the hub driver's extended record gave it, plus
// one: 0 not known, 1 low, 2 full, 3 high.
inline constexpr uint32_t kDeviceSpeedOffset = 388;
enum class DeviceSpeed : uint8_t { kUnknown = 0, kLow = 1, kFull = 2, kHigh = 3 };
inline constexpr uint32_t kDescriptorRequestHeader = 12;  // ConnectionIndex and setup packet

inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// The hub driver's node connection information with its pipe entries,
// followed by the device's symbolic name, the enhanced-controller flag and
// the device's speed.
struct PortConnectionRecord {
  std::array<uint8_t, kPortConnectionRecordSize> bytes{};

  uint32_t ConnectionIndex() const { return Get32(&bytes[0]); }
  const uint8_t* DeviceDescriptor() const { return &bytes[4]; }
  uint8_t CurrentConfigurationValue() const { return bytes[22]; }
  uint8_t LowSpeed() const { return bytes[23]; }
  uint8_t DeviceIsHub() const { return bytes[24]; }
  uint16_t DeviceAddress() const { return Get16(&bytes[25]); }
  uint32_t NumberOfOpenPipes() const { return Get32(&bytes[27]); }
  uint32_t ConnectionStatus() const { return Get32(&bytes[31]); }
  // Pipe entry i (< kRecordPipes): the 7-byte endpoint descriptor, then ScheduleOffset.
  const uint8_t* Pipe(int i) const { return &bytes[kConnectionHeaderSize + i * kPipeEntrySize]; }
  // The zero-terminated symbolic name field (kSymbolicNameSize bytes).
  char* SymbolicNameField() { return reinterpret_cast<char*>(&bytes[kSymbolicNameOffset]); }
  std::string SymbolicName() const;
  uint32_t EnhancedFlag() const { return Get32(&bytes[kEnhancedFlagOffset]); }
  DeviceSpeed Speed() const { return static_cast<DeviceSpeed>(bytes[kDeviceSpeedOffset]); }
  void SetSpeed(DeviceSpeed speed) { bytes[kDeviceSpeedOffset] = static_cast<uint8_t>(speed); }

  uint16_t BcdUsb() const { return Get16(&bytes[6]); }
  uint16_t VendorId() const { return Get16(&bytes[12]); }
  uint16_t ProductId() const { return Get16(&bytes[14]); }
  uint8_t ManufacturerIndex() const { return bytes[18]; }
  uint8_t ProductIndex() const { return bytes[19]; }
  uint8_t SerialNumberIndex() const { return bytes[20]; }
};

// One string descriptor as the device sent it, for one index and language.
struct DeviceStringRecord {
  uint8_t descriptorIndex = 0;
  uint16_t languageId = 0;
  std::vector<uint8_t> descriptor;  // bLength, bDescriptorType, UTF-16 characters
};
// In list order; the first is string descriptor 0 (the language list).
using DeviceStringList = std::vector<DeviceStringRecord>;

// The data of a hub or port item of the bus tree. A root hub has node
// information and no connection; an external hub both; a device port (empty
// or not) a connection only.
struct BusNodeRecord {
  std::optional<std::array<uint8_t, kNodeInformationSize>> nodeInformation;
  std::optional<std::string> hubName;  // without the "\\.\" prefix
  std::unique_ptr<PortConnectionRecord> connection;
  // The configuration descriptor request block: the 12-byte request header,
  // then wTotalLength bytes of descriptors. Empty when none was read.
  std::vector<uint8_t> configuration;
  DeviceStringList strings;
};

// A host controller entry of the registry search: key name (or interface
// path), "Driver" and "ParentIdPrefix".
using ControllerEntry = std::array<std::string, 3>;
inline constexpr size_t kMaxControllerEntries = 100;

// The name of a port's ConnectionStatus; statuses above 5 have none in the
// driver's table and are shown by number.
std::string ConnectionStatusName(uint32_t status);

}  // namespace zamble
