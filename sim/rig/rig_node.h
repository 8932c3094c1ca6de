// One device of the rig and its run-time state (inside the rig only).
#pragma once

#include <memory>

#include "sim/rig/rig.h"
#include "sim/testdev/usb_test_device.h"

namespace sim {

struct Rig::Node {
  DeviceDescription description;               // as built; a fresh drive gets a new serial number
  std::shared_ptr<MassStorageDevice> storage;  // null for a keyboard or the test device
  std::shared_ptr<UsbTestDevice> testDevice;   // the test device kind only
  bool plugged = false;
  uint32_t stableId = 0;
  uint16_t address = 0;      // USB address of the current connection
  uint64_t cardSectors = 0;  // a card reader's last card size
};

}  // namespace sim
