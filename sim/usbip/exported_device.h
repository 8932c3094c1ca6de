// A device the USB/IP server exports: what the device list says of it, the
// connection a client holds to it after an import, and the URBs the client's
// host controller (vhci-hcd) submits to it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/usbip/usbip_wire.h"

namespace sim::usbip {

// One submitted URB as the device sees it.
struct Urb {
  uint8_t endpoint = 0;  // bit 7 set: IN
  uint32_t flags = 0;
  std::array<uint8_t, 8> setup{};  // endpoint 0 only
  uint32_t length = 0;             // transfer_buffer_length
  std::vector<uint8_t> out;        // OUT data (length bytes)
  std::vector<IsoPacket> iso;      // isochronous packets; empty for other types
  bool In() const { return (endpoint & 0x80) != 0; }
};

// How a URB ended.
struct UrbResult {
  enum class Kind {
    kDone,  // completed with `status`; `in` holds what came back
    kWait,  // the device answers NAK: submit it again later
    kGone,  // the device left the bus: the connection ends
  };
  Kind kind = Kind::kDone;
  int32_t status = kUrbOk;
  uint32_t actualLength = 0;   // OUT: bytes taken; IN: in.size() (iso: sum of packets)
  std::vector<uint8_t> in;     // IN data; isochronous: the packets' data back to back
  std::vector<IsoPacket> iso;  // isochronous: every packet with its actual length and status
  int32_t startFrame = 0;

  static UrbResult Done(int32_t status, uint32_t actual = 0) {
    UrbResult r;
    r.status = status;
    r.actualLength = actual;
    return r;
  }
  static UrbResult Wait() {
    UrbResult r;
    r.kind = Kind::kWait;
    return r;
  }
  static UrbResult Gone() {
    UrbResult r;
    r.kind = Kind::kGone;
    r.status = kUrbNoDevice;
    return r;
  }
};

// Where an exported device sits: its bus id and the numbers and speed the
// device list gives it.
struct ExportPlace {
  std::string busid;  // "1-1.3": controller number, then the ports down to the device
  std::string path;   // a sysfs-like path naming the rig and the device
  uint32_t busnum = 1;
  uint32_t devnum = 1;
  bool highSpeed = true;
};

class ExportedDevice {
 public:
  virtual ~ExportedDevice() = default;
  // What the device list and the import reply say of it now.
  virtual DeviceRecord Record() = 0;
  // The device is on the bus now and can be imported.
  virtual bool Available() = 0;
  // A client imports it: binds to the device's current connection. The
  // server lets one client hold a device at a time.
  virtual bool Attach() = 0;
  // The client let go (or the connection ended).
  virtual void Detach() = 0;
  // The connection Attach bound to still stands (not unplugged, replugged,
  // vanished).
  virtual bool Connected() = 0;
  // One URB; runs on the connection's thread, one at a time.
  virtual UrbResult Submit(const Urb& urb) = 0;
};

}  // namespace sim::usbip
