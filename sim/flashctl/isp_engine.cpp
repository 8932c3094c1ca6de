/*
 * Models the drive's side of a code download as a small state machine with one status byte. Jump
 * opens ISP mode, Transfer fills or checks an image, and Switch either starts the burner or ends
 * the session. A refused command is told by the return value, while a failed step is told through
 * the status byte, which the host has to read after each step.
 */
#include "sim/flashctl/isp_engine.h"

#include <cstring>

#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace ctl = trellon::controller;

namespace {

// Status values for a refused header and a verify that did not match.
constexpr uint8_t kIspHeaderRefused = 0xEE;
constexpr uint8_t kIspVerifyMismatch = 0xE5;

}  // namespace

// A fault entry for the stage replaces the value while its count is not zero; a negative count
// never runs out. With {0xA5, 1} the first status is 0xA5 and the next is the real one. Only the
// reported byte changes, not the image's own flags.
void IspEngine::SetStatus(IspStage stage, uint8_t value, FlashFaults& faults) {
  auto it = faults.ispStatus.find(stage);
  if (it != faults.ispStatus.end() && it->second.remaining != 0) {
    value = it->second.status;
    if (it->second.remaining > 0) --it->second.remaining;
  }
  status_ = value;
}

// A jump made while already in ISP mode keeps the state and just sets the status again.
void IspEngine::Jump(FlashFaults& faults) {
  if (state_ == State::kNormal) state_ = State::kIspRom;
  if (state_ == State::kBurnerRunning) state_ = State::kIspBurner;
  SetStatus(IspStage::kJump, ctl::kIspInIspMode, faults);
}

// In the boot ROM the mode's copy bit is ignored. In the burner bit 1 picks the copy: modes 0 and
// 1 give copy 0, and 2, 3 and 0x12 give copy 1.
IspEngine::Image& IspEngine::Target(uint8_t mode) {
  if (state_ == State::kIspRom) return burner_;
  return copies_[(mode >> 1) & 1];
}

bool IspEngine::Transfer(bool verify, uint8_t mode, uint32_t offset, uint32_t count, uint8_t* data,
                         FlashFaults& faults) {
  if (!InIspMode() || count == 0) return false;
  Image& image = Target(mode);
  const uint32_t bytes = count * 512;
  if (mode & 0x01) {
    // The header sector.
    if (offset != 0 || count != 1 || (mode & 0x10)) return false;
    if (!verify) {
      bool ok = data[0] == ctl::kIspImageHeader[0] && data[1] == ctl::kIspImageHeader[1];
      image.header.assign(data, data + 512);
      image.headerOk = ok;
      image.verified = false;
      // A good header starts a new image, so a shorter body cannot keep the tail of a longer one.
      // A bad header leaves the old body, but headerOk then blocks programming.
      if (ok) image.body.clear();
      SetStatus(IspStage::kHeaderProgram, ok ? ctl::kIspHeaderAccepted : kIspHeaderRefused, faults);
    } else {
      bool ok = image.headerOk && image.header.size() == 512 &&
                std::memcmp(image.header.data(), data, 512) == 0;
      SetStatus(IspStage::kHeaderVerify, ok ? ctl::kIspHeaderAccepted : kIspHeaderRefused, faults);
    }
    return true;
  }
  // The sum is made in 64 bits so that a large offset cannot wrap around and pass the size check.
  const uint64_t end = uint64_t{offset} * 512 + bytes;
  if (end > kMaxImage) return false;
  const size_t at = size_t{offset} * 512;
  if (mode & 0x10) {
    // Read back what the body holds; unwritten bytes read as zero.
    std::memset(data, 0, bytes);
    if (at < image.body.size()) {
      std::memcpy(data, image.body.data() + at, std::min<size_t>(bytes, image.body.size() - at));
    }
    return true;
  }
  if (!verify) {
    if (!image.headerOk) {
      SetStatus(IspStage::kBodyProgram, kIspHeaderRefused, faults);
      return true;
    }
    // Chunks may come in any order; a gap before this one is filled with zeros.
    if (image.body.size() < end) image.body.resize(end, 0);
    std::memcpy(image.body.data() + at, data, bytes);
    image.verified = false;
    SetStatus(IspStage::kBodyProgram, ctl::kIspBodyProgrammed, faults);
    return true;
  }
  // The size is tested first, which keeps the comparison inside the body.
  bool ok = image.headerOk && image.body.size() >= end &&
            std::memcmp(image.body.data() + at, data, bytes) == 0;
  // The image counts as verified once its last body chunk verifies.
  if (ok && end == image.body.size()) image.verified = true;
  SetStatus(IspStage::kBodyVerify, ok ? ctl::kIspBodyVerified : kIspVerifyMismatch, faults);
  return true;
}

// The only case that stays on the bus is mode 0 in the boot ROM with a verified burner. The images
// survive a switch, so CopyComplete still answers until Reset.
bool IspEngine::Switch(uint8_t mode) {
  if (state_ == State::kIspRom && mode == 0 && burner_.verified) {
    state_ = State::kBurnerRunning;
    status_ = 0;
    return false;
  }
  state_ = State::kNormal;
  status_ = 0;
  return true;
}

void IspEngine::Reset() {
  state_ = State::kNormal;
  status_ = 0;
  burner_ = Image{};
  copies_[0] = Image{};
  copies_[1] = Image{};
}

}  // namespace sim::flashctl
