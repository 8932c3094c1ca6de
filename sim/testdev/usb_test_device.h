// The USB test device of the rig: a vendor-class device running the vendor
// test firmware, reached by the vendor driver through a link
// (plat::usb::UsbDeviceLink) for the connection it is on.
//
// What the firmware does:
// - endpoint 0: the standard requests (GET_STATUS, CLEAR_FEATURE and
//   SET_FEATURE with remote wakeup and endpoint halt, SET_ADDRESS,
//   GET_DESCRIPTOR for the device, configuration, string, device qualifier
//   and other-speed descriptors, GET/SET_CONFIGURATION, GET/SET_INTERFACE,
//   SYNCH_FRAME) and one vendor request, 0x01, a loopback: host-to-device it
//   keeps up to 256 data bytes, device-to-host it returns them. Anything else
//   stalls.
// - bulk OUT/IN: the bulk-only framing over a 512-byte memory
//   (bulk_only_responder.h); counter data on a bulk IN read between
//   commands, up to 8 x wMaxPacketSize bytes per read.
// - interrupt IN: reports of 13 bytes counting on from 0 (wrapping after
//   255); what the host wrote to interrupt OUT comes back first, packet by
//   packet (up to 16 packets wait, then interrupt OUT answers NAK).
// - isochronous IN: the bytes 0, 1, ..., 254 over and over, carried on from
//   transfer to transfer; isochronous OUT is checked against the same
//   pattern (Counters). Each transfer takes its bus time on plat::clock():
//   one packet per microframe at high speed, per frame at full speed.
// - clearing an endpoint's halt (CLEAR_FEATURE, or the driver's pipe reset,
//   which it also does when it opens a pipe) starts that endpoint over: the
//   bulk endpoints wait for a command block wrapper (bulk OUT also clears the
//   memory: a new test session), interrupt IN counts from 0 again, interrupt
//   OUT drops what waits, the isochronous patterns start at 0.
//   SET_CONFIGURATION and a device reset start every endpoint over.
// A request the device answers with NAK waits out its timeout on plat::clock().
//
// Faults: a halted endpoint, IN transfers cut short, a weak cell of the
// bulk memory (bulk_only_responder.h), and a device that
// vanishes (now or after some more requests): the request it vanishes in
// fails with kIoError and every later one with kNoDevice, also after the
// device is plugged again, since that is a new connection.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/usb/usb_device_link.h"
#include "sim/testdev/bulk_only_responder.h"
#include "sim/testdev/test_firmware_descriptors.h"

namespace sim {

class UsbTestDevice : public std::enable_shared_from_this<UsbTestDevice> {
 public:
  explicit UsbTestDevice(TestDeviceOptions options);
  UsbTestDevice(const UsbTestDevice&) = delete;
  UsbTestDevice& operator=(const UsbTestDevice&) = delete;

  const TestDeviceOptions& Options() const { return options_; }

  // Connection. Plug enumerates the device as the host does (an address,
  // configuration 1) at the speed of the port.
  void Plug(bool highSpeed, uint16_t address = 1);
  void Unplug();
  bool Plugged() const;
  bool HighSpeed() const;
  // The device as the USB world shows it now.
  plat::topo::DeviceSpec Spec() const;
  // A link bound to the current connection; null while unplugged.
  std::shared_ptr<plat::usb::UsbDeviceLink> OpenLink();

  // Faults. Halt: the endpoint answers STALL until its halt is cleared
  // (false for an endpoint the device lacks or an isochronous one).
  bool Halt(uint8_t endpoint);
  // IN transfers on the endpoint deliver at most `bytes` (a short packet
  // ends them early); 0 lifts it.
  void LimitInTransfers(uint8_t endpoint, uint32_t bytes);
  // Bulk reads of the memory byte at `offset` come back XOR `mask` (0 mends it).
  void SetWeakMemoryCell(uint32_t offset, uint8_t mask);
  // `requests` more requests are answered, the next one breaks off.
  void VanishAfter(int64_t requests);
  void VanishNow();
  // Called (without the device's lock) when the device vanishes, so the rig
  // can take it off its port.
  void SetVanishListener(std::function<void()> listener);

