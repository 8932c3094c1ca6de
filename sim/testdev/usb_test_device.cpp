/*
 * Simulates a USB device that hosts reach through link objects, each tied to the connection it was
 * opened on. Transfer, SetConfiguration and the two resets share one path: lock the mutex, pass
 * Admit, do the work, then unlock and let Finish do the waiting and the vanish callback. Endpoint
 * state, the loopback queue, the pattern positions and the counters are shared by all links and
 * guarded by that mutex. Apart from the constructor's call, helpers ending in Locked run with it
 * held. Plug must come before OpenLink, and a new Plug cuts off earlier links.
 */
#include "sim/testdev/usb_test_device.h"

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/topology/descriptors.h"

namespace sim {
namespace {

using plat::usb::SetupPacket;
using plat::usb::TransferResult;
using plat::usb::UsbStatus;

constexpr uint8_t kTypeIsochronous = 1;
constexpr uint8_t kTypeBulk = 2;
constexpr uint32_t kInterruptReportSize = 13;
constexpr size_t kLoopbackPackets = 16;
// The length is not a power of two, so a lost packet shows: 1024 bytes move the pattern on by 1024
// - 4 x 255 = 4, whereas a 256-byte pattern would look unbroken.
constexpr uint32_t kPatternLength = 255;  // the bytes 0..254
constexpr uint32_t kCounterBlockPackets = 8;

// Passes each call on with the generation fixed at opening, so the device itself decides whether
// the connection still exists. The shared pointer keeps the device alive as long as a link does.
class TestDeviceLink : public plat::usb::UsbDeviceLink {
 public:
  TestDeviceLink(std::shared_ptr<UsbTestDevice> device, uint64_t generation)
      : device_(std::move(device)), generation_(generation) {}
  TransferResult Control(const SetupPacket& setup, uint8_t* data, uint32_t timeoutMs) override {
    return device_->Control(generation_, setup, data, timeoutMs);
  }
  TransferResult Transfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                          uint32_t timeoutMs) override {
    return device_->Transfer(generation_, endpoint, data, length, timeoutMs);
  }
  UsbStatus SetConfiguration(uint8_t value) override {
    return device_->SetConfiguration(generation_, value);
  }
  UsbStatus ResetDevice() override { return device_->ResetDevice(generation_); }
  UsbStatus ResetPipe(uint8_t endpoint) override {
    return device_->ResetPipe(generation_, endpoint);
  }
  UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) override {
    return device_->DeviceDescriptor(generation_, out);
  }
  UsbStatus ConfigDescriptor(std::vector<uint8_t>& out) override {
    return device_->ConfigDescriptor(generation_, out);
  }

 private:
  std::shared_ptr<UsbTestDevice> device_;
  uint64_t generation_;
};

}  // namespace

UsbTestDevice::UsbTestDevice(TestDeviceOptions options) : options_(std::move(options)) {
  // Building the endpoints here lets Halt and LimitInTransfers find them before the first Plug. No
  // lock is needed while the object is still being constructed.
  BuildEndpointsLocked();
}

std::shared_ptr<UsbTestDevice> MakeUsbTestDevice(const TestDeviceOptions& options) {
  return std::make_shared<UsbTestDevice>(options);
}

void UsbTestDevice::Plug(bool highSpeed, uint16_t address) {
  std::lock_guard<std::mutex> lock(m_);
  plugged_ = true;
  highSpeed_ = highSpeed;
  // A new number disowns the links opened earlier: one opened at generation 1 fails Admit once
  // this reaches 2.
  ++generation_;
  address_ = address;
  configuration_ = testfw::kConfigurationValue;
  remoteWakeup_ = false;
  vanishAfter_ = -1;
  // The speed must be set before this, since it selects the packet sizes, and the endpoints must
  // exist before StartAllOverLocked walks them. The counters are not reset, so they add up over
  // several connections.
  BuildEndpointsLocked();
  StartAllOverLocked();
  controlLoopback_.clear();
}

