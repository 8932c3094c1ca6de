/*
 * Drives one USB device through libusb and reports results as the platform's own status codes.
 * Opening lists the devices, lets a picker choose one by bus address or by name, and gives the
 * link a libusb context and handle of its own. Transfers look up their endpoint in the active
 * configuration and claim its interface on first use; the claim then lasts until the configuration
 * is changed or the link is destroyed. One mutex serialises the link's operations, so a long
 * transfer holds up the others, control requests included.
 */
#include "platform/usb/libusb_link.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/win_types.h"
#include "platform/usb/usb_candidate.h"
#include "platform/usb/usb_status.h"

namespace plat::usb {
namespace {

constexpr const char* kSysfsDevices = "/sys/bus/usb/devices/";
constexpr int kMaxIsoPacketsPerSubmit = 128;  // what usbfs takes in one request

// What a transfer has to know about an endpoint. `found` stays false when the active configuration
// lacks it, and `isoPacketSize` is filled for isochronous endpoints only.
struct EndpointInfo {
  bool found = false;
  uint8_t type = 0;  // LIBUSB_TRANSFER_TYPE_*
  int interfaceNumber = 0;
  int isoPacketSize = 0;
};

// The serial number sysfs shows for the device, "" when none.
std::string sysfsSerial(libusb_device* device) {
  // USB allows a chain of at most seven ports, so eight entries are enough.
  uint8_t ports[8];
  int n = libusb_get_port_numbers(device, ports, sizeof ports);
  // A root hub has no port path and an error is negative; neither leads to a sysfs name built
  // here.
  if (n <= 0) return {};
  std::string name = Format("%d-%d", libusb_get_bus_number(device), ports[0]);
  // Builds the kernel's name for the device: bus 1, port 2 and then port 4 of a hub give "1-2.4".
  for (int i = 1; i < n; ++i) AppendFormat(name, ".%d", ports[i]);
  std::ifstream in(kSysfsDevices + name + "/serial");
  std::string serial;
  // If the file cannot be opened the string stays empty, which is the answer for no serial.
  std::getline(in, serial);
  return serial;
}

// Owns the context and the handle. The public operations take m_ and the private helpers expect it
// to be held; the mutex is not recursive, so a helper must not call a public operation.
class LibusbLink : public UsbDeviceLink {
 public:
  LibusbLink(libusb_context* context, libusb_device_handle* handle)
      : context_(context), handle_(handle) {}
  ~LibusbLink() override {
    // Teardown runs inward to outward: interfaces need the open handle, and the handle needs its
    // context.
    for (int i : claimed_) libusb_release_interface(handle_, i);
    libusb_close(handle_);
    libusb_exit(context_);
  }
  LibusbLink(const LibusbLink&) = delete;
  LibusbLink& operator=(const LibusbLink&) = delete;

  TransferResult Control(const SetupPacket& s, uint8_t* data, uint32_t timeoutMs) override {
    std::lock_guard<std::mutex> lock(m_);
    // A result of zero or more is the number of bytes in the data stage, a negative one a libusb
    // error. `data` must have room for wLength bytes.
    int r = libusb_control_transfer(handle_, s.bmRequestType, s.bRequest, s.wValue, s.wIndex, data,
                                    s.wLength, timeoutMs);
    if (r < 0) return {UsbStatusOfLibusb(r), 0};
    return {UsbStatus::kOk, static_cast<uint32_t>(r)};
  }

