// Boot code placed in the master boot record and the boot sectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trellon {

constexpr size_t kMbrBootCodeBytes = 206;
constexpr size_t kVolumeBootCodeBytes = 107;
// Offset of the message inside kVolumeBootCode, and of the 16-bit address
// operand that must point at it once the sector is loaded at 0000:7C00.
constexpr uint16_t kVolumeBootMessageOffset = 35;
constexpr size_t kVolumeBootAddressOperand = 13;

extern const uint8_t kMbrBootCode[kMbrBootCodeBytes];
extern const uint8_t kVolumeBootCode[kVolumeBootCodeBytes];

}  // namespace trellon
