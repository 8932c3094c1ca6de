/*
 * Carries URBs over a link to the rig's USB test device and turns the transfer results back into
 * URB results. Attach has to open the link first; until then Submit answers Gone. Submit sends
 * endpoint 0 as a control request, isochronous endpoints through Isochronous and the others as one
 * plain transfer, and Ended decides whether the outcome means done, wait or gone. The mutex guards
 * the link and both state flags and is held for the whole transfer, so Detach cannot drop the link
 * under a running one.
 */
#include "sim/usbip/test_device_export.h"

#include <algorithm>
#include <cstring>

#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"
#include "sim/testdev/usb_test_device.h"

namespace sim::usbip {

using plat::usb::TransferResult;
using plat::usb::UsbStatus;

namespace {

int32_t UrbStatusOf(UsbStatus s) {
  switch (s) {
    case UsbStatus::kOk:
      return kUrbOk;
    case UsbStatus::kStall:
      return kUrbStall;
    case UsbStatus::kOverflow:
      return kUrbOverflow;
    case UsbStatus::kTimeout:
      return kUrbTimedOut;
    case UsbStatus::kNoDevice:
      return kUrbNoDevice;
    case UsbStatus::kInvalid:
    case UsbStatus::kNotSupported:
      return kUrbInvalid;
    default:
      return kUrbProtocol;
  }
}

constexpr uint8_t kTypeIsochronous = 1;

}  // namespace

TestDeviceExport::TestDeviceExport(std::shared_ptr<Rig> rig, std::string device, ExportPlace place)
    : rig_(std::move(rig)), name_(std::move(device)), place_(std::move(place)) {}

DeviceRecord TestDeviceExport::Record() {
  DeviceRecord r;
  r.path = place_.path;
  r.busid = place_.busid;
  r.busnum = place_.busnum;
  r.devnum = place_.devnum;
  std::shared_ptr<UsbTestDevice> device = rig_->TestDevice(name_);
  bool high = device && device->Plugged() ? device->HighSpeed() : place_.highSpeed;
  r.speed = high ? kSpeedHigh : kSpeedFull;
  const TestDeviceOptions options = device ? device->Options() : TestDeviceOptions{};
  r.idVendor = options.vendorId;
  r.idProduct = options.productId;
  r.bcdDevice = options.bcdDevice;
  r.bConfigurationValue = testfw::kConfigurationValue;
  r.bNumConfigurations = 1;
  r.interfaces.push_back({0xFF, 0x00, 0x00});
  return r;
}

bool TestDeviceExport::Available() {
  std::shared_ptr<UsbTestDevice> device = rig_->TestDevice(name_);
  return device && rig_->IsPlugged(name_) && device->Plugged();
}

bool TestDeviceExport::Attach() {
  std::lock_guard<std::mutex> lock(m_);
  if (attached_) return false;
  std::shared_ptr<UsbTestDevice> device = rig_->TestDevice(name_);
  if (!device || !rig_->IsPlugged(name_)) return false;
  link_ = device->OpenLink();
  if (!link_) return false;
  attached_ = true;
  gone_ = false;
  return true;
}

void TestDeviceExport::Detach() {
  std::lock_guard<std::mutex> lock(m_);
  attached_ = false;
  link_.reset();
}

bool TestDeviceExport::Connected() {
  std::lock_guard<std::mutex> lock(m_);
  // gone_ lasts until the next Attach, so a device that dropped off and was plugged back still
  // counts as lost to this import.
  return attached_ && !gone_ && rig_->IsPlugged(name_);
}

// Writes gone_, so the caller must hold m_.
UrbResult TestDeviceExport::Ended(const TransferResult& t) {
  if (t.status == UsbStatus::kTimeout) return UrbResult::Wait();
  if (t.status == UsbStatus::kNoDevice) {
    gone_ = true;
    return UrbResult::Gone();
  }
  return UrbResult::Done(UrbStatusOf(t.status), t.length);
}

UrbResult TestDeviceExport::Submit(const Urb& urb) {
  std::lock_guard<std::mutex> lock(m_);
  if (!attached_ || gone_ || !link_) return UrbResult::Gone();
  std::vector<uint8_t> buffer = urb.In() ? std::vector<uint8_t>(urb.length) : urb.out;
  TransferResult t;
  if ((urb.endpoint & 0x7F) == 0) {
    plat::usb::SetupPacket s;
    s.bmRequestType = urb.setup[0];
    s.bRequest = urb.setup[1];
    s.wValue = static_cast<uint16_t>(urb.setup[2] | urb.setup[3] << 8);
    s.wIndex = static_cast<uint16_t>(urb.setup[4] | urb.setup[5] << 8);
    s.wLength = static_cast<uint16_t>(urb.setup[6] | urb.setup[7] << 8);
    // The request may move wLength bytes, which can exceed the URB's own length, so the buffer
    // grows to the larger of the two.
    buffer.resize(std::max<size_t>(buffer.size(), s.wLength));
    t = link_->Control(s, buffer.data(), 0);
  } else {
    // The endpoint's type comes from the configuration descriptor. The whole address is compared,
    // direction bit included, since 0x05 and 0x85 are different endpoints. If the descriptor
    // cannot be read, the URB goes out as a plain transfer.
    std::vector<uint8_t> config;
    if (link_->ConfigDescriptor(config) == UsbStatus::kOk) {
      for (const plat::topo::PipeInfo& p : plat::topo::PipesOfConfiguration(config)) {
        if (p.endpointDescriptor[2] == urb.endpoint &&
            (p.endpointDescriptor[3] & 3) == kTypeIsochronous) {
          return Isochronous(urb);
        }
      }
    }
    t = link_->Transfer(urb.endpoint, buffer.data(), urb.length, 0);
  }
  UrbResult r = Ended(t);
  if (r.kind == UrbResult::Kind::kDone && urb.In()) {
    // A control answer can be longer than the URB asked for: 18 bytes for a URB of 8 are cut to 8.
    r.actualLength = std::min<uint32_t>(r.actualLength, urb.length);
    r.in.assign(buffer.begin(), buffer.begin() + r.actualLength);
    if (r.status == kUrbOk && (urb.flags & kUrbShortNotOk) && r.actualLength < urb.length) {
      r.status = kUrbShort;
    }
  }
  return r;
}

// The firmware streams its pattern across packets, so one transfer of all
// the packets' bytes is cut into the packets again: IN fills them in order
// (a short transfer leaves the last ones short or empty), OUT gathers them.
UrbResult TestDeviceExport::Isochronous(const Urb& urb) {
  uint32_t total = 0;
  for (const IsoPacket& p : urb.iso) total += p.length;
  std::vector<uint8_t> buffer;
  if (!urb.In()) {
    for (const IsoPacket& p : urb.iso) {
      // The sum is widened to 64 bits because in 32 it could wrap and pass the check. One bad
      // packet refuses the URB before anything is sent.
      if (p.offset + uint64_t{p.length} > urb.out.size()) return UrbResult::Done(kUrbInvalid);
      buffer.insert(buffer.end(), urb.out.begin() + p.offset,
                    urb.out.begin() + p.offset + p.length);
    }
  } else {
    buffer.resize(total);
  }
  TransferResult t = link_->Transfer(urb.endpoint, buffer.data(), total, 0);
  UrbResult r = Ended(t);
  if (r.kind != UrbResult::Kind::kDone) return r;
  uint32_t left = std::min(t.length, total);
  r.actualLength = 0;
  // Three packets of 100 with 250 bytes moved come out as 100, 100 and 50. Each packet takes the
  // status of the whole transfer.
  for (const IsoPacket& p : urb.iso) {
    IsoPacket done = p;
    done.actualLength = std::min(p.length, left);
    done.status = r.status;
    left -= done.actualLength;
    r.actualLength += done.actualLength;
    r.iso.push_back(done);
  }
  if (urb.In()) r.in.assign(buffer.begin(), buffer.begin() + r.actualLength);
  r.status = kUrbOk;  // the packets carry their own status
  return r;
}

}  // namespace sim::usbip