void UsbTestDevice::Unplug() {
  std::lock_guard<std::mutex> lock(m_);
  // Clearing the flag is enough to refuse requests; the vanish listener is not called for an
  // ordinary unplug.
  plugged_ = false;
}

bool UsbTestDevice::Plugged() const {
  std::lock_guard<std::mutex> lock(m_);
  return plugged_;
}

bool UsbTestDevice::HighSpeed() const {
  std::lock_guard<std::mutex> lock(m_);
  return highSpeed_;
}

plat::topo::DeviceSpec UsbTestDevice::Spec() const {
  // HighSpeed takes the lock itself, so holding m_ here would lock a non-recursive mutex twice.
  // The options are const and need no lock.
  return TestDeviceSpec(options_, HighSpeed());
}

std::shared_ptr<plat::usb::UsbDeviceLink> UsbTestDevice::OpenLink() {
  std::lock_guard<std::mutex> lock(m_);
  if (!plugged_) return nullptr;
  // shared_from_this needs a device owned by a shared_ptr, as MakeUsbTestDevice creates it.
  return std::make_shared<TestDeviceLink>(shared_from_this(), generation_);
}

bool UsbTestDevice::Halt(uint8_t endpoint) {
  std::lock_guard<std::mutex> lock(m_);
  EndpointState* ep = EndpointLocked(endpoint);
  // The low two bits of the attributes hold the transfer type. Isochronous endpoints have no
  // handshake and so cannot answer STALL.
  if (!ep || (ep->attributes & 3) == kTypeIsochronous) return false;
  ep->halted = true;
  return true;
}

void UsbTestDevice::LimitInTransfers(uint8_t endpoint, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(m_);
  if (EndpointState* ep = EndpointLocked(endpoint)) ep->inLimit = bytes;
}

void UsbTestDevice::SetWeakMemoryCell(uint32_t offset, uint8_t mask) {
  std::lock_guard<std::mutex> lock(m_);
  bulk_.SetWeakCell(offset, mask);
}

void UsbTestDevice::VanishAfter(int64_t requests) {
  std::lock_guard<std::mutex> lock(m_);
  // With 2, two requests pass and the third breaks off; with 0 the very next one does. A negative
  // value turns the countdown off.
  vanishAfter_ = requests;
}

void UsbTestDevice::VanishNow() {
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    // On a device already unplugged, After stays empty and Finish does nothing, so the listener is
    // not called a second time.
    if (plugged_) VanishLocked(after);
  }
  Finish(after);
}

void UsbTestDevice::SetVanishListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(m_);
  vanishListener_ = std::move(listener);
}

UsbTestDevice::Counters UsbTestDevice::GetCounters() const {
  std::lock_guard<std::mutex> lock(m_);
  Counters c = counters_;
  // The responder keeps these two counts itself, so they are filled into the copy here.
  c.commandBlocks = bulk_.CommandBlocks();
  c.badCommandBlocks = bulk_.BadCommandBlocks();
  return c;
}

bool UsbTestDevice::Halted(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(m_);
  auto it = endpoints_.find(endpoint);
  return it != endpoints_.end() && it->second.halted;
}

uint8_t UsbTestDevice::Configuration() const {
  std::lock_guard<std::mutex> lock(m_);
  return configuration_;
}

uint16_t UsbTestDevice::Address() const {
  std::lock_guard<std::mutex> lock(m_);
  return address_;
}

std::array<uint8_t, BulkOnlyResponder::kMemorySize> UsbTestDevice::Memory() const {
  std::lock_guard<std::mutex> lock(m_);
  return bulk_.Memory();
}

// Call with m_ held, and call Finish after releasing it even when this returns false, because the
// vanish notice travels in After. The connection is checked first, so a stale link does not use up
// the VanishAfter countdown.
bool UsbTestDevice::Admit(uint64_t generation, UsbStatus& status, After& after) {
  if (!plugged_ || generation != generation_) {
    status = UsbStatus::kNoDevice;
    return false;
  }
  if (vanishAfter_ == 0) {
    VanishLocked(after);
    status = UsbStatus::kIoError;  // it dropped off in the middle of this request
    return false;
  }
  if (vanishAfter_ > 0) --vanishAfter_;
  return true;
}

