// Endpoint 0 of the test device: the standard requests and the vendor loopback.

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/topology/descriptors.h"
#include "sim/testdev/usb_test_device.h"

namespace sim {
namespace {

using plat::usb::SetupPacket;
using plat::usb::TransferResult;
using plat::usb::UsbStatus;

// Standard request codes of the USB specification. SET_DESCRIPTOR (7) is left out and so ends in
// the default branch, a stall.
enum : uint8_t {
  kGetStatus = 0,
  kClearFeature = 1,
  kSetFeature = 3,
  kSetAddress = 5,
  kGetDescriptor = 6,
  kGetConfiguration = 8,
  kSetConfiguration = 9,
  kGetInterface = 10,
  kSetInterface = 11,
  kSynchFrame = 12,
};
// Values of the low five bits of bmRequestType.
enum : uint8_t { kRecipientDevice = 0, kRecipientInterface = 1, kRecipientEndpoint = 2 };
// Feature selectors have a meaning only together with the recipient: 0 is looked at for endpoints,
// 1 for the device.
constexpr uint16_t kFeatureEndpointHalt = 0;
constexpr uint16_t kFeatureRemoteWakeup = 1;
constexpr uint8_t kVendorLoopback = 0x01;
constexpr size_t kControlLoopbackSize = 256;
constexpr uint8_t kTypeIsochronous = 1;

const TransferResult kStall{UsbStatus::kStall, 0};

// Sends at most what the host asked for: an 18-byte descriptor with wLength 255 gives 18 bytes,
// with wLength 8 the first 8. The buffer at data must hold wLength bytes; it is not touched when
// there is nothing to copy.
TransferResult reply(uint8_t* data, uint16_t wLength, const std::vector<uint8_t>& bytes) {
  uint32_t n = std::min<uint32_t>(wLength, static_cast<uint32_t>(bytes.size()));
  if (n) std::memcpy(data, bytes.data(), n);
  return {UsbStatus::kOk, n};
}

}  // namespace

// Picks the handler from the type bits 5 and 6 of bmRequestType: 0xC0 gives 2 (vendor), 0xA1 gives
// 1 (class). When Admit refuses the request, the status it stored in r is the answer.
TransferResult UsbTestDevice::Control(uint64_t generation, const SetupPacket& setup, uint8_t* data,
                                      uint32_t) {
  TransferResult r;
  After after;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (Admit(generation, r.status, after)) {
      switch ((setup.bmRequestType >> 5) & 3) {
        case 0:
          r = StandardLocked(setup, data);
          break;
        case 2:
          r = VendorLocked(setup, data);
          break;
        default:
          r = kStall;  // no class requests: the interface is vendor-specific
          break;
      }
    }
  }
  // Called after the lock's scope has ended, and for refused requests too, with what Admit put
  // into `after` under the lock.
  Finish(after);
  return r;
}

