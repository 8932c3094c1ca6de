/*
 * Scans the candidates once, filtering by ids, then settles on a serial match or a sole survivor.
 */
#include "platform/usb/usb_candidate.h"

#include "platform/base/letter_case.h"

namespace plat::usb {
int SelectUsbCandidate(const std::vector<UsbCandidate>& candidates, const UsbDeviceName& name) {
  const std::string serial = name.Serial();
  int found = -1;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const UsbCandidate& c = candidates[i];
    if (c.vendorId != name.vendorId || c.productId != name.productId) continue;
    if (!serial.empty()) {
      // The first match wins, so among candidates with equal ids and serials the lowest index is
      // returned.
      if (SameIgnoringCase(c.serial, serial)) return static_cast<int>(i);
      continue;
    }
    if (found >= 0) return -1;  // several: the port form cannot choose
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace plat::usb
