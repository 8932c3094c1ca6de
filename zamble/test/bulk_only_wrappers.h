// The command block wrapper and command status wrapper of the USB
// mass-storage bulk-only transport, as the bulk/interrupt test exchanges them
// with the test firmware (little-endian on the wire).
#pragma once

#include <array>
#include <cstdint>

namespace zamble {

inline constexpr uint32_t kCbwSignature = 0x43425355;
inline constexpr uint32_t kCswSignature = 0x53425355;
inline constexpr uint32_t kCbwSize = 31;
inline constexpr uint32_t kCswSize = 13;

struct Cbw {
  uint32_t u32CBWSignature = kCbwSignature;
  uint32_t u32CBWTag = 0;
  uint32_t u32CBWDataTransferLength = 0;
  uint8_t u8CBWFlags = 0;  // 0x80 data to the host, 0x00 to the device
  uint8_t u8CBWLUN = 0;
  uint8_t u8CBWCBLength = 0;
  std::array<uint8_t, 16> u8CBWCB{};
};

struct Csw {
  uint32_t u32CSWSignature = 0;
  uint32_t u32CSWTag = 0;
  uint32_t u32CSWDataResidue = 0;
  uint8_t u8CSWStatus = 0;
};

std::array<uint8_t, kCbwSize> PackCbw(const Cbw& cbw);
Csw UnpackCsw(const uint8_t* bytes);  // kCswSize bytes

}  // namespace zamble