  // What the device went through.
  struct Counters {
    uint32_t commandBlocks = 0;
    uint32_t badCommandBlocks = 0;
    uint64_t isoInBytes = 0;
    uint64_t isoOutBytes = 0;
    uint64_t isoOutMismatches = 0;  // bytes that broke the pattern
    uint32_t deviceResets = 0;
  };
  Counters GetCounters() const;
  bool Halted(uint8_t endpoint) const;
  uint8_t Configuration() const;
  uint16_t Address() const;
  std::array<uint8_t, BulkOnlyResponder::kMemorySize> Memory() const;

  // The link's calls, for the connection `generation`.
  plat::usb::TransferResult Control(uint64_t generation, const plat::usb::SetupPacket& setup,
                                    uint8_t* data, uint32_t timeoutMs);
  plat::usb::TransferResult Transfer(uint64_t generation, uint8_t endpoint, uint8_t* data,
                                     uint32_t length, uint32_t timeoutMs);
  plat::usb::UsbStatus SetConfiguration(uint64_t generation, uint8_t value);
  plat::usb::UsbStatus ResetDevice(uint64_t generation);
  plat::usb::UsbStatus ResetPipe(uint64_t generation, uint8_t endpoint);
  plat::usb::UsbStatus DeviceDescriptor(uint64_t generation, std::vector<uint8_t>& out);
  plat::usb::UsbStatus ConfigDescriptor(uint64_t generation, std::vector<uint8_t>& out);

 private:
  struct EndpointState {
    uint8_t attributes = 0;
    uint16_t maxPacket = 0;
    bool halted = false;
    uint32_t inLimit = 0;
  };
  // What a request needs done after the lock is released.
  struct After {
    uint32_t sleepMs = 0;
    bool vanished = false;
  };

  // Entry of every request: false (with the status to return) when the
  // connection is gone or the device vanishes now.
  bool Admit(uint64_t generation, plat::usb::UsbStatus& status, After& after);
  void Finish(const After& after);
  void VanishLocked(After& after);
  void BuildEndpointsLocked();
  void StartOverLocked(uint8_t endpoint);
  void StartAllOverLocked();
  EndpointState* EndpointLocked(uint8_t endpoint);
  plat::usb::TransferResult StandardLocked(const plat::usb::SetupPacket& s, uint8_t* data);
  plat::usb::TransferResult VendorLocked(const plat::usb::SetupPacket& s, uint8_t* data);
  plat::usb::TransferResult DescriptorLocked(const plat::usb::SetupPacket& s, uint8_t* data);
  plat::usb::TransferResult InterruptLocked(uint8_t endpoint, uint8_t* data, uint32_t length,
                                            uint32_t timeoutMs, After& after);
  plat::usb::TransferResult IsochronousLocked(uint8_t endpoint, uint8_t* data, uint32_t length,
                                              After& after);
  uint32_t BusTimeMs(uint32_t length, uint16_t maxPacket) const;

  const TestDeviceOptions options_;
  mutable std::mutex m_;
  bool plugged_ = false;
  bool highSpeed_ = true;
  uint64_t generation_ = 0;
  uint16_t address_ = 0;
  uint8_t configuration_ = 0;
  bool remoteWakeup_ = false;
  std::map<uint8_t, EndpointState> endpoints_;
  BulkOnlyResponder bulk_;
  uint8_t interruptCounter_ = 0;
  std::deque<std::vector<uint8_t>> loopback_;
  std::vector<uint8_t> controlLoopback_;
  uint32_t isoInPosition_ = 0;
  uint32_t isoOutPosition_ = 0;
  int64_t vanishAfter_ = -1;
  Counters counters_;
  std::function<void()> vanishListener_;
};

// A test device, unplugged.
std::shared_ptr<UsbTestDevice> MakeUsbTestDevice(const TestDeviceOptions& options = {});

}  // namespace sim
