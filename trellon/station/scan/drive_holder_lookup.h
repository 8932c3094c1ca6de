// Finds the holder of a drive letter in the device backend's USB world, and
// tells whether a letter is still held by the drive a run found behind it.
// Inline, so every user gets it with the backend and the model it reads.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/device/backend.h"
#include "platform/topology/usb_model.h"
#include "trellon/device/drive_holder.h"

namespace trellon {

// The holder of drive letter index `letter` (0 = A) now; false when no USB
// device holds the letter (or there is no device backend).
inline bool FindDriveHolder(uint8_t letter, DriveHolder* holder) {
  *holder = DriveHolder{};
  if (letter >= 26) return false;
  std::shared_ptr<plat::dev::DeviceBackend> backend = plat::dev::backend();
  std::shared_ptr<const plat::topo::UsbWorld> world = backend ? backend->Topology() : nullptr;
  if (!world) return false;
  const char wanted = static_cast<char>('A' + letter);
  for (size_t d = 0; d < world->devices.size(); ++d) {
    const plat::topo::UsbDevice& device = world->devices[d];
    bool holds = false;
    for (const plat::topo::StorageLun& lun : device.luns)
      holds = holds || lun.driveLetter == wanted;
    if (!holds) continue;
    for (const plat::topo::UsbHub& hub : world->hubs) {
      for (const plat::topo::UsbPort& port : hub.ports) {
        if (port.device != static_cast<int>(d)) continue;
        const int c = hub.controller;
        const bool known = c >= 0 && static_cast<size_t>(c) < world->controllers.size();
        if (hub.IsRoot()) {
          holder->hub =
              DriveHolder::kRootHub +
              (known ? static_cast<uint32_t>(world->controllers[static_cast<size_t>(c)].index)
                     : 0xFFFFu);
        } else if (hub.device >= 0 && static_cast<size_t>(hub.device) < world->devices.size()) {
          holder->hub = world->devices[static_cast<size_t>(hub.device)].stableId;
        }
        holder->port = port.number;
        holder->device = device.stableId;
        return true;
      }
    }
    return false;
  }
  return false;
}

// True while letter index `letter` is present and not held by another
// device than `holder`; a holder that is not known accepts any device.
inline bool LetterHeldBy(uint8_t letter, const DriveHolder& holder) {
  if (letter >= 26 || !((plat::dev::GetLogicalDrives() >> letter) & 1u)) return false;
  if (!holder.Known()) return true;
  // A letter that no device of the USB world holds (the world is a moment
  // behind the letters) still counts as the drive's own; only another
  // device behind it means the drive has gone.
  DriveHolder now;
  return !FindDriveHolder(letter, &now) || now == holder;
}

}  // namespace trellon