  TransferResult Transfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                          uint32_t timeoutMs) override {
    std::lock_guard<std::mutex> lock(m_);
    EndpointInfo info = Endpoint(endpoint);
    if (!info.found) return {UsbStatus::kInvalid, 0};
    // usbfs carries endpoint traffic only for a claimed interface; a failed claim ends the call
    // before any data moves.
    UsbStatus claim = Claim(info.interfaceNumber);
    if (claim != UsbStatus::kOk) return {claim, 0};
    if (info.type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
      return Isochronous(endpoint, data, length, info.isoPacketSize, timeoutMs);
    }
    int moved = 0;
    int r = info.type == LIBUSB_TRANSFER_TYPE_BULK
                ? libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &moved,
                                       timeoutMs)
                : libusb_interrupt_transfer(handle_, endpoint, data, static_cast<int>(length),
                                            &moved, timeoutMs);
    // The byte count is passed on with a failure too, since a transfer that times out may already
    // have moved part of the data.
    return {r == 0 ? UsbStatus::kOk : UsbStatusOfLibusb(r), static_cast<uint32_t>(moved)};
  }

  UsbStatus SetConfiguration(uint8_t value) override {
    std::lock_guard<std::mutex> lock(m_);
    // libusb refuses to change the configuration while interfaces are claimed. The next transfer
    // claims again what it needs.
    ReleaseAll();
    // libusb takes -1 for the unconfigured state, which callers of this method ask for with 0.
    int r = libusb_set_configuration(handle_, value == 0 ? -1 : value);
    return r == 0 ? UsbStatus::kOk : UsbStatusOfLibusb(r);
  }

  UsbStatus ResetDevice() override {
    std::lock_guard<std::mutex> lock(m_);
    int r = libusb_reset_device(handle_);
    // NOT_FOUND: the device came back as a different one and must be opened anew.
    if (r == LIBUSB_ERROR_NOT_FOUND) return UsbStatus::kNoDevice;
    return r == 0 ? UsbStatus::kOk : UsbStatusOfLibusb(r);
  }

  UsbStatus ResetPipe(uint8_t endpoint) override {
    std::lock_guard<std::mutex> lock(m_);
    EndpointInfo info = Endpoint(endpoint);
    if (!info.found) return UsbStatus::kInvalid;
    // The halt is cleared under the same claim as a transfer, so an interface held by a kernel
    // driver answers kBusy here too.
    UsbStatus claim = Claim(info.interfaceNumber);
    if (claim != UsbStatus::kOk) return claim;
    int r = libusb_clear_halt(handle_, endpoint);
    return r == 0 ? UsbStatus::kOk : UsbStatusOfLibusb(r);
  }

  UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) override {
    std::lock_guard<std::mutex> lock(m_);
    // A device descriptor is 18 bytes long. A shorter reply leaves just the received bytes in
    // `out` and counts as an I/O error.
    out.assign(18, 0);
    int r = libusb_get_descriptor(handle_, LIBUSB_DT_DEVICE, 0, out.data(), 18);
    if (r < 0) return UsbStatusOfLibusb(r);
    out.resize(static_cast<size_t>(r));
    return r == 18 ? UsbStatus::kOk : UsbStatus::kIoError;
  }

  // Returns the raw bytes of the active configuration. The device reports that configuration by
  // value but hands out descriptors by index, so the value is first turned into an index; then the
  // header is read for the total length, and last the whole block.
  UsbStatus ConfigDescriptor(std::vector<uint8_t>& out) override {
    std::lock_guard<std::mutex> lock(m_);
    int value = 0;
    int r = libusb_get_configuration(handle_, &value);
    if (r < 0) return UsbStatusOfLibusb(r);
    // Stays 0 when nothing matches, so the first configuration is read, as for an unconfigured
    // device whose value is 0.
    uint8_t index = 0;
    libusb_device* device = libusb_get_device(handle_);
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) == 0) {
      for (uint8_t i = 0; i < d.bNumConfigurations; ++i) {
        libusb_config_descriptor* c = nullptr;
        if (libusb_get_config_descriptor(device, i, &c) != 0) continue;
        // Compared before the descriptor is freed. With configurations valued 1 and 2 and value 2
        // active, the index becomes 1.
        bool match = c->bConfigurationValue == value;
        libusb_free_config_descriptor(c);
        if (match) index = i;
      }
    }
    uint8_t head[9] = {};
    r = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, index, head, sizeof head);
    if (r < 0) return UsbStatusOfLibusb(r);
    // The total length sits in bytes 2 and 3, so fewer than four bytes cannot give it.
    if (r < 4) return UsbStatus::kIoError;
    // Little-endian: bytes 0x29 and 0x01 make 0x0129, that is 297 bytes.
    uint16_t total = static_cast<uint16_t>(head[2] | (head[3] << 8));
    out.assign(total, 0);
    r = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, index, out.data(), total);
    if (r < 0) return UsbStatusOfLibusb(r);
    // Cut to what arrived, so a short reply leaves no zero padding at the end.
    out.resize(static_cast<size_t>(r));
    return UsbStatus::kOk;
  }

 private:
  // The endpoint in the active configuration (alternate setting 0).
  EndpointInfo Endpoint(uint8_t address) {
    EndpointInfo info;
    libusb_device* device = libusb_get_device(handle_);
    libusb_config_descriptor* c = nullptr;
    // An unconfigured device has no active descriptor; the endpoint then counts as not found and
    // its callers answer kInvalid.
    if (libusb_get_active_config_descriptor(device, &c) != 0) return info;
    for (int i = 0; i < c->bNumInterfaces && !info.found; ++i) {
      if (c->interface[i].num_altsetting < 1) continue;
      const libusb_interface_descriptor& alt = c->interface[i].altsetting[0];
      for (int e = 0; e < alt.bNumEndpoints; ++e) {
        if (alt.endpoint[e].bEndpointAddress != address) continue;
        info.found = true;
        // The low two bits hold the transfer type; the others describe isochronous details.
        info.type = alt.endpoint[e].bmAttributes & 3;
        info.interfaceNumber = alt.bInterfaceNumber;
        break;
      }
    }
    libusb_free_config_descriptor(c);
    if (info.found && info.type == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS) {
      // Counts the extra transactions of high-speed endpoints: 1024 bytes with two more per
      // microframe give 3072. An error comes back negative, which Isochronous turns into
      // kNotSupported.
      info.isoPacketSize = libusb_get_max_iso_packet_size(device, address);
    }
    return info;
  }

  UsbStatus Claim(int interfaceNumber) {
    if (std::find(claimed_.begin(), claimed_.end(), interfaceNumber) != claimed_.end()) {
      return UsbStatus::kOk;
    }
    // The driver is not detached, so a device that the system is using stays with it and the
    // caller sees kBusy. Any other result goes on to the claim, which reports its own error.
    if (libusb_kernel_driver_active(handle_, interfaceNumber) == 1) return UsbStatus::kBusy;
    int r = libusb_claim_interface(handle_, interfaceNumber);
    if (r != 0) return UsbStatusOfLibusb(r);
    claimed_.push_back(interfaceNumber);
    return UsbStatus::kOk;
  }

  void ReleaseAll() {
    for (int i : claimed_) libusb_release_interface(handle_, i);
    claimed_.clear();
  }

  // Runs inside libusb's event handling and raises the `done` flag of the Isochronous call that is
  // waiting.
  static void LIBUSB_CALL Completed(libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }

  // One isochronous request per up to kMaxIsoPacketsPerSubmit packets; the
  // bytes that came in each IN packet are packed together.
  TransferResult Isochronous(uint8_t endpoint, uint8_t* data, uint32_t length, int packetSize,
                             uint32_t timeoutMs) {
    // Covers the negative error codes of the size query as well, and keeps the divisions below
    // from dividing by zero.
    if (packetSize <= 0) return {UsbStatus::kNotSupported, 0};
    // Bit 7 of an endpoint address is set for device-to-host transfers.
    const bool in = (endpoint & 0x80) != 0;
    uint32_t offset = 0;  // of the next request in the caller's buffer
    uint32_t moved = 0;   // bytes delivered so far (packed at the start for IN)
    while (offset < length) {
      uint32_t chunk = std::min<uint32_t>(
          length - offset, static_cast<uint32_t>(packetSize) * kMaxIsoPacketsPerSubmit);
      // Rounded up, so a remainder gets a packet of its own. With 1024-byte packets, 200000 bytes
      // go as 131072 in 128 packets and then 68928 in 68.
      int packets = static_cast<int>((chunk + packetSize - 1) / packetSize);
      libusb_transfer* t = libusb_alloc_transfer(packets);
      if (!t) return {UsbStatus::kIoError, moved};
      int done = 0;
      // The request points into the caller's buffer and at the local `done`, so this function must
      // not leave before the callback has come.
      libusb_fill_iso_transfer(t, handle_, endpoint, data + offset, static_cast<int>(chunk),
                               packets, &LibusbLink::Completed, &done, timeoutMs);
      libusb_set_iso_packet_lengths(t, static_cast<unsigned>(packetSize));
      // The last packet takes what is left: in the example above 68928 - 67 * 1024 = 320 bytes.
      // Full-sized, it would reach past the caller's buffer.
      t->iso_packet_desc[packets - 1].length =
          chunk - static_cast<uint32_t>(packetSize) * static_cast<uint32_t>(packets - 1);
      int r = libusb_submit_transfer(t);
      if (r != 0) {
        libusb_free_transfer(t);
        return {UsbStatusOfLibusb(r), moved};
      }
      // A signal only interrupts the wait. Any other failure cancels the
      // request once; its callback still comes before it may be freed.
      bool cancelled = false;
      while (!done) {
        // Given the flag, libusb checks it itself and does not go on waiting for events once the
        // callback has run.
        int e = libusb_handle_events_completed(context_, &done);
        if (e < 0 && e != LIBUSB_ERROR_INTERRUPTED && !cancelled) {
          libusb_cancel_transfer(t);
          cancelled = true;
        }
      }
      UsbStatus status = StatusOfTransfer(t->status);
      for (int p = 0; p < packets; ++p) {
        uint32_t got = t->iso_packet_desc[p].actual_length;
        uint32_t at = offset + static_cast<uint32_t>(packetSize) * static_cast<uint32_t>(p);
        // Each IN packet lands at its own fixed slot, so a short one leaves a gap. If 1024-byte
        // slots receive 1000 and 1024 bytes, the second moves from 1024 down to 1000 and `moved`
        // becomes 2024. The ranges can overlap, hence memmove.
        if (in && got && at != moved) std::memmove(data + moved, data + at, got);
        moved += got;
      }
      libusb_free_transfer(t);
      // Checked after the packets are counted, so a failed request still reports the bytes it
      // delivered.
      if (status != UsbStatus::kOk) return {status, moved};
      offset += chunk;
    }
    return {UsbStatus::kOk, moved};
  }

  static UsbStatus StatusOfTransfer(int status) {
    switch (status) {
      case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::kOk;
      case LIBUSB_TRANSFER_TIMED_OUT:
        return UsbStatus::kTimeout;
      case LIBUSB_TRANSFER_STALL:
        return UsbStatus::kStall;
      case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::kNoDevice;
      case LIBUSB_TRANSFER_OVERFLOW:
        return UsbStatus::kOverflow;
      default:
        return UsbStatus::kIoError;
    }
  }

  std::mutex m_;
  libusb_context* context_;
  libusb_device_handle* handle_;
  // Interfaces this link has claimed, each listed once; Claim checks here before asking libusb.
  std::vector<int> claimed_;
};

