// A mass-storage device of the rig (a flash drive with its controller, a
// stick, a card reader) exported as a USB mass-storage device of the
// bulk-only transport: endpoint 0 answers the standard requests from the
// device's descriptors and the class requests GET MAX LUN and bulk-only
// reset; bulk OUT 0x02 and bulk IN 0x81 carry the wrapped SCSI commands to
// the rig's SCSI emulation of the device. A drive that ejected its medium
// is pulled the rig's way a short while later (its connection ends) and
// plugged back, to be imported again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/topology/usb_model.h"
#include "sim/rig/rig.h"
#include "sim/usbip/bulk_only_transport.h"
#include "sim/usbip/exported_device.h"

namespace sim::usbip {

class StorageExport : public ExportedDevice {
 public:
  StorageExport(std::shared_ptr<Rig> rig, std::string device, ExportPlace place);

  DeviceRecord Record() override;
  bool Available() override;
  bool Attach() override;
  void Detach() override;
  bool Connected() override;
  UrbResult Submit(const Urb& urb) override;

  // The device's model as it enumerates now: its identity, at the speed of its port.
  plat::topo::UsbDevice Model();

 private:
  UrbResult Control(const Urb& urb);
  // The device still answers on the connection of the import.
  bool OnBusLocked();
  // START STOP UNIT with the medium's eject.
  static bool IsEject(const plat::dev::ScsiCommand& c);

  const std::shared_ptr<Rig> rig_;
  const std::string name_;
  const ExportPlace place_;
  std::mutex m_;
  bool attached_ = false;
  std::shared_ptr<MassStorageDevice> storage_;
  uint64_t generation_ = 0;
  plat::topo::UsbDevice model_;
  uint8_t configuration_ = 0;
  uint8_t lunCount_ = 1;
  std::unique_ptr<BulkOnlyTransport> transport_;
  bool gone_ = false;
  std::optional<uint64_t> pullDueMs_;  // the tick at which the rig pulls the ejected drive
};

}  // namespace sim::usbip