// Must run without m_: the sleep would block other requests, and the listener may call back into
// the device, for example Unplug, which locks m_.
void UsbTestDevice::Finish(const After& after) {
  if (after.sleepMs) plat::clock().SleepMs(after.sleepMs);
  if (after.vanished) {
    std::function<void()> listener;
    {
      std::lock_guard<std::mutex> lock(m_);
      // The listener is copied under the lock, so SetVanishListener can replace it while the copy
      // is being called.
      listener = vanishListener_;
    }
    if (listener) listener();
  }
}

void UsbTestDevice::VanishLocked(After& after) {
  // The generation stays as it is; the cleared flag refuses the old links until the next Plug
  // raises the number.
  plugged_ = false;
  vanishAfter_ = -1;
  after.vanished = true;
}

void UsbTestDevice::BuildEndpointsLocked() {
  std::map<uint8_t, EndpointState> fresh;
  for (const plat::topo::PipeInfo& p :
       plat::topo::PipesOfConfiguration(TestConfigDescriptor(highSpeed_))) {
    // A fresh state starts with no halt, so only the IN limit is carried over from the old entry.
    EndpointState e;
    e.attributes = p.endpointDescriptor[3];
    // wMaxPacketSize is little-endian: the bytes 0x00 0x02 give 0x0200 = 512.
    e.maxPacket = static_cast<uint16_t>(p.endpointDescriptor[4] | (p.endpointDescriptor[5] << 8));
    auto old = endpoints_.find(p.endpointDescriptor[2]);
    if (old != endpoints_.end()) e.inLimit = old->second.inLimit;  // faults outlive a replug
    fresh[p.endpointDescriptor[2]] = e;
  }
  endpoints_ = std::move(fresh);
}

void UsbTestDevice::StartOverLocked(uint8_t endpoint) {
  // An address the device lacks finds no entry here and reaches the default case, so the call has
  // no effect.
  if (EndpointState* ep = EndpointLocked(endpoint)) ep->halted = false;
  switch (endpoint) {
    case testfw::kBulkOut:
      bulk_.NewSession();
      break;
    case testfw::kBulkIn:
      bulk_.Restart();
      break;
    case testfw::kInterruptIn:
      interruptCounter_ = 0;
      break;
    case testfw::kInterruptOut:
      loopback_.clear();
      break;
    case testfw::kIsoIn:
      isoInPosition_ = 0;
      break;
    case testfw::kIsoOut:
      isoOutPosition_ = 0;
      break;
    default:
      break;
  }
}

void UsbTestDevice::StartAllOverLocked() {
  // The map runs in ascending address order, so bulk OUT (0x02) starts its new session before bulk
  // IN (0x81) is restarted.
  for (auto& kv : endpoints_) StartOverLocked(kv.first);
}

UsbTestDevice::EndpointState* UsbTestDevice::EndpointLocked(uint8_t endpoint) {
  auto it = endpoints_.find(endpoint);
  return it == endpoints_.end() ? nullptr : &it->second;
}

// Both divisions round up. At high speed 10240 bytes in 1024-byte packets are 10 packets, and (10
// + 7) / 8 gives 2 ms; at full speed 3000 bytes in 1023-byte packets are 3 packets and 3 ms. A
// zero length takes no time.
uint32_t UsbTestDevice::BusTimeMs(uint32_t length, uint16_t maxPacket) const {
  if (maxPacket == 0) return 0;
  uint32_t packets = (length + maxPacket - 1) / maxPacket;
  return highSpeed_ ? (packets + 7) / 8 : packets;
}

