// What can be asked of a USB device beyond what sysfs shows: its string
// descriptors in every language it offers and a hub's descriptor. It takes
// an open of the device's node in /dev/bus/usb, so it works only where the
// permissions allow; every answer is optional.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/topology/usb_model.h"

namespace plat::lnx {

struct ProbedDevice {
  std::vector<uint16_t> languageIds;            // string descriptor 0; empty: not read
  std::vector<topo::StringDescriptor> strings;  // as the device returned them
  std::vector<uint8_t> hubDescriptor;           // empty: not read
};

class UsbDeviceProbe {
 public:
  virtual ~UsbDeviceProbe() = default;
  // Reads the language list and the strings `indexes` in every language of the
  // device at `bus`/`address`, and its hub descriptor when `hub`. False when
  // the device cannot be opened; what could be read is in `out` either way.
  virtual bool Probe(int bus, int address, const std::vector<uint8_t>& indexes, bool hub,
                     ProbedDevice& out) = 0;
};

// One string descriptor request: index, language, buffer and its size; the
// bytes that came back, or a negative libusb error.
using StringRequest =
    std::function<int(uint8_t index, uint16_t language, unsigned char* buffer, int size)>;

// Reads the language list and the strings `indexes` in every language into
// `out`. A device that times out or goes is asked nothing more, so a silent
// device costs one timeout rather than one per string: false then.
bool ReadDeviceStrings(const StringRequest& request, const std::vector<uint8_t>& indexes,
                       ProbedDevice& out);

// The probe over libusb; it starts libusb on its first use.
std::unique_ptr<UsbDeviceProbe> MakeLibusbProbe();

}  // namespace plat::lnx
