// Names of the vendor USB driver's objects. A device is opened by its device
// interface symbolic name, "\\?\usb#vid_xxxx&pid_xxxx#<instance>#{guid}" (any
// case; "\\.\" is taken as well), and a pipe by that name followed by
// "\PIPE%02d", the pipe's position among the pipes of the current
// configuration.
#pragma once

#include <cstdint>
#include <string>

namespace plat::usb {

struct UsbDeviceName {
  std::string path;  // the device's name as given, without a pipe part
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string instance;       // the serial number, or "<ParentIdPrefix>&<port>"
  std::string interfaceGuid;  // "{a5dcbf10-6530-11d2-901f-00c04fb951ed}" as given

  // "usb#vid_..#<instance>#{guid}": the name without its "\\?\" prefix.
  std::string Body() const;
  // The serial number the instance part names, or "" for the port form (which
  // holds '&'; Windows never takes a serial number with one for an instance).
  std::string Serial() const;
};

enum class VendorPathKind {
  kNotVendor,  // not a USB device interface name: someone else's
  kDevice,     // the device itself
  kPipe,       // one of its pipes
  kBadSuffix,  // the device followed by something that names no pipe
};

struct VendorPath {
  VendorPathKind kind = VendorPathKind::kNotVendor;
  UsbDeviceName device;
  int pipe = -1;  // kPipe: the position from the pipe name
};

// Splits a path given to CreateFile. Hub interface names (the hub interface
// GUID) and the interfaces of composite devices ("&mi_") are not the vendor
// driver's: kNotVendor.
VendorPath ParseVendorPath(const std::string& path);
// "PIPE00".."PIPE99" (any case; more digits are read too): the position, or -1.
int ParsePipeName(const std::string& name);
// "PIPE%02d" of a position.
std::string PipeName(int position);

}  // namespace plat::usb
