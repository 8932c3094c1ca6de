// The I/O controls of the vendor USB driver and the byte layouts of their
// buffers. Device type 0x22 (FILE_DEVICE_UNKNOWN), METHOD_BUFFERED,
// FILE_ANY_ACCESS: code = 0x220000 + 4 x function.
//
// CONTROL_TRANSFER and CONTROL_COMMAND (input and output may be one buffer):
//   offset 0  u8   bmRequestType
//   offset 1  u8   bRequest
//   offset 2  u16  wValue     (little-endian)
//   offset 4  u16  wIndex
//   offset 6  u16  wLength
//   offset 8  wLength bytes: the data stage sent to the device (host-to-device)
// The data stage comes back at offset 0 of the output buffer: what the device
// sent for a device-to-host request, the bytes sent for a host-to-device one.
// The byte count returned is the length of the data stage.
//
// GET_CONFIG_DESCRIPTOR: output = the configuration descriptor set, as much of
//   it as the output buffer holds (at least the 9-byte configuration descriptor).
// RESET_DEVICE: no input or output is read or written.
// RESET_PIPE: sent on a pipe's handle; the input (the pipe's name) is not read.
// GET_RUNNING_TICKS: output 8 bytes: offset 0 u32 the clock in 100 ns units,
//   offset 4 u32 the clock in milliseconds (both wrap at 2^32).
// START_ISO_STREAM: output 4 bytes: u32 stream number (1).
// STOP_ISO_STREAM: input 4 bytes (the stream number); nothing is returned.
#pragma once

#include <cstdint>

#include "platform/usb/usb_device_link.h"

namespace plat::usb {

constexpr uint32_t VendorIoctlCode(uint32_t function) {
  return (0x22u << 16) | (function << 2);
}

inline constexpr uint32_t CONTROL_TRANSFER = VendorIoctlCode(0);       // 0x220000
inline constexpr uint32_t GET_CONFIG_DESCRIPTOR = VendorIoctlCode(1);  // 0x220004
inline constexpr uint32_t RESET_DEVICE = VendorIoctlCode(2);           // 0x220008
inline constexpr uint32_t RESET_PIPE = VendorIoctlCode(3);             // 0x22000C
inline constexpr uint32_t GET_RUNNING_TICKS = VendorIoctlCode(4);      // 0x220010
inline constexpr uint32_t CONTROL_COMMAND = VendorIoctlCode(5);        // 0x220014
inline constexpr uint32_t STOP_ISO_STREAM = VendorIoctlCode(10);       // 0x220028
inline constexpr uint32_t START_ISO_STREAM = VendorIoctlCode(11);      // 0x22002C

inline constexpr uint32_t kSetupPacketSize = 8;
inline constexpr uint32_t kConfigDescriptorHeaderSize = 9;
inline constexpr uint32_t kRunningTicksSize = 8;
inline constexpr uint32_t kIsoStreamWordSize = 4;

// The setup packet at the start of a control request buffer (kSetupPacketSize bytes).
inline SetupPacket ReadSetupPacket(const uint8_t* p) {
  SetupPacket s;
  s.bmRequestType = p[0];
  s.bRequest = p[1];
  s.wValue = static_cast<uint16_t>(p[2] | (p[3] << 8));
  s.wIndex = static_cast<uint16_t>(p[4] | (p[5] << 8));
  s.wLength = static_cast<uint16_t>(p[6] | (p[7] << 8));
  return s;
}

inline void WriteSetupPacket(const SetupPacket& s, uint8_t* p) {
  p[0] = s.bmRequestType;
  p[1] = s.bRequest;
  p[2] = static_cast<uint8_t>(s.wValue);
  p[3] = static_cast<uint8_t>(s.wValue >> 8);
  p[4] = static_cast<uint8_t>(s.wIndex);
  p[5] = static_cast<uint8_t>(s.wIndex >> 8);
  p[6] = static_cast<uint8_t>(s.wLength);
  p[7] = static_cast<uint8_t>(s.wLength >> 8);
}

}  // namespace plat::usb