// The checks go from the connection down to the endpoint: admission, configuration, existence,
// halt. The first that fails sets the status, so an unconfigured device reports kIoError even for
// an endpoint it lacks.
TransferResult UsbTestDevice::Transfer(uint64_t generation, uint8_t endpoint, uint8_t* data,
                                       uint32_t length, uint32_t timeoutMs) {
  TransferResult r;
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!Admit(generation, r.status, after)) {
      // fall through to Finish
    } else if (configuration_ == 0) {
      r.status = UsbStatus::kIoError;  // an unconfigured device answers on endpoint 0 only
    } else if (EndpointState* ep = EndpointLocked(endpoint); !ep) {
      r.status = UsbStatus::kInvalid;
    } else if (ep->halted) {
      r.status = UsbStatus::kStall;
    } else if ((ep->attributes & 3) == kTypeBulk) {
      BulkOnlyResponder::Step s;
      if (endpoint & 0x80) {
        uint32_t asked = ep->inLimit ? std::min(length, ep->inLimit) : length;
        // The last argument caps counter data: 8 x 512 = 4096 bytes at high speed, 8 x 64 = 512 at
        // full speed.
        s = bulk_.In(data, asked, kCounterBlockPackets * ep->maxPacket);
      } else {
        s = bulk_.Out(data, length);
      }
      // The responder only asks for a halt. Recording it here makes later transfers on that
      // endpoint stall, while this one still returns the responder's own status.
      if (s.haltIn) endpoints_[testfw::kBulkIn].halted = true;
      if (s.haltOut) endpoints_[testfw::kBulkOut].halted = true;
      // The wait happens in Finish after unlocking, so other requests get through meanwhile. The
      // result is already settled and does not change if data turns up during the wait.
      if (s.status == UsbStatus::kTimeout) after.sleepMs = timeoutMs;
      r = {s.status, s.length};
    } else if ((ep->attributes & 3) == kTypeIsochronous) {
      r = IsochronousLocked(endpoint, data, length, after);
    } else {
      r = InterruptLocked(endpoint, data, length, timeoutMs, after);
    }
  }
  Finish(after);
  return r;
}

TransferResult UsbTestDevice::InterruptLocked(uint8_t endpoint, uint8_t* data, uint32_t length,
                                              uint32_t timeoutMs, After& after) {
  EndpointState& ep = endpoints_[endpoint];
  if (!(endpoint & 0x80)) {
    if (length == 0 || ep.maxPacket == 0) return {UsbStatus::kOk, 0};
    // Rounds up: 100 bytes become two packets, 64 and 36 bytes.
    size_t packets = (length + ep.maxPacket - 1) / ep.maxPacket;
    // A write is queued whole or not at all, so a timed-out write leaves nothing behind. With
    // 64-byte packets the queue holds at most 1024 bytes.
    if (loopback_.size() + packets > kLoopbackPackets) {
      after.sleepMs = timeoutMs;  // the device answers NAK until the host reads
      return {UsbStatus::kTimeout, 0};
    }
    for (uint32_t at = 0; at < length; at += ep.maxPacket) {
      uint32_t n = std::min<uint32_t>(ep.maxPacket, length - at);
      loopback_.emplace_back(data + at, data + at + n);
    }
    return {UsbStatus::kOk, length};
  }
  const bool report = loopback_.empty();
  std::vector<uint8_t> packet;
  if (report) {
    packet.resize(kInterruptReportSize);
    // Works on a copy, because the real counter may only advance by what is delivered.
    uint8_t counter = interruptCounter_;
    for (uint8_t& b : packet) b = counter++;
  } else {
    // The packet leaves the queue whole, so bytes cut off below are not offered again by the next
    // read.
    packet = std::move(loopback_.front());
    loopback_.pop_front();
  }
  uint32_t n = static_cast<uint32_t>(packet.size());
  // The limit comes before the overflow check. For a 13-byte report and a 10-byte read, a limit of
  // 8 gives 8 bytes and kOk; without a limit, 10 bytes and kOverflow.
  if (ep.inLimit && ep.inLimit < n) n = ep.inLimit;  // a short packet
  UsbStatus status = UsbStatus::kOk;
  if (n > length) {
    n = length;
    status = UsbStatus::kOverflow;  // the packet does not fit what the host asked for
  }
  if (n) std::memcpy(data, packet.data(), n);
  // Advancing by n keeps the count gapless when a report is cut short: after 5 bytes from 0 the
  // next starts at 5. It wraps at 256, so 247 + 13 becomes 4.
  if (report) interruptCounter_ = static_cast<uint8_t>(interruptCounter_ + n);
  return {status, n};
}

