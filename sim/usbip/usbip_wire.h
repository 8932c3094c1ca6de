// The USB/IP wire format as the kernel's vhci-hcd and the usbip tool speak
// it: the operation messages of the first stage of a connection (device
// list, import) and the URB messages after an import (CMD_SUBMIT /
// RET_SUBMIT, CMD_UNLINK / RET_UNLINK). Every field is big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::usbip {

inline constexpr uint16_t kProtocolVersion = 0x0111;

// Operation codes: requests have bit 15 set, replies not.
inline constexpr uint16_t kOpReqDevlist = 0x8005;
inline constexpr uint16_t kOpRepDevlist = 0x0005;
inline constexpr uint16_t kOpReqImport = 0x8003;
inline constexpr uint16_t kOpRepImport = 0x0003;

// Status of an operation reply.
inline constexpr uint32_t kOpOk = 0;
inline constexpr uint32_t kOpNotAvailable = 1;  // the device is not there now
inline constexpr uint32_t kOpDeviceBusy = 2;    // another client holds it
inline constexpr uint32_t kOpNoDevice = 4;      // no such bus id
inline constexpr uint32_t kOpError = 5;         // a request we do not understand

// URB message commands.
inline constexpr uint32_t kCmdSubmit = 1;
inline constexpr uint32_t kCmdUnlink = 2;
inline constexpr uint32_t kRetSubmit = 3;
inline constexpr uint32_t kRetUnlink = 4;
inline constexpr uint32_t kDirOut = 0;
inline constexpr uint32_t kDirIn = 1;

// Speeds as the kernel numbers them.
inline constexpr uint32_t kSpeedLow = 1;
inline constexpr uint32_t kSpeedFull = 2;
inline constexpr uint32_t kSpeedHigh = 3;

// URB status values: 0 or a negative Linux errno.
inline constexpr int32_t kUrbOk = 0;
inline constexpr int32_t kUrbNoDevice = -19;   // ENODEV
inline constexpr int32_t kUrbInvalid = -22;    // EINVAL
inline constexpr int32_t kUrbStall = -32;      // EPIPE
inline constexpr int32_t kUrbProtocol = -71;   // EPROTO
inline constexpr int32_t kUrbOverflow = -75;   // EOVERFLOW
inline constexpr int32_t kUrbUnlinked = -104;  // ECONNRESET
inline constexpr int32_t kUrbTimedOut = -110;  // ETIMEDOUT
inline constexpr int32_t kUrbShort = -121;     // EREMOTEIO (URB_SHORT_NOT_OK)

// transfer_flags bits that matter here.
inline constexpr uint32_t kUrbShortNotOk = 0x0001;

inline constexpr size_t kOpHeaderSize = 8;
inline constexpr size_t kBusIdSize = 32;
inline constexpr size_t kPathSize = 256;
inline constexpr size_t kDeviceRecordSize = 312;  // without the interface list
inline constexpr size_t kInterfaceRecordSize = 4;
inline constexpr size_t kUrbHeaderSize = 48;
inline constexpr size_t kIsoDescriptorSize = 16;

struct OpHeader {
  uint16_t version = kProtocolVersion;
  uint16_t code = 0;
  uint32_t status = 0;
};

struct InterfaceClass {
  uint8_t cls = 0;
  uint8_t subClass = 0;
  uint8_t protocol = 0;
};

// One exported device as the device list and the import reply describe it.
struct DeviceRecord {
  std::string path;   // up to 255 characters
  std::string busid;  // up to 31 characters
  uint32_t busnum = 1;
  uint32_t devnum = 1;
  uint32_t speed = kSpeedHigh;
  uint16_t idVendor = 0;
  uint16_t idProduct = 0;
  uint16_t bcdDevice = 0;
  uint8_t bDeviceClass = 0;
  uint8_t bDeviceSubClass = 0;
  uint8_t bDeviceProtocol = 0;
  uint8_t bConfigurationValue = 1;
  uint8_t bNumConfigurations = 1;
  std::vector<InterfaceClass> interfaces;

  uint32_t DevId() const { return busnum << 16 | devnum; }
};

// The 48-byte header of every URB message: the basic part (command,
// seqnum, devid, direction, endpoint), five command-specific words and 8
// bytes (the setup packet of CMD_SUBMIT, padding elsewhere).
//   CMD_SUBMIT: flags, transfer_buffer_length, start_frame, number_of_packets, interval
//   RET_SUBMIT: status, actual_length, start_frame, number_of_packets, error_count
//   CMD_UNLINK: the seqnum to unlink;  RET_UNLINK: status
struct UrbHeader {
  uint32_t command = 0;
  uint32_t seqnum = 0;
  uint32_t devid = 0;
  uint32_t direction = kDirOut;
  uint32_t ep = 0;
  std::array<uint32_t, 5> word{};
  std::array<uint8_t, 8> setup{};
};

// One packet of an isochronous URB.
struct IsoPacket {
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t actualLength = 0;
  int32_t status = 0;
};

void PutBe16(std::vector<uint8_t>& out, uint16_t v);
void PutBe32(std::vector<uint8_t>& out, uint32_t v);
uint16_t GetBe16(const uint8_t* p);
uint32_t GetBe32(const uint8_t* p);

void PutOpHeader(std::vector<uint8_t>& out, const OpHeader& h);
OpHeader ParseOpHeader(const uint8_t* p);  // kOpHeaderSize bytes

// The record, then its interface list when `withInterfaces` (the device list has it,
// the import reply does not).
void PutDeviceRecord(std::vector<uint8_t>& out, const DeviceRecord& r, bool withInterfaces);
// Reads kDeviceRecordSize bytes; the interface list is read apart.
DeviceRecord ParseDeviceRecord(const uint8_t* p);
// Number of interfaces a record read by ParseDeviceRecord announces.
uint8_t InterfaceCountOf(const uint8_t* record);

void PutUrbHeader(std::vector<uint8_t>& out, const UrbHeader& h);
UrbHeader ParseUrbHeader(const uint8_t* p);  // kUrbHeaderSize bytes

void PutIsoPacket(std::vector<uint8_t>& out, const IsoPacket& p);
IsoPacket ParseIsoPacket(const uint8_t* p);  // kIsoDescriptorSize bytes

// A fixed-size, NUL-padded text field of a record ("" when none).
std::string FieldText(const uint8_t* p, size_t size);

}  // namespace sim::usbip
