/*
 * Opens a device or pipe name as a handle object and carries that handle's requests to the USB
 * link behind it. Opening resolves the link, probes the device or looks up the pipe in its
 * configuration, and hands the link to the object. From then on control codes, reads and writes
 * check their arguments first, call the link, and turn its status into the last error. Handles may
 * share one link, but the streaming flag belongs to a single handle.
 */
#include "platform/usb/vendor_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/topology/descriptors.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/usb_status.h"
#include "platform/usb/vendor_ioctl.h"

namespace plat::usb {
namespace {

// Lets a check set the last error and refuse in one return statement.
bool fail(uint32_t error) {
  SetLastError(error);
  return false;
}

bool failStatus(UsbStatus status) {
  return fail(WinErrorOf(status));
}

// Writes the low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void putWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

struct Pipe {
  uint8_t endpoint = 0;
  uint8_t attributes = 0;

  // Bit 7 of an endpoint address gives the direction: 0x81 is IN, 0x02 is OUT.
  bool In() const { return (endpoint & 0x80) != 0; }
};

// One open handle, on the device or on one of its pipes. For a device handle pipe_ stays zeroed,
// so isPipe_ must be tested before pipe_ means anything.
class VendorObject : public HandleObject {
 public:
  VendorObject(std::shared_ptr<UsbDeviceLink> link, bool isPipe, Pipe pipe)
      : link_(std::move(link)), isPipe_(isPipe), pipe_(pipe) {}

  bool DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* returned) override {
    if (returned) *returned = 0;
    // Input and output may be one buffer: take the input before writing any output.
    std::vector<uint8_t> input;
    if (in && inSize) {
      const uint8_t* bytes = static_cast<const uint8_t*>(in);
      input.assign(bytes, bytes + inSize);
    }
    uint8_t* output = static_cast<uint8_t*>(out);
    // A null output counts as no room, so the size checks in the handlers also keep them from
    // writing through null.
    if (!output) outSize = 0;
    uint32_t done = 0;
    bool ok = false;
    switch (code) {
      case CONTROL_TRANSFER:
      case CONTROL_COMMAND:
        ok = ControlTransfer(input, output, outSize, done);
        break;
      case GET_CONFIG_DESCRIPTOR:
        ok = GetConfigDescriptor(output, outSize, done);
        break;
      case RESET_DEVICE:
        ok = Check(link_->ResetDevice());
        break;
      case RESET_PIPE:
        ok = isPipe_ ? Check(link_->ResetPipe(pipe_.endpoint)) : fail(kErrorInvalidParameter);
        break;
      case GET_RUNNING_TICKS:
        ok = RunningTicks(output, outSize, done);
        break;
      case START_ISO_STREAM:
        ok = StartIsoStream(output, outSize, done);
        break;
      case STOP_ISO_STREAM:
        ok = StopIsoStream(input);
        break;
      default:
        ok = fail(kErrorInvalidFunction);
        break;
    }
    if (ok && returned) *returned = done;
    return ok;
  }

  bool Read(void* buffer, uint32_t length, uint32_t* done) override {
    if (done) *done = 0;
    // Tested before the length, so even an empty read fails on a device handle or an OUT pipe.
    if (!isPipe_ || !pipe_.In()) return fail(kErrorInvalidFunction);
    if (length == 0) return true;
    if (!buffer) return fail(kErrorInvalidParameter);
    TransferResult r =
        link_->Transfer(pipe_.endpoint, static_cast<uint8_t*>(buffer), length, kPipeTimeoutMs);
    // Set before the status is checked, so a broken-off transfer still reports its bytes; the clip
    // keeps a link's larger claim from exceeding the caller's buffer.
    if (done) *done = std::min(r.length, length);
    return Check(r.status);
  }

  bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
    if (done) *done = 0;
    if (!isPipe_ || pipe_.In()) return fail(kErrorInvalidFunction);
    if (length == 0) return true;
    if (!buffer) return fail(kErrorInvalidParameter);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // The link takes a pointer to writable bytes while the caller's buffer is const, so it gets a
    // copy.
    std::vector<uint8_t> data(bytes, bytes + length);
    TransferResult r = link_->Transfer(pipe_.endpoint, data.data(), length, kPipeTimeoutMs);
    if (done) *done = std::min(r.length, length);
    return Check(r.status);
  }

 private:
  static bool Check(UsbStatus status) { return status == UsbStatus::kOk || failStatus(status); }

  bool ControlTransfer(const std::vector<uint8_t>& input, uint8_t* output, uint32_t outSize,
                       uint32_t& done) {
    if (input.size() < kSetupPacketSize) return fail(kErrorInvalidParameter);
    SetupPacket setup = ReadSetupPacket(input.data());
    // The link works on this buffer of exactly wLength bytes, not on the caller's memory. The size
    // checks that follow come before the bus request, so a refused request never reaches the
    // device.
    std::vector<uint8_t> data(setup.wLength, 0);
    if (setup.DeviceToHost()) {
      if (outSize < setup.wLength) return fail(kErrorInsufficientBuffer);
    } else {
      if (input.size() < kSetupPacketSize + setup.wLength) return fail(kErrorInvalidParameter);
      std::copy_n(input.begin() + kSetupPacketSize, setup.wLength, data.begin());
    }
    TransferResult r = link_->Control(setup, data.data(), kControlTimeoutMs);
    if (r.status != UsbStatus::kOk) return failStatus(r.status);
    // Takes the smallest of what the link claims, what was asked and what fits: a claim of 64 with
    // wLength 4 copies 4. For host-to-device requests the sent data is copied back, cut to the
    // output size without an error.
    done = std::min<uint32_t>({r.length, setup.wLength, outSize});
    if (done) std::memcpy(output, data.data(), done);
    return true;
  }

