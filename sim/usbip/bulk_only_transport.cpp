/*
 * Runs the device end of the transport as a four-phase state machine. Out takes a command wrapper
 * and any OUT data, then calls RunCommand, which executes the command within that same URB and has
 * EnterStatus build the status; In hands out the data, then the status, and returns the phase to
 * kCommand. The methods share the phase, the halt flags and data_ without a lock, so calls must
 * come one at a time. Once the device is gone, gone_ stays set for the life of the object.
 */
#include "sim/usbip/bulk_only_transport.h"

#include <algorithm>
#include <cstring>

namespace sim::usbip {

namespace {

uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kCheckCondition = 0x02;

}  // namespace

UrbResult BulkOnlyTransport::Out(const uint8_t* data, uint32_t length) {
  if (gone_) return UrbResult::Gone();
  if (haltOut_) return UrbResult::Done(kUrbStall);
  if (phase_ == Phase::kDataOut) {
    // The cap keeps data_ from growing past expected_, so the subtraction cannot wrap and the
    // equality test below is met. With 960 of 1000 bytes gathered, a 64-byte packet adds 40.
    uint32_t take = std::min<uint32_t>(length, expected_ - static_cast<uint32_t>(data_.size()));
    data_.insert(data_.end(), data, data + take);
    if (data_.size() == expected_) RunCommand();
    if (gone_) return UrbResult::Gone();
    return UrbResult::Done(kUrbOk, length);
  }
  if (phase_ != Phase::kCommand) {
    // The host sends while the device has data or status for it: it
    // refuses the packet and waits for the host's recovery.
    haltOut_ = true;
    return UrbResult::Done(kUrbStall);
  }
  // The length is tested first, so a shorter packet is never read past its end. The limit of 16 on
  // byte 14 also bounds the copy into cdb_.
  bool valid = length == kCbwSize && GetLe32(data) == kCbwSignature && (data[12] & 0x7F) == 0 &&
               data[14] >= 1 && data[14] <= 16 && (data[13] & 0xF0) == 0;
  if (!valid) {
    ++badCommandBlocks_;
    // needsReset_ makes ClearHalt do nothing until Reset has run.
    haltIn_ = haltOut_ = needsReset_ = true;
    return UrbResult::Done(kUrbOk, length);  // the packet was taken; the pipes stall from now on
  }
  tag_ = GetLe32(data + 4);
  expected_ = GetLe32(data + 8);
  dataIn_ = (data[12] & 0x80) != 0;
  lun_ = data[13] & 0x0F;
  cdbLength_ = data[14];
  // A 6-byte command must not leave bytes of an earlier, longer one behind it.
  cdb_.fill(0);
  std::memcpy(cdb_.data(), data + 15, cdbLength_);
  data_.clear();
  sent_ = 0;
  if (!dataIn_ && expected_ > 0) {
    phase_ = Phase::kDataOut;
  } else {
    RunCommand();
    if (gone_) return UrbResult::Gone();
  }
  return UrbResult::Done(kUrbOk, length);
}

void BulkOnlyTransport::RunCommand() {
  plat::dev::ScsiCommand c;
  std::memcpy(c.cdb, cdb_.data(), sizeof c.cdb);
  c.cdbLength = cdbLength_;
  c.lun = lun_;
  c.direction = dataIn_ || expected_ == 0 ? plat::dev::kDataIn : plat::dev::kDataOut;
  if (dataIn_) data_.assign(expected_, 0);
  c.buffer = data_.empty() ? nullptr : data_.data();
  c.length = expected_;
  plat::dev::ScsiReply r;

  auto kept = sense_.find(lun_);
  if (cdb_[0] == kRequestSense && kept != sense_.end()) {
    // The smallest of the command's allocation length, the host's buffer and the kept sense wins,
    // so the copy stays inside data_.
    uint32_t n =
        std::min<uint32_t>({cdb_[4], expected_, static_cast<uint32_t>(kept->second.size())});
    if (n) std::memcpy(data_.data(), kept->second.data(), n);
    sense_.erase(kept);
    r.status = 0;
    r.transferred = n;
  } else {
    if (kept != sense_.end()) sense_.erase(kept);  // another command: that sense is gone
    // No status is built here; Out checks gone_ after each RunCommand call.
    if (!execute_(c, r) || !r.ioDone) {
      gone_ = true;
      return;
    }
  }
  // Clamped so the residue cannot wrap: 36 bytes moved of 512 expected leaves 476.
  uint32_t moved = std::min(r.transferred, expected_);
  if (r.status == kCheckCondition && r.senseLength > 0) {
    sense_[lun_].assign(r.sense, r.sense + std::min<size_t>(r.senseLength, sizeof r.sense));
  }
  // This sets kStatus, which the IN case below replaces with kDataIn, so the order matters. If
  // nothing moved, the first In returns zero bytes and the next one the status.
  EnterStatus(r.status == 0 ? kCswPassed : kCswFailed, expected_ - moved);
  if (dataIn_ && expected_ > 0) {
    data_.resize(moved);
    phase_ = Phase::kDataIn;  // the data goes first, then the status
  } else {
    data_.clear();
  }
}

void BulkOnlyTransport::EnterStatus(uint8_t status, uint32_t residue) {
  PutLe32(csw_.data(), kCswSignature);
  PutLe32(csw_.data() + 4, tag_);
  PutLe32(csw_.data() + 8, residue);
  csw_[12] = status;
  phase_ = Phase::kStatus;
}

UrbResult BulkOnlyTransport::In(uint32_t length) {
  if (gone_) return UrbResult::Gone();
  if (haltIn_) return UrbResult::Done(kUrbStall);
  UrbResult r;
  if (phase_ == Phase::kDataIn) {
    // With 100 bytes to send, reads of 64 get 64 and then 36; the second moves on to the status.
    uint32_t left = static_cast<uint32_t>(data_.size()) - sent_;
    uint32_t n = std::min(length, left);
    r.in.assign(data_.begin() + sent_, data_.begin() + sent_ + n);
    sent_ += n;
    // A short packet (or none) ends the data stage early; the residue says how much.
    if (sent_ == data_.size()) phase_ = Phase::kStatus;
    r.actualLength = n;
    return r;
  }
  if (phase_ == Phase::kStatus) {
    uint32_t n = std::min<uint32_t>(length, kCswSize);
    r.in.assign(csw_.begin(), csw_.begin() + n);
    r.actualLength = n;
    if (n < kCswSize) r.status = kUrbOverflow;  // the wrapper does not fit what was asked
    phase_ = Phase::kCommand;
    return r;
  }
  return UrbResult::Wait();  // nothing to send before a command
}

// Leaves the halts and the kept sense alone: the host clears each halt afterwards, and only
// StartOver drops everything.
void BulkOnlyTransport::Reset() {
  needsReset_ = false;
  phase_ = Phase::kCommand;
  data_.clear();
  sent_ = 0;
}

void BulkOnlyTransport::ClearHalt(uint8_t endpoint) {
  if (needsReset_) return;
  if (endpoint == kBulkIn) haltIn_ = false;
  if (endpoint == kBulkOut) haltOut_ = false;
}

void BulkOnlyTransport::Halt(uint8_t endpoint) {
  if (endpoint == kBulkIn) haltIn_ = true;
  if (endpoint == kBulkOut) haltOut_ = true;
}

bool BulkOnlyTransport::Halted(uint8_t endpoint) const {
  return endpoint == kBulkIn ? haltIn_ : endpoint == kBulkOut ? haltOut_ : false;
}

void BulkOnlyTransport::StartOver() {
  haltIn_ = haltOut_ = needsReset_ = false;
  Reset();
  sense_.clear();
}

}  // namespace sim::usbip
