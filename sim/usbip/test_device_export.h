// The rig's USB test device exported as it is: every request goes through
// the vendor driver's link to its test firmware, which answers endpoint 0
// itself (descriptors, configuration, halts, the loopback request) and runs
// the bulk, interrupt and isochronous endpoints.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/usb/usb_device_link.h"
#include "sim/rig/rig.h"
#include "sim/usbip/exported_device.h"

namespace sim::usbip {

class TestDeviceExport : public ExportedDevice {
 public:
  TestDeviceExport(std::shared_ptr<Rig> rig, std::string device, ExportPlace place);

  DeviceRecord Record() override;
  bool Available() override;
  bool Attach() override;
  void Detach() override;
  bool Connected() override;
  UrbResult Submit(const Urb& urb) override;

 private:
  UrbResult Isochronous(const Urb& urb);
  // The result of a finished request; a NAK waits, a gone device ends the connection.
  UrbResult Ended(const plat::usb::TransferResult& t);

  const std::shared_ptr<Rig> rig_;
  const std::string name_;
  const ExportPlace place_;
  std::mutex m_;
  bool attached_ = false;
  bool gone_ = false;
  std::shared_ptr<plat::usb::UsbDeviceLink> link_;
};

}  // namespace sim::usbip
