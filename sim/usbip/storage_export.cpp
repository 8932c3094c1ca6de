/*
 * Presents one mass-storage device of a rig to an importing client. Attach binds to the current
 * storage object and its generation and creates a transport whose callback executes SCSI commands
 * on it; Submit then routes each URB to Control or to that transport, until Detach. These calls
 * and Connected take m_, while OnBusLocked and Control expect it to be held already. Since a
 * command can make the device leave the bus, Connected and Submit check its presence anew each
 * time but still let a prepared reply be read.
 */
#include "sim/usbip/storage_export.h"

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/topology/descriptors.h"
#include "platform/topology/world_builder.h"
#include "sim/usbip/standard_requests.h"

namespace sim::usbip {

namespace {

constexpr uint8_t kGetMaxLun = 0xFE;
constexpr uint8_t kBulkOnlyReset = 0xFF;
constexpr uint8_t kStartStopUnit = 0x1B;

// Cuts the answer to what the host asked for and still reports success: 18 bytes with a wLength of
// 8 return the first 8.
UrbResult InData(const std::vector<uint8_t>& bytes, uint16_t wLength) {
  UrbResult r;
  size_t n = std::min<size_t>(bytes.size(), wLength);
  r.in.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  r.actualLength = static_cast<uint32_t>(n);
  return r;
}

}  // namespace

StorageExport::StorageExport(std::shared_ptr<Rig> rig, std::string device, ExportPlace place)
    : rig_(std::move(rig)), name_(std::move(device)), place_(std::move(place)) {}

// Built afresh from the active identity, so Record follows a change of identity, while Attach
// keeps a copy in model_ for the descriptors of that connection. Without a storage object the
// identity is a default one.
plat::topo::UsbDevice StorageExport::Model() {
  std::shared_ptr<MassStorageDevice> storage = rig_->Storage(name_);
  UsbIdentity id = storage ? storage->ActiveIdentity() : UsbIdentity{};
  plat::topo::DeviceSpec spec = plat::topo::MassStorageSpec(
      id.vendorId, id.productId, id.manufacturer, id.product, id.serialNumber,
      place_.highSpeed ? plat::topo::UsbSpeed::kHigh : plat::topo::UsbSpeed::kFull);
  spec.bcdDevice = id.bcdDevice;
  return plat::topo::MakeDevice(spec);
}

DeviceRecord StorageExport::Record() {
  plat::topo::UsbDevice d = Model();
  DeviceRecord r;
  r.path = place_.path;
  r.busid = place_.busid;
  r.busnum = place_.busnum;
  r.devnum = place_.devnum;
  r.speed = place_.highSpeed ? kSpeedHigh : kSpeedFull;
  r.idVendor = d.VendorId();
  r.idProduct = d.ProductId();
  r.bcdDevice = d.BcdDevice();
  r.bConfigurationValue = 1;
  r.bNumConfigurations = 1;
  // Mass storage class, SCSI transparent command set, bulk-only transport.
  r.interfaces.push_back({0x08, 0x06, 0x50});
  return r;
}

bool StorageExport::Available() {
  return rig_->IsPlugged(name_) && rig_->Storage(name_) != nullptr;
}

// Every refusal comes before the first assignment, so a failed call leaves the connection state as
// it was.
bool StorageExport::Attach() {
  std::lock_guard<std::mutex> lock(m_);
  if (attached_) return false;
  std::shared_ptr<MassStorageDevice> storage = rig_->Storage(name_);
  if (!storage || !rig_->IsPlugged(name_)) return false;
  storage_ = storage;
  generation_ = storage->Generation();
  model_ = Model();
  // At least 1, because Control reports lunCount_ - 1, which would turn 0 into 255.
  lunCount_ = static_cast<uint8_t>(std::max<size_t>(1, storage->ActiveLuns().size()));
  configuration_ = 0;
  gone_ = false;
  pullDueMs_.reset();
  // A new transport per connection, so no halt, kept sense or gone state carries over from the
  // last client. The callback runs inside Submit with m_ held and must not lock it again.
  transport_ = std::make_unique<BulkOnlyTransport>(
      [this](const plat::dev::ScsiCommand& c, plat::dev::ScsiReply& reply) {
        reply = storage_->Execute(c, generation_);
        rig_->AfterCommand(storage_);
        if (reply.ioDone && reply.status == 0 && IsEject(c)) {
          // Only a due time is noted, because the eject's own status has yet to reach the host;
          // Connected does the pulling.
          pullDueMs_ = plat::clock().TickMs() + rig_->Description().ejectPullMs;
        }
        return reply.ioDone;
      });
  attached_ = true;
  return true;
}

// A pull that is still due may stay set: Connected ignores it while nothing is attached, and
// Attach clears it.
void StorageExport::Detach() {
  std::lock_guard<std::mutex> lock(m_);
  attached_ = false;
  transport_.reset();
  storage_.reset();
}

// The generation check ends this connection once the storage object has moved on to another
// generation, even if the device is plugged in at that moment.
bool StorageExport::OnBusLocked() {
  return attached_ && !gone_ && storage_ && rig_->IsPlugged(name_) &&
         storage_->Generation() == generation_ && storage_->Plugged();
}

bool StorageExport::IsEject(const plat::dev::ScsiCommand& c) {
  // Of the low two bits, 0x02 is an eject, while 0x03 (load) and 0x00 (stop) are not.
  return c.cdb[0] == kStartStopUnit && (c.cdb[4] & 0x03) == 0x02;  // LoEj set, Start clear
}

// A command that made the device leave the bus (a mode switch, an eject)
// still hands over its data and status, as the device does before it drops.
bool StorageExport::Connected() {
  bool pull = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The rig pulls an ejected drive after a short while. A rig that puts a
    // fresh drive in its place does that itself; here the same drive goes
    // back in at once, so the client can import it again.
    if (pullDueMs_ && plat::clock().TickMs() >= *pullDueMs_ && OnBusLocked()) {
      pullDueMs_.reset();
      pull = !rig_->Description().replaceEjectedDrives;
    }
  }
  // The decision is made under m_, but the rig is called after its release. The state is then
  // checked again under a new lock, since the replug may have changed it.
  if (pull && rig_->Unplug(name_)) rig_->Plug(name_);
  std::lock_guard<std::mutex> lock(m_);
  return OnBusLocked() || (attached_ && !gone_ && transport_ && transport_->HasReply());
}

