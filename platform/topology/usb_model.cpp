/*
 * Answers lookups on the USB model by scanning its vectors from the front, so the first match
 * wins. Results are indexes or pointers into those vectors and go stale when the vectors change.
 */
#include "platform/topology/usb_model.h"

#include "platform/topology/descriptors.h"

namespace plat::topo {

const StringDescriptor* UsbDevice::FindString(uint8_t index, uint16_t languageId) const {
  for (const StringDescriptor& s : strings) {
    if (s.index == index && s.languageId == languageId) return &s;
  }
  return nullptr;
}

std::string UsbDevice::StringText(uint8_t index) const {
  // Index 0 means "no string" in USB descriptors, and front() needs a non-empty list.
  if (index == 0 || languageIds.empty()) return {};
  const StringDescriptor* s = FindString(index, languageIds.front());
  if (s == nullptr) return {};
  return StringDescriptorText(s->bytes);
}

int UsbWorld::FindDevice(uint32_t stableId) const {
  for (size_t i = 0; i < devices.size(); ++i) {
    if (devices[i].stableId == stableId) return static_cast<int>(i);
  }
  return kNone;
}

int UsbWorld::FindController(int hcdIndex) const {
  for (size_t i = 0; i < controllers.size(); ++i) {
    if (controllers[i].index == hcdIndex) return static_cast<int>(i);
  }
  return kNone;
}

bool UsbWorld::LocateDevice(int device, int& hub, uint8_t& port) const {
  for (size_t h = 0; h < hubs.size(); ++h) {
    for (const UsbPort& p : hubs[h].ports) {
      // Empty ports hold kNone, so without the second test a search for kNone would match one. On
      // failure hub and port stay unchanged.
      if (p.device == device && device != kNone) {
        hub = static_cast<int>(h);
        port = p.number;
        return true;
      }
    }
  }
  return false;
}

int UsbWorld::ControllerOfHub(int hub) const {
  if (hub < 0 || static_cast<size_t>(hub) >= hubs.size()) return kNone;
  return hubs[static_cast<size_t>(hub)].controller;
}

// A broken parent link ends the walk with the depth counted so far. In a cycle among 3 hubs the
// guard allows 4 steps, so the result is 4.
int UsbWorld::HubDepth(int hub) const {
  int depth = 0;
  // Bounded by the hub count, so a malformed world with a cycle cannot loop.
  for (size_t guard = 0; hub >= 0 && static_cast<size_t>(hub) < hubs.size() && guard <= hubs.size();
       ++guard) {
    const UsbHub& h = hubs[static_cast<size_t>(hub)];
    if (h.IsRoot()) return depth;
    hub = h.parentHub;
    ++depth;
  }
  return depth;
}

}  // namespace plat::topo