  bool GetConfigDescriptor(uint8_t* output, uint32_t outSize, uint32_t& done) {
    if (outSize < kConfigDescriptorHeaderSize) return fail(kErrorInsufficientBuffer);
    std::vector<uint8_t> config;
    UsbStatus s = link_->ConfigDescriptor(config);
    if (s != UsbStatus::kOk) return failStatus(s);
    // A short buffer gets the head of the descriptor and succeeds, so a caller can read the header
    // first and ask again with the total length it holds.
    done = std::min<uint32_t>(static_cast<uint32_t>(config.size()), outSize);
    if (done) std::memcpy(output, config.data(), done);
    return true;
  }

  // Answered by the driver itself, as long as the device is there.
  bool Present() {
    std::vector<uint8_t> descriptor;
    return Check(link_->DeviceDescriptor(descriptor));
  }

  bool RunningTicks(uint8_t* output, uint32_t outSize, uint32_t& done) {
    if (outSize < kRunningTicksSize) return fail(kErrorInsufficientBuffer);
    if (!Present()) return false;
    uint64_t ms = clock().TickMs();
    // The first word is the time in units of 100 ns, the second in milliseconds. Both keep the low
    // 32 bits: 1234 ms gives 12340000 and 1234, and the first wraps after about 429 seconds.
    putWord(output, static_cast<uint32_t>(ms * 10000));
    putWord(output + 4, static_cast<uint32_t>(ms));
    done = kRunningTicksSize;
    return true;
  }

  bool StartIsoStream(uint8_t* output, uint32_t outSize, uint32_t& done) {
    if (outSize < kIsoStreamWordSize) return fail(kErrorInsufficientBuffer);
    if (!Present()) return false;
    // The exchange tests and sets in one step, so of two threads starting at once on this handle
    // one gets kErrorBusy.
    if (streaming_.exchange(true)) return fail(kErrorBusy);
    putWord(output, 1);
    done = kIsoStreamWordSize;
    return true;
  }

  bool StopIsoStream(const std::vector<uint8_t>& input) {
    if (input.size() < kIsoStreamWordSize) return fail(kErrorInvalidParameter);
    if (!Present()) return false;
    if (!streaming_.exchange(false)) return fail(kErrorInvalidParameter);
    return true;
  }

  // This reference keeps the link alive while the handle is open; SharedLinkResolver itself holds
  // only weak ones.
  std::shared_ptr<UsbDeviceLink> link_;
  bool isPipe_;
  Pipe pipe_;
  std::atomic<bool> streaming_{false};  // START_ISO_STREAM ran on this handle
};

}  // namespace

std::shared_ptr<HandleObject> OpenVendorObject(const VendorPath& path, uint32_t* error) {
  uint32_t e = kErrorFileNotFound;
  auto failed = [&](uint32_t code) -> std::shared_ptr<HandleObject> {
    if (error) *error = code;
    return nullptr;
  };
  if (path.kind != VendorPathKind::kDevice && path.kind != VendorPathKind::kPipe) {
    return failed(kErrorFileNotFound);
  }
  std::shared_ptr<UsbDeviceLink> link = ResolveUsbLink(path.device, &e);
  if (!link) return failed(e);
  if (path.kind == VendorPathKind::kDevice) {
    std::vector<uint8_t> descriptor;
    UsbStatus s = link->DeviceDescriptor(descriptor);
    // During an open a missing device means the name was not found; on an open handle the same
    // status gives kErrorDeviceNotConnected.
    if (s != UsbStatus::kOk)
      return failed(s == UsbStatus::kNoDevice ? kErrorFileNotFound : WinErrorOf(s));
    return std::make_shared<VendorObject>(std::move(link), false, Pipe{});
  }
  std::vector<uint8_t> config;
  UsbStatus s = link->ConfigDescriptor(config);
  if (s != UsbStatus::kOk) {
    return failed(s == UsbStatus::kNoDevice ? kErrorFileNotFound : WinErrorOf(s));
  }
  std::vector<topo::PipeInfo> pipes = topo::PipesOfConfiguration(config);
  // The pipe number is an index from 0 into the list, so PIPE02 needs at least three pipes.
  if (path.pipe < 0 || static_cast<size_t>(path.pipe) >= pipes.size()) {
    return failed(kErrorFileNotFound);
  }
  const topo::PipeInfo& info = pipes[static_cast<size_t>(path.pipe)];
  // Bytes 2 and 3 of an endpoint descriptor are its address and its attributes.
  Pipe pipe{info.endpointDescriptor[2], info.endpointDescriptor[3]};
  // Each handle starts on a clean pipe; a device that refuses the request
  // (an isochronous endpoint has no halt to clear) still opens.
  link->ResetPipe(pipe.endpoint);
  return std::make_shared<VendorObject>(std::move(link), true, pipe);
}

}  // namespace plat::usb
