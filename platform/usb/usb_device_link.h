// The wire beneath the vendor USB driver: what the driver asks of one USB
// device. A backend provides it: the simulated test device of the rig, or
// libusb for a real device. Every call is synchronous and bounded by its
// timeout; a link may be used from several threads.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::usb {

// How a request on the bus ended.
enum class UsbStatus : uint8_t {
  kOk = 0,
  kStall,         // the device answered STALL (a halted endpoint or a refused request)
  kTimeout,       // the device kept answering NAK until the timeout ran out
  kNoDevice,      // the device is gone (unplugged, vanished)
  kOverflow,      // the device sent more than the buffer holds (babble)
  kIoError,       // the transfer broke off (no handshake, a device dropping off)
  kInvalid,       // a request the link refuses before it reaches the bus
  kAccessDenied,  // no permission to talk to the device
  kBusy,          // another driver holds the interface
  kNotSupported,  // the link cannot do this kind of transfer
};

// The 8-byte setup packet of a control transfer.
struct SetupPacket {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;

  bool DeviceToHost() const { return (bmRequestType & 0x80) != 0; }
};

struct TransferResult {
  UsbStatus status = UsbStatus::kOk;
  uint32_t length = 0;  // bytes moved, also when the transfer failed part way
};

class UsbDeviceLink {
 public:
  virtual ~UsbDeviceLink() = default;

  // A control transfer on endpoint 0. `data` holds wLength bytes: filled by
  // the device for a device-to-host request, sent for a host-to-device one.
  virtual TransferResult Control(const SetupPacket& setup, uint8_t* data, uint32_t timeoutMs) = 0;
  // A bulk, interrupt or isochronous transfer on `endpoint` (bit 7 set: IN,
  // data to the host), by the endpoint's type in the current configuration.
  virtual TransferResult Transfer(uint8_t endpoint, uint8_t* data, uint32_t length,
                                  uint32_t timeoutMs) = 0;
  // SET_CONFIGURATION as the host sends it (0 unconfigures).
  virtual UsbStatus SetConfiguration(uint8_t value) = 0;
  // Resets the device's port; the host then gives the device its address and
  // configuration again, so it comes back as it was before.
  virtual UsbStatus ResetDevice() = 0;
  // Clears the endpoint's halt and data toggle (CLEAR_FEATURE ENDPOINT_HALT),
  // and with it whatever the device streams on that endpoint starts over.
  virtual UsbStatus ResetPipe(uint8_t endpoint) = 0;
  // The raw device descriptor (18 bytes) and the configuration descriptor set
  // of the current configuration (wTotalLength bytes).
  virtual UsbStatus DeviceDescriptor(std::vector<uint8_t>& out) = 0;
  virtual UsbStatus ConfigDescriptor(std::vector<uint8_t>& out) = 0;
};

}  // namespace plat::usb
