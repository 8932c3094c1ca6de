// Sense keys, additional sense codes and the reply helpers that the rig's
// mass-storage devices and the emulations plugged into them share.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/device/volume.h"

namespace sim {

// Sense keys.
inline constexpr uint8_t kSenseNoSense = 0x0;
inline constexpr uint8_t kSenseNotReady = 0x2;
inline constexpr uint8_t kSenseMediumError = 0x3;
inline constexpr uint8_t kSenseHardwareError = 0x4;
inline constexpr uint8_t kSenseIllegalRequest = 0x5;
inline constexpr uint8_t kSenseUnitAttention = 0x6;
inline constexpr uint8_t kSenseDataProtect = 0x7;
inline constexpr uint8_t kSenseAbortedCommand = 0xB;

// Additional sense codes (ASC) used by the rig.
inline constexpr uint8_t kAscWriteError = 0x0C;
inline constexpr uint8_t kAscUnrecoveredReadError = 0x11;
inline constexpr uint8_t kAscInvalidOpcode = 0x20;
inline constexpr uint8_t kAscLbaOutOfRange = 0x21;
inline constexpr uint8_t kAscInvalidFieldInCdb = 0x24;
inline constexpr uint8_t kAscLunNotSupported = 0x25;
inline constexpr uint8_t kAscWriteProtected = 0x27;
inline constexpr uint8_t kAscMediumChanged = 0x28;
inline constexpr uint8_t kAscMediumNotPresent = 0x3A;

// SCSI status bytes.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;

// Fixed-format sense data (response code 0x70), 18 bytes.
inline constexpr uint8_t kFixedSenseLength = 18;

inline void FillFixedSense(uint8_t* out, uint8_t key, uint8_t asc, uint8_t ascq) {
  std::memset(out, 0, kFixedSenseLength);
  out[0] = 0x70;
  out[2] = static_cast<uint8_t>(key & 0x0F);
  out[7] = kFixedSenseLength - 8;  // additional sense length
  out[12] = asc;
  out[13] = ascq;
}

// A command that ended with GOOD status after moving `transferred` bytes.
inline void ReplyGood(plat::dev::ScsiReply& reply, uint32_t transferred = 0) {
  reply.ioDone = true;
  reply.error = 0;
  reply.status = kStatusGood;
  reply.senseLength = 0;
  reply.transferred = transferred;
}

// A command that ended with CHECK CONDITION and the given sense.
inline void ReplyCheckCondition(plat::dev::ScsiReply& reply, uint8_t key, uint8_t asc,
                                uint8_t ascq = 0, uint32_t transferred = 0) {
  reply.ioDone = true;
  reply.error = 0;
  reply.status = kStatusCheckCondition;
  std::memset(reply.sense, 0, sizeof reply.sense);
  FillFixedSense(reply.sense, key, asc, ascq);
  reply.senseLength = kFixedSenseLength;
  reply.transferred = transferred;
}

// A request that never reached the device (it is gone): DeviceIoControl
// fails with `error`.
inline void ReplyNotDone(plat::dev::ScsiReply& reply, uint32_t error) {
  reply = plat::dev::ScsiReply{};
  reply.ioDone = false;
  reply.error = error;
}

}  // namespace sim