// Call with m_ held. A request with an unexpected field is stalled before any state changes;
// requests to the interface or to an endpoint other than 0 also need a configuration to be set.
TransferResult UsbTestDevice::StandardLocked(const SetupPacket& s, uint8_t* data) {
  const uint8_t recipient = s.bmRequestType & 0x1F;
  const bool in = s.DeviceToHost();
  const bool configured = configuration_ != 0;
  const uint8_t endpoint = static_cast<uint8_t>(s.wIndex);
  switch (s.bRequest) {
    case kGetStatus: {
      if (!in || s.wValue != 0 || s.wLength != 2) return kStall;
      uint8_t first = 0;
      if (recipient == kRecipientDevice) {
        if (s.wIndex != 0) return kStall;
        first = remoteWakeup_ ? 2 : 0;  // bit 0 clear: bus powered
      } else if (recipient == kRecipientInterface) {
        if (!configured || s.wIndex != 0) return kStall;
      } else if (recipient == kRecipientEndpoint) {
        if (s.wIndex > 0xFF) return kStall;
        // Masking off the direction bit makes 0x00 and 0x80 both endpoint 0, which answers "not
        // halted" even while unconfigured. Another endpoint must exist in the active
        // configuration.
        if ((endpoint & 0x7F) != 0) {
          EndpointState* ep = configured ? EndpointLocked(endpoint) : nullptr;
          if (!ep) return kStall;
          first = ep->halted ? 1 : 0;
        }
      } else {
        return kStall;
      }
      return reply(data, s.wLength, {first, 0});
    }
    case kClearFeature:
    case kSetFeature: {
      if (in || s.wLength != 0) return kStall;
      const bool set = s.bRequest == kSetFeature;
      if (recipient == kRecipientDevice && s.wValue == kFeatureRemoteWakeup && s.wIndex == 0) {
        remoteWakeup_ = set;
        return {UsbStatus::kOk, 0};
      }
      if (recipient != kRecipientEndpoint || s.wValue != kFeatureEndpointHalt) return kStall;
      // Endpoint 0 never takes a halt here: clearing it succeeds without effect, setting it
      // stalls.
      if ((endpoint & 0x7F) == 0) return set ? kStall : TransferResult{UsbStatus::kOk, 0};
      EndpointState* ep = configured ? EndpointLocked(endpoint) : nullptr;
      // Isochronous endpoints have no handshake and so no halt to set or clear.
      if (!ep || (ep->attributes & 3) == kTypeIsochronous) return kStall;
      if (set) {
        ep->halted = true;
      } else {
        // Runs even if the endpoint was not halted, so a clear request also serves to restart a
        // healthy pipe.
        StartOverLocked(endpoint);
      }
      return {UsbStatus::kOk, 0};
    }
    case kSetAddress:
      // A USB address has 7 bits, hence the limit of 127.
      if (in || recipient != kRecipientDevice || s.wIndex != 0 || s.wLength != 0 ||
          s.wValue > 127) {
        return kStall;
      }
      address_ = s.wValue;
      if (address_ == 0) configuration_ = 0;  // back to the default state
      return {UsbStatus::kOk, 0};
    case kGetDescriptor:
      if (!in || recipient != kRecipientDevice) return kStall;
      return DescriptorLocked(s, data);
    case kGetConfiguration:
      if (!in || recipient != kRecipientDevice || s.wValue != 0 || s.wIndex != 0 ||
          s.wLength != 1) {
        return kStall;
      }
      return reply(data, s.wLength, {configuration_});
    case kSetConfiguration: {
      // The cast drops the high byte, so wValue is compared with 0xFF as well; otherwise 0x0101
      // would pass as configuration 1.
      uint8_t value = static_cast<uint8_t>(s.wValue);
      if (in || recipient != kRecipientDevice || s.wIndex != 0 || s.wLength != 0 ||
          s.wValue > 0xFF || (value != 0 && value != testfw::kConfigurationValue)) {
        return kStall;
      }
      configuration_ = value;
      // Selecting the value already in force restarts the endpoints too, and so does SET_INTERFACE
      // below.
      StartAllOverLocked();
      return {UsbStatus::kOk, 0};
    }
    case kGetInterface:
      if (!in || recipient != kRecipientInterface || !configured || s.wValue != 0 ||
          s.wIndex != 0 || s.wLength != 1) {
        return kStall;
      }
      // Alternate setting 0 is the only one, as SET_INTERFACE takes no other.
      return reply(data, s.wLength, {0});
    case kSetInterface:
      if (in || recipient != kRecipientInterface || !configured || s.wValue != 0 || s.wIndex != 0 ||
          s.wLength != 0) {
        return kStall;
      }
      StartAllOverLocked();
      return {UsbStatus::kOk, 0};
    case kSynchFrame: {
      EndpointState* ep = configured ? EndpointLocked(endpoint) : nullptr;
      // The test of ep has to come before its attributes are read: it is null for an unknown
      // endpoint or without a configuration.
      if (!in || recipient != kRecipientEndpoint || s.wValue != 0 || s.wLength != 2 || !ep ||
          (ep->attributes & 3) != kTypeIsochronous) {
        return kStall;
      }
      // A frame lasts 1 ms and its number has 11 bits, so the millisecond tick is cut to 0..2047:
      // tick 2050 gives frame 2. It is sent low byte first.
      uint16_t frame = static_cast<uint16_t>(plat::clock().TickMs() & 0x7FF);
      return reply(data, s.wLength,
                   {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8)});
    }
    default:
      return kStall;
  }
}

// wValue holds the type in its high byte and the index in its low byte: 0x0302 is string 2. Call
// with m_ held.
TransferResult UsbTestDevice::DescriptorLocked(const SetupPacket& s, uint8_t* data) {
  const uint8_t type = static_cast<uint8_t>(s.wValue >> 8);
  const uint8_t index = static_cast<uint8_t>(s.wValue);
  switch (type) {
    case plat::topo::kDeviceDescriptorType:
      return index == 0 ? reply(data, s.wLength, TestDeviceDescriptor(options_)) : kStall;
    case plat::topo::kConfigurationDescriptorType:
      return index == 0 ? reply(data, s.wLength, TestConfigDescriptor(highSpeed_)) : kStall;
    case 7:  // other-speed configuration
      return index == 0 ? reply(data, s.wLength, TestConfigDescriptor(highSpeed_, 7)) : kStall;
    case 6:  // device qualifier
      return index == 0 ? reply(data, s.wLength, TestDeviceQualifier()) : kStall;
    case plat::topo::kStringDescriptorType: {
      // String 0 lists the languages, so it is answered before wIndex is compared with the
      // language.
      if (index == 0) {
        return reply(data, s.wLength, plat::topo::MakeLanguageDescriptor({testfw::kLanguageId}));
      }
      if (s.wIndex != testfw::kLanguageId) return kStall;
      const std::string* texts[] = {&options_.manufacturer, &options_.product,
                                    &options_.serialNumber};
      // Index 0 was handled above, so 1 to 3 map to entries 0 to 2. The range test must stay in
      // front of the array access. An empty text counts as a string the device does not have.
      if (index > 3 || texts[index - 1]->empty()) return kStall;
      return reply(data, s.wLength, plat::topo::MakeStringDescriptor(*texts[index - 1]));
    }
    default:
      return kStall;
  }
}

// Keeps what the host last sent and returns it on each read, cut to wLength; reading does not use
// it up. wValue and wIndex are not looked at. Call with m_ held.
TransferResult UsbTestDevice::VendorLocked(const SetupPacket& s, uint8_t* data) {
  const uint8_t recipient = s.bmRequestType & 0x1F;
  if (s.bRequest != kVendorLoopback ||
      (recipient != kRecipientDevice && recipient != kRecipientInterface)) {
    return kStall;
  }
  if (s.DeviceToHost()) return reply(data, s.wLength, controlLoopback_);
  // Checked before the assignment, so an oversized request leaves the earlier contents in place. A
  // request of 0 bytes empties them.
  if (s.wLength > kControlLoopbackSize) return kStall;
  controlLoopback_.assign(data, data + s.wLength);
  return {UsbStatus::kOk, s.wLength};
}

}  // namespace sim