UrbResult StorageExport::Submit(const Urb& urb) {
  std::lock_guard<std::mutex> lock(m_);
  // Off the bus, only a bulk IN read with a reply waiting gets through. Any other URB sets gone_,
  // and the waiting reply can then no longer be read.
  const bool lastReply =
      urb.endpoint == BulkOnlyTransport::kBulkIn && transport_ && transport_->HasReply();
  if (!attached_ || gone_ || (!OnBusLocked() && !lastReply)) {
    gone_ = true;
    return UrbResult::Gone();
  }
  UrbResult r;
  if ((urb.endpoint & 0x7F) == 0) {
    r = Control(urb);
  } else if (configuration_ == 0) {
    r = UrbResult::Done(kUrbProtocol);  // no pipes before SET_CONFIGURATION
  } else if (urb.endpoint == BulkOnlyTransport::kBulkOut) {
    r = transport_->Out(urb.out.data(), static_cast<uint32_t>(urb.out.size()));
  } else if (urb.endpoint == BulkOnlyTransport::kBulkIn) {
    r = transport_->In(urb.length);
    // The data stays in the result and only the status changes: 36 bytes for a 64-byte read with
    // this flag end as kUrbShort. The transport has already moved on, so the bytes are not sent
    // again.
    if (r.kind == UrbResult::Kind::kDone && r.status == kUrbOk && (urb.flags & kUrbShortNotOk) &&
        r.actualLength < urb.length) {
      r.status = kUrbShort;
    }
  } else {
    r = UrbResult::Done(kUrbStall);
  }
  if (r.kind == UrbResult::Kind::kGone) gone_ = true;
  return r;
}