// Opens the first listed device that `pick` chooses.
template <typename Pick>
std::shared_ptr<UsbDeviceLink> openWhere(Pick pick, uint32_t* error) {
  auto failed = [&](uint32_t code) -> std::shared_ptr<UsbDeviceLink> {
    if (error) *error = code;
    return nullptr;
  };
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return failed(kErrorFileNotFound);
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(context, &list);
  std::vector<libusb_device*> devices;
  // A failed listing gives a negative count, so the loop is skipped and the picker sees no
  // devices.
  for (ssize_t i = 0; i < count; ++i) devices.push_back(list[i]);
  // The picker returns an index into `devices`, or a negative number for none, in which case the
  // NOT_FOUND below stands as the result.
  int chosen = pick(devices);
  libusb_device_handle* handle = nullptr;
  int r = LIBUSB_ERROR_NOT_FOUND;
  if (chosen >= 0) r = libusb_open(devices[static_cast<size_t>(chosen)], &handle);
  // Drops the list's references to the devices, so it must follow the open, which takes a
  // reference of its own for the handle.
  if (list) libusb_free_device_list(list, 1);
  if (r != 0) {
    libusb_exit(context);
    return failed(WinErrorOfLibusb(r));
  }
  // From here on the link closes the handle and the context. `error` is written only on failure.
  return std::make_shared<LibusbLink>(context, handle);
}

}  // namespace

