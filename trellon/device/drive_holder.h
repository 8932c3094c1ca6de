// Who holds a drive letter: the USB device behind it and the hub port it is
// plugged into (the station looks it up, drive_holder_lookup.h). When a
// drive is pulled, the next one plugged in can take its letter; the holder
// tells the two apart, so a slot follows its own drive and not whatever
// drive has the letter now.
#pragma once

#include <cstdint>

namespace trellon {

struct DriveHolder {
  uint32_t device = 0;  // the device's id in the USB world; 0: not known
  uint32_t hub = 0;     // the hub's own device id, or kRootHub + host controller index
  uint8_t port = 0;     // 1-based port of that hub

  static constexpr uint32_t kRootHub = 0x80000000u;

  bool Known() const { return device != 0; }
  bool operator==(const DriveHolder& o) const {
    return device == o.device && hub == o.hub && port == o.port;
  }
};

}  // namespace trellon