TransferResult UsbTestDevice::IsochronousLocked(uint8_t endpoint, uint8_t* data, uint32_t length,
                                                After& after) {
  EndpointState& ep = endpoints_[endpoint];
  // The time is charged for the length asked for, even when the IN limit below delivers less.
  after.sleepMs = BusTimeMs(length, ep.maxPacket);
  if (endpoint & 0x80) {
    uint32_t n = ep.inLimit ? std::min(length, ep.inLimit) : length;
    for (uint32_t i = 0; i < n; ++i) {
      data[i] = static_cast<uint8_t>(isoInPosition_);
      isoInPosition_ = (isoInPosition_ + 1) % kPatternLength;
    }
    counters_.isoInBytes += n;
    return {UsbStatus::kOk, n};
  }
  for (uint32_t i = 0; i < length; ++i) {
    // The expected position advances whether or not the byte matches. One wrong byte therefore
    // counts once, while a missing byte shifts the rest and makes the following bytes count too.
    if (data[i] != isoOutPosition_) ++counters_.isoOutMismatches;
    isoOutPosition_ = (isoOutPosition_ + 1) % kPatternLength;
  }
  counters_.isoOutBytes += length;
  return {UsbStatus::kOk, length};
}

UsbStatus UsbTestDevice::SetConfiguration(uint64_t generation, uint8_t value) {
  UsbStatus status = UsbStatus::kOk;
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (Admit(generation, status, after)) {
      // Value 0 is accepted and unconfigures the device, after which Transfer fails until 1 is
      // set. A refused value changes nothing.
      if (value != 0 && value != testfw::kConfigurationValue) {
        status = UsbStatus::kStall;
      } else {
        configuration_ = value;
        StartAllOverLocked();
      }
    }
  }
  Finish(after);
  return status;
}

UsbStatus UsbTestDevice::ResetDevice(uint64_t generation) {
  UsbStatus status = UsbStatus::kOk;
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (Admit(generation, status, after)) {
      // The host enumerates it again: same address, same configuration.
      ++counters_.deviceResets;
      // Generation, address and configuration are left alone, so a link opened before the reset
      // goes on working.
      remoteWakeup_ = false;
      controlLoopback_.clear();
      StartAllOverLocked();
    }
  }
  Finish(after);
  return status;
}

UsbStatus UsbTestDevice::ResetPipe(uint64_t generation, uint8_t endpoint) {
  UsbStatus status = UsbStatus::kOk;
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (Admit(generation, status, after)) {
      // An unknown endpoint is reported before the missing configuration, the reverse of the order
      // in Transfer.
      if (!EndpointLocked(endpoint)) {
        status = UsbStatus::kInvalid;
      } else if (configuration_ == 0) {
        status = UsbStatus::kStall;
      } else {
        StartOverLocked(endpoint);
      }
    }
  }
  Finish(after);
  return status;
}

UsbStatus UsbTestDevice::DeviceDescriptor(uint64_t generation, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_);
  // Descriptor reads check the connection directly instead of through Admit, so they neither use
  // up the VanishAfter countdown nor trigger the vanishing.
  if (!plugged_ || generation != generation_) return UsbStatus::kNoDevice;
  out = TestDeviceDescriptor(options_);
  return UsbStatus::kOk;
}

UsbStatus UsbTestDevice::ConfigDescriptor(uint64_t generation, std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(m_);
  if (!plugged_ || generation != generation_) return UsbStatus::kNoDevice;
  // Built from the speed of the current connection, the same source BuildEndpointsLocked uses, so
  // the packet sizes reported match those the transfers apply.
  out = TestConfigDescriptor(highSpeed_);
  return UsbStatus::kOk;
}

}  // namespace sim
