/*
 * Turns two raw parts of a port record into text: the symbolic name field and the connection
 * status number.
 */
#include "zamble/usb/bus_records.h"

#include <cstring>

#include "platform/base/format.h"

namespace zamble {

std::string PortConnectionRecord::SymbolicName() const {
  const char* p = reinterpret_cast<const char*>(&bytes[kSymbolicNameOffset]);
  // The length is bounded by the field, so a name without a terminator can't run on into the
  // enhanced flag.
  return std::string(p, strnlen(p, kSymbolicNameSize));
}

std::string ConnectionStatusName(uint32_t status) {
  static const char* const kNames[] = {"NoDeviceConnected",       "DeviceConnected",
                                       "DeviceFailedEnumeration", "DeviceGeneralFailure",
                                       "DeviceCausedOvercurrent", "DeviceNotEnoughPower"};
  if (status < 6) return kNames[status];
  return plat::Format("ConnectionStatus %u", status);
}

}  // namespace zamble
