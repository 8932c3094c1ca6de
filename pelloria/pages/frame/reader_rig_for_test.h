// The simulated rig the Pelloria tests put a card in: one enhanced USB 2.0
// controller with a card reader on `port` whose one slot holds a card of
// `sectors` sectors in the image file "card.img" of the rig's folder.
#pragma once

#include <cstdint>
#include <string>

#include "sim/rig/rig_description.h"

namespace pelloria::testing {

inline sim::RigDescription CardReaderRig(int port, const std::string& revision, uint64_t sectors) {
  sim::RigDescription d;
  d.name = "pelloria";
  d.controllers.push_back({"usb2", 0, true, 4});
  sim::DeviceDescription reader;
  reader.name = "reader";
  reader.kind = sim::DeviceKind::kCardReader;
  reader.kindWord = "cardreader";
  reader.at = {"usb2", port};
  reader.identity = {0x1234, 0x0001, 0x0100, "Generic", "Card Reader", "SIMCR1"};
  sim::LunConfig slot;
  slot.vendor = "Generic";
  slot.product = "SD Reader";
  slot.revision = revision;
  slot.sectorCount = sectors;
  slot.imageName = "card.img";
  reader.luns.push_back(slot);
  d.devices.push_back(reader);
  return d;
}

}  // namespace pelloria::testing