UrbResult StorageExport::Control(const Urb& urb) {
  const Setup s = ParseSetup(urb.setup.data());
  const uint8_t type = s.bmRequestType & 0x60;
  const uint8_t recipient = s.bmRequestType & 0x1F;
  const uint8_t endpoint = static_cast<uint8_t>(s.wIndex);
  if (type == 0x20) {  // class requests to the interface
    if (s.bRequest == kGetMaxLun && s.bmRequestType == 0xA1 && s.wValue == 0 && s.wLength >= 1) {
      // The answer is the highest unit number, not the count: four units give 3.
      return InData({static_cast<uint8_t>(lunCount_ - 1)}, s.wLength);
    }
    if (s.bRequest == kBulkOnlyReset && s.bmRequestType == 0x21 && s.wValue == 0 &&
        s.wLength == 0) {
      // The halts stay set; the host lifts them with CLEAR_FEATURE, which has no effect on them
      // after a bad wrapper until this reset.
      transport_->Reset();
      return UrbResult::Done(kUrbOk);
    }
    return UrbResult::Done(kUrbStall);
  }
  if (type != 0) return UrbResult::Done(kUrbStall);
  switch (s.bRequest) {
    case 0x06:  // GET_DESCRIPTOR
      if (auto d = DescriptorOf(model_, s.wValue, s.wIndex)) return InData(*d, s.wLength);
      return UrbResult::Done(kUrbStall);
    case 0x05:  // SET_ADDRESS
      return UrbResult::Done(kUrbOk);
    case 0x09:  // SET_CONFIGURATION
      // Value 0 takes the device out of its configuration, after which Submit refuses bulk URBs.
      // Either accepted value also drops a waiting reply, the halts and the kept sense.
      if (s.wValue > 1) return UrbResult::Done(kUrbStall);
      configuration_ = static_cast<uint8_t>(s.wValue);
      transport_->StartOver();
      return UrbResult::Done(kUrbOk);
    case 0x08:  // GET_CONFIGURATION
      return InData({configuration_}, s.wLength);
    case 0x0B:  // SET_INTERFACE: only alternate setting 0 of interface 0
      if (s.wValue != 0 || s.wIndex != 0) return UrbResult::Done(kUrbStall);
      transport_->StartOver();
      return UrbResult::Done(kUrbOk);
    case 0x0A:  // GET_INTERFACE
      return InData({0}, s.wLength);
    case 0x00: {  // GET_STATUS
      uint8_t low = 0;
      if (recipient == 0) low = 0x00;  // bus powered, no remote wakeup
      // Recipient 2 is an endpoint, whose address with its direction bit is the low byte of
      // wIndex, such as 0x81.
      if (recipient == 2) low = transport_->Halted(endpoint) ? 1 : 0;
      return InData({low, 0}, s.wLength);
    }
    case 0x01:  // CLEAR_FEATURE
      // Feature 0 is ENDPOINT_HALT. The request succeeds even when the transport keeps the halt
      // because a reset is still due.
      if (recipient == 2 && s.wValue == 0) {
        transport_->ClearHalt(endpoint);
        return UrbResult::Done(kUrbOk);
      }
      return UrbResult::Done(kUrbStall);
    case 0x03:  // SET_FEATURE
      if (recipient == 2 && s.wValue == 0) {
        transport_->Halt(endpoint);
        return UrbResult::Done(kUrbOk);
      }
      return UrbResult::Done(kUrbStall);
    default:
      return UrbResult::Done(kUrbStall);
  }
}

}  // namespace sim::usbip
