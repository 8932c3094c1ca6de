/*
 * Reads string descriptors, and for hubs the hub descriptor, from a USB device through libusb.
 * Probe finds the device by bus and address, opens it, and passes ReadDeviceStrings a request
 * function bound to the handle, so the string logic itself does not depend on an open device.
 * Replies are checked and trimmed before they are stored, and a device that stops answering ends
 * the questions early.
 */
#include <libusb.h>

#include <mutex>

#include "platform/linux/usb_probe.h"

namespace plat::lnx {
namespace {

constexpr unsigned kTimeoutMs = 1000;
constexpr uint8_t kStringType = 3;
// bmRequestType of a class request to the device, data in (GET_DESCRIPTOR of a hub).
constexpr uint8_t kClassDeviceIn = 0xA0;

// A reply is a descriptor of the asked type whose length fits what came back.
std::vector<uint8_t> descriptorOf(const unsigned char* buf, int got, uint8_t type) {
  // Negative libusb error codes are below 2 as well, so a failed request ends here as an empty
  // result.
  if (got < 2 || buf[1] != type || buf[0] < 2) return {};
  size_t n = buf[0] < static_cast<unsigned>(got) ? buf[0] : static_cast<size_t>(got);
  return std::vector<uint8_t>(buf, buf + n);
}

// A request that tells the device is not answering: asking it more would
// only wait out more timeouts.
bool silent(int result) {
  return result == LIBUSB_ERROR_TIMEOUT || result == LIBUSB_ERROR_NO_DEVICE;
}

}  // namespace

// Appends to `out`. False means the device fell silent, and what was read until then stays in
// `out`; other errors only leave out the one string.
bool ReadDeviceStrings(const StringRequest& request, const std::vector<uint8_t>& indexes,
                       ProbedDevice& out) {
  unsigned char buf[255];
  // String 0 holds the list of language ids instead of a text.
  int got = request(0, 0, buf, sizeof buf);
  if (silent(got)) return false;
  std::vector<uint8_t> list = descriptorOf(buf, got, kStringType);
  // The ids follow the two header bytes, low byte first: 04 03 09 04 gives 0x0409. An odd last
  // byte is ignored.
  for (size_t i = 2; i + 1 < list.size(); i += 2) {
    out.languageIds.push_back(static_cast<uint16_t>(list[i] | (list[i + 1] << 8)));
  }
  for (uint16_t language : out.languageIds) {
    for (uint8_t index : indexes) {
      // Index 0 in a descriptor means there is no such string; asking for it would return the
      // language list.
      if (index == 0) continue;
      got = request(index, language, buf, sizeof buf);
      if (silent(got)) return false;
      std::vector<uint8_t> s = descriptorOf(buf, got, kStringType);
      if (!s.empty()) out.strings.push_back({index, language, std::move(s)});
    }
  }
  return true;
}

namespace {

class LibusbProbe : public UsbDeviceProbe {
 public:
  ~LibusbProbe() override {
    if (context_) libusb_exit(context_);
  }

  bool Probe(int bus, int address, const std::vector<uint8_t>& indexes, bool hub,
             ProbedDevice& out) override {
    // One probe runs at a time, which also protects the first-use start of libusb below.
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
      // Set before the attempt, so a failed start is not repeated and later probes return false at
      // once.
      started_ = true;
      if (libusb_init(&context_) != 0) context_ = nullptr;
    }
    if (!context_) return false;
    libusb_device_handle* handle = open(bus, address);
    if (!handle) return false;
    auto request = [&](uint8_t index, uint16_t language, unsigned char* buf, int size) {
      return libusb_get_string_descriptor(handle, index, language, buf, size);
    };
    bool answering = ReadDeviceStrings(request, indexes, out);
    if (hub && answering) {
      unsigned char buf[255];
      // The descriptor type goes in the high byte of the value, with index 0 in the low byte.
      int got = libusb_control_transfer(handle, kClassDeviceIn, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                        LIBUSB_DT_HUB << 8, 0, buf, 71, kTimeoutMs);
      std::vector<uint8_t> d = descriptorOf(buf, got, LIBUSB_DT_HUB);
      // Seven bytes are the fixed part of a hub descriptor; anything shorter is dropped.
      if (d.size() >= 7) out.hubDescriptor = std::move(d);
    }
    libusb_close(handle);
    // True means the device could be opened, even if it fell silent and `out` is incomplete.
    return true;
  }

 private:
  libusb_device_handle* open(int bus, int address) {
    libusb_device** list = nullptr;
    // On an error the count is negative and the loop does not run, which leaves the handle null.
    ssize_t count = libusb_get_device_list(context_, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
      if (libusb_get_bus_number(list[i]) == bus && libusb_get_device_address(list[i]) == address) {
        if (libusb_open(list[i], &handle) != 0) handle = nullptr;
        break;
      }
    }
    // This drops the list's references to the devices; an open handle holds its own, so it stays
    // valid.
    if (list) libusb_free_device_list(list, 1);
    return handle;
  }

  std::mutex m_;
  bool started_ = false;
  libusb_context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<UsbDeviceProbe> MakeLibusbProbe() {
  return std::make_unique<LibusbProbe>();
}

}  // namespace plat::lnx
