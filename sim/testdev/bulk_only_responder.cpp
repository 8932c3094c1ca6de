/*
 * Plays the device side of a USB bulk-only exchange over a small memory. Out takes a command
 * wrapper, which sets the memory position and the byte count; data then moves through Out or In,
 * and In returns the status wrapper and makes the responder ready for the next command. phase_
 * carries this order between calls, and a transfer in the wrong direction times out without
 * changing it.
 */
#include "sim/testdev/bulk_only_responder.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

using plat::usb::UsbStatus;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

BulkOnlyResponder::Step BulkOnlyResponder::Out(const uint8_t* data, uint32_t length) {
  Step s;
  switch (phase_) {
    case Phase::kCommand: {
      s.length = length;  // the packet is taken before it is looked at
      // The length test comes first, so the later bytes are read only from a full wrapper. A
      // refused one halts both pipes and leaves the phase at kCommand.
      bool meaningful = length == kCbwSize && le32(data) == kCbwSignature &&
                        (data[12] & 0x7F) == 0 && data[13] == 0 && data[14] <= 16;
      if (!meaningful) {
        ++badCommandBlocks_;
        s.haltIn = s.haltOut = true;
        return s;
      }
      ++commandBlocks_;
      tag_ = le32(data + 4);
      expected_ = le32(data + 8);
      uint32_t offset = static_cast<uint32_t>(data[15] | (data[16] << 8));
      position_ = std::min(offset, kMemorySize);
      remaining_ = expected_;
      moved_ = 0;
      // Widened to 64 bits because offset plus expected_ could wrap; the result becomes the status
      // byte at the end.
      outOfRange_ = static_cast<uint64_t>(offset) + expected_ > kMemorySize;
      if (expected_ == 0) {
        EnterStatus();
      } else {
        phase_ = (data[12] & 0x80) ? Phase::kDataIn : Phase::kDataOut;
      }
      return s;
    }
    case Phase::kDataOut: {
      uint32_t take = std::min(length, remaining_);
      // Bytes past the memory are accepted but dropped. With 100 bytes of room and 512 announced,
      // all 512 are taken, moved_ grows by 100 and the status reports a residue of 412.
      uint32_t fits = std::min(take, kMemorySize - position_);
      if (fits) std::memcpy(memory_.data() + position_, data, fits);
      position_ += fits;
      moved_ += fits;
      remaining_ -= take;
      s.length = take;
      if (length > take) {  // more than the wrapper announced
        s.status = UsbStatus::kStall;
        s.haltOut = true;
      }
      if (remaining_ == 0) EnterStatus();
      return s;
    }
    case Phase::kDataIn:
    case Phase::kStatus:
      s.status = UsbStatus::kTimeout;
      return s;
  }
  return s;
}

BulkOnlyResponder::Step BulkOnlyResponder::In(uint8_t* data, uint32_t length,
                                              uint32_t counterBlock) {
  Step s;
  switch (phase_) {
    case Phase::kCommand: {
      uint32_t n = std::min(length, counterBlock);
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t word = i / 4;
        // With no command pending, In yields big-endian word numbers: bytes 0 to 7 are 00 00 00 00
        // 00 00 00 01.
        data[i] = static_cast<uint8_t>(word >> (8 * (3 - i % 4)));
      }
      s.length = n;
      return s;
    }
    case Phase::kDataIn: {
      uint32_t give = std::min(length, remaining_);
      uint32_t fits = std::min(give, kMemorySize - position_);
      if (fits) std::memcpy(data, memory_.data() + position_, fits);
      if (weakMask_ && weakOffset_ >= position_ && weakOffset_ < position_ + fits) {
        // Flips bits in the host's copy alone; the stored byte stays as written, so each read
        // shows the same error.
        data[weakOffset_ - position_] ^= weakMask_;
      }
      position_ += fits;
      moved_ += fits;
      // Past the memory the device has nothing more: the data stage ends short.
      if (fits < give) {
        remaining_ = 0;
      } else {
        remaining_ -= give;
      }
      s.length = fits;
      if (remaining_ == 0) EnterStatus();
      return s;
    }
    case Phase::kStatus: {
      uint8_t csw[kCswSize] = {};
      putLe32(csw, kCswSignature);
      putLe32(csw + 4, tag_);
      putLe32(csw + 8, expected_ - moved_);
      csw[12] = outOfRange_ ? 1 : 0;
      uint32_t n = std::min(length, kCswSize);
      std::memcpy(data, csw, n);
      s.length = n;
      if (length < kCswSize) s.status = UsbStatus::kOverflow;  // the packet did not fit
      // The status counts as delivered even when the host's buffer was too short for it.
      phase_ = Phase::kCommand;
      return s;
    }
    case Phase::kDataOut:
      s.status = UsbStatus::kTimeout;
      return s;
  }
  return s;
}

void BulkOnlyResponder::EnterStatus() {
  phase_ = Phase::kStatus;
}

// Drops a command in progress but keeps the memory; the next wrapper sets the remaining transfer
// fields afresh.
void BulkOnlyResponder::Restart() {
  phase_ = Phase::kCommand;
  remaining_ = 0;
}

void BulkOnlyResponder::SetWeakCell(uint32_t offset, uint8_t mask) {
  weakOffset_ = offset;
  // An offset outside the memory, like a zero mask, turns the weak cell off.
  weakMask_ = offset < kMemorySize ? mask : 0;
}

// Clears the memory too, while the weak cell and the command counters carry over.
void BulkOnlyResponder::NewSession() {
  Restart();
  memory_.fill(0);
}

}  // namespace sim