UsbStatus UsbStatusOfLibusb(int code) {
  switch (code) {
    case LIBUSB_SUCCESS:
      return UsbStatus::kOk;
    case LIBUSB_ERROR_PIPE:
      return UsbStatus::kStall;
    case LIBUSB_ERROR_TIMEOUT:
      return UsbStatus::kTimeout;
    case LIBUSB_ERROR_NO_DEVICE:
      return UsbStatus::kNoDevice;
    case LIBUSB_ERROR_OVERFLOW:
      return UsbStatus::kOverflow;
    case LIBUSB_ERROR_ACCESS:
      return UsbStatus::kAccessDenied;
    case LIBUSB_ERROR_BUSY:
      return UsbStatus::kBusy;
    case LIBUSB_ERROR_INVALID_PARAM:
      return UsbStatus::kInvalid;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return UsbStatus::kNotSupported;
    default:
      return UsbStatus::kIoError;
  }
}

uint32_t WinErrorOfLibusb(int code) {
  // An open of something that is not there.
  if (code == LIBUSB_ERROR_NOT_FOUND || code == LIBUSB_ERROR_NO_DEVICE) return kErrorFileNotFound;
  // Everything else goes through the common status first, so an open that is refused maps the same
  // way as any kAccessDenied.
  return WinErrorOf(UsbStatusOfLibusb(code));
}

std::shared_ptr<UsbDeviceLink> OpenLibusbLink(int bus, int address, uint32_t* error) {
  return openWhere(
      [&](const std::vector<libusb_device*>& devices) {
        for (size_t i = 0; i < devices.size(); ++i) {
          if (libusb_get_bus_number(devices[i]) == bus &&
              libusb_get_device_address(devices[i]) == address) {
            return static_cast<int>(i);
          }
        }
        return -1;
      },
      error);
}

std::shared_ptr<UsbDeviceLink> OpenLibusbLink(const UsbDeviceName& name, uint32_t* error) {
  return openWhere(
      [&](const std::vector<libusb_device*>& devices) {
        std::vector<UsbCandidate> candidates;
        for (libusb_device* d : devices) {
          libusb_device_descriptor desc{};
          UsbCandidate c;
          c.bus = libusb_get_bus_number(d);
          c.address = libusb_get_device_address(d);
          if (libusb_get_device_descriptor(d, &desc) == 0) {
            c.vendorId = desc.idVendor;
            c.productId = desc.idProduct;
          }
          // Serials are read from sysfs only for devices whose ids match, which spares a file read
          // for each of the rest.
          if (c.vendorId == name.vendorId && c.productId == name.productId) {
            c.serial = sysfsSerial(d);
          }
          // Every device is added, matching or not, so that an index into `candidates` is also the
          // index into `devices` that the opener expects.
          candidates.push_back(c);
        }
        return SelectUsbCandidate(candidates, name);
      },
      error);
}

UsbLinkResolver LibusbLinkResolver() {
  return [](const UsbDeviceName& name, uint32_t* error) { return OpenLibusbLink(name, error); };
}

}  // namespace plat::usb
