// The test firmware's side of the bulk pipes: the framing of the USB
// mass-storage bulk-only transport over a 512-byte memory of its own.
//
// A command block wrapper (31 bytes: signature 0x43425355, tag, data
// transfer length, flags, LUN 0, command length 0..16, 16 command bytes)
// carries no SCSI command: the first two command bytes (low byte first) are
// an offset into the memory, the transfer length and the direction flag say
// how many bytes move and which way. The data stage moves between the host
// and the memory at that offset, then the 13-byte status wrapper (signature
// 0x53425355, the tag echoed, the residue, status 0 passed or 1 failed)
// follows. A range that passes the end of the memory moves the bytes that
// fit and reports the rest as residue with status 1.
//
// A wrapper that is not meaningful (another length or signature, reserved
// flag bits, another LUN, a command length above 16) halts both bulk
// endpoints until the host clears them. While waiting for a wrapper, a read
// of the bulk IN pipe gets counter data: 32-bit big-endian words 0, 1, 2, ...
// for up to one block, the counting starting over with every read.
#pragma once

#include <array>
#include <cstdint>

#include "platform/usb/usb_device_link.h"

namespace sim {

class BulkOnlyResponder {
 public:
  static constexpr uint32_t kMemorySize = 512;
  static constexpr uint32_t kCbwSize = 31;
  static constexpr uint32_t kCswSize = 13;
  static constexpr uint32_t kCbwSignature = 0x43425355;
  static constexpr uint32_t kCswSignature = 0x53425355;

  enum class Phase { kCommand, kDataOut, kDataIn, kStatus };

  // What one bulk transfer did. kTimeout: the device has nothing for this
  // direction now (it answers NAK); kStall: the endpoint halted during it.
  struct Step {
    plat::usb::UsbStatus status = plat::usb::UsbStatus::kOk;
    uint32_t length = 0;
    bool haltIn = false;  // halt these endpoints from now on
    bool haltOut = false;
  };

  // Data the host sends on the bulk OUT pipe.
  Step Out(const uint8_t* data, uint32_t length);
  // A read of the bulk IN pipe; `counterBlock` bounds a counter-data read.
  Step In(uint8_t* data, uint32_t length, uint32_t counterBlock);

  // Waits for a wrapper again (an endpoint's halt cleared).
  void Restart();
  // Restart with the memory cleared: a new test session.
  void NewSession();
  // Data-in reads of the memory byte at `offset` return it XOR `mask`; a
  // mask of 0 mends the cell. The fault outlives new sessions.
  void SetWeakCell(uint32_t offset, uint8_t mask);

  Phase CurrentPhase() const { return phase_; }
  const std::array<uint8_t, kMemorySize>& Memory() const { return memory_; }
  uint32_t CommandBlocks() const { return commandBlocks_; }
  uint32_t BadCommandBlocks() const { return badCommandBlocks_; }

 private:
  void EnterStatus();

  std::array<uint8_t, kMemorySize> memory_{};
  Phase phase_ = Phase::kCommand;
  uint32_t tag_ = 0;
  uint32_t expected_ = 0;   // dCBWDataTransferLength
  uint32_t remaining_ = 0;  // of the data stage
  uint32_t position_ = 0;   // in the memory
  uint32_t moved_ = 0;      // bytes that went to or from the memory
  bool outOfRange_ = false;
  uint32_t commandBlocks_ = 0;
  uint32_t badCommandBlocks_ = 0;
  uint32_t weakOffset_ = 0;
  uint8_t weakMask_ = 0;
};

}  // namespace sim
