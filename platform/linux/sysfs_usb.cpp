/*
 * Turns the sysfs USB directory into plain records for root hubs, hubs and devices. ScanUsbDevices
 * walks the listing, lets SplitUsbDeviceName work out hub and port from each name, and reads the
 * attributes one by one; an empty or unreadable value leaves a zero or empty field, and the device
 * stays in the list. For a root hub the folder is resolved to its real path, whose parent folder
 * readPci decodes as the host controller. Nothing is kept between calls.
 */
#include "platform/linux/sysfs_usb.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {
namespace {

// Descriptors of a device: 18 bytes and at most a few configurations of at
// most 64 KiB each; anything longer is not a descriptors file.
constexpr size_t kMaxDescriptorBytes = 4 * 65536 + 18;

// The last block of a file is usually short: read() then fails, but gcount() still tells how many
// bytes came, so 5000 bytes arrive as 4096 and 904. False means the file did not open, and `out`
// is then untouched.
bool readBinary(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.clear();
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.insert(out.end(), buf, buf + in.gcount());
    if (out.size() > kMaxDescriptorBytes) {
      out.resize(kMaxDescriptorBytes);
      break;
    }
  }
  return true;
}

// A string attribute as the kernel wrote it: one line, only the newline cut.
bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::getline(in, out);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// Takes the number at the start and ignores what follows; base 16 also accepts a "0x" prefix. Text
// without digits gives the fallback.
long toLong(const std::string& s, int base, long fallback = 0) {
  if (s.empty()) return fallback;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  return end == s.c_str() ? fallback : v;
}

// The PCI function folder above a root hub: a name "dddd:bb:dd.f" with ids.
SysfsPciFunction readPci(const std::string& folder) {
  SysfsPciFunction p;
  std::string name = folder.substr(folder.rfind('/') + 1);
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  char tail = 0;
  // The extra %c matches only when something follows the function number, which makes the count 5.
  // So "0000:00:1d.7" gives 4 and passes, while a longer name is refused.
  if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &tail) != 4) {
    return p;
  }
  std::string vendor = ReadAttribute(folder + "/vendor");
  if (vendor.empty()) return p;
  p.present = true;
  p.address = name;
  p.bus = static_cast<uint8_t>(bus);
  p.device = static_cast<uint8_t>(device & 0x1F);
  p.function = static_cast<uint8_t>(function & 0x07);
  p.vendorId = static_cast<uint16_t>(toLong(vendor, 16));
  p.deviceId = static_cast<uint16_t>(toLong(ReadAttribute(folder + "/device"), 16));
  p.subsystemVendorId =
      static_cast<uint16_t>(toLong(ReadAttribute(folder + "/subsystem_vendor"), 16));
  p.subsystemDeviceId =
      static_cast<uint16_t>(toLong(ReadAttribute(folder + "/subsystem_device"), 16));
  p.revision = static_cast<uint8_t>(toLong(ReadAttribute(folder + "/revision"), 16));
  p.classCode = static_cast<uint32_t>(toLong(ReadAttribute(folder + "/class"), 16));
  return p;
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

}  // namespace

// Cuts at the last dot, or at the dash when there is none: "2-1.4.12" gives parent "2-1.4" and
// port 12. The outputs are written only on success.
bool SplitUsbDeviceName(const std::string& name, std::string& parent, uint8_t& port) {
  size_t dash = name.find('-');
  if (dash == std::string::npos || !allDigits(name.substr(0, dash))) return false;
  size_t dot = name.rfind('.');
  size_t cut = dot == std::string::npos || dot < dash ? dash : dot;
  std::string number = name.substr(cut + 1);
  if (!allDigits(number) || number.size() > 3) return false;
  long p = toLong(number, 10);
  if (p < 1 || p > 255) return false;
  // Every level between must be a port number too.
  std::string path = name.substr(dash + 1);
  size_t start = 0;
  // An empty level fails too: "1..2" yields "1", then an empty piece between the dots.
  while (start <= path.size()) {
    size_t end = path.find('.', start);
    if (end == std::string::npos) end = path.size();
    if (!allDigits(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  port = static_cast<uint8_t>(p);
  parent = cut == dash ? "usb" + name.substr(0, dash) : name.substr(0, cut);
  return true;
}

SysfsUsbScan ScanUsbDevices(const std::string& sysRoot) {
  SysfsUsbScan scan;
  const std::string base = sysRoot + "/bus/usb/devices";
  for (const std::string& name : ListSysfsDir(base)) {
    if (name.find(':') != std::string::npos) continue;  // an interface
    SysfsUsbDevice d;
    d.name = name;
    bool root = name.rfind("usb", 0) == 0 && allDigits(name.substr(3));
    // A root hub skips the split and keeps an empty parent, which is what IsRootHub tests.
    if (!root && !SplitUsbDeviceName(name, d.parent, d.port)) continue;
    std::string dir = base + "/" + name;
    d.busnum = static_cast<int>(toLong(ReadAttribute(dir + "/busnum"), 10));
    d.devnum = static_cast<int>(toLong(ReadAttribute(dir + "/devnum"), 10));
    std::string speed = ReadAttribute(dir + "/speed");
    d.speedMbps = speed.empty() ? 0 : std::strtod(speed.c_str(), nullptr);
    // A failed read is accepted: the descriptors stay empty and the id attributes below stand in
    // for them.
    readBinary(dir + "/descriptors", d.descriptors);
    d.configurationValue =
        static_cast<int>(toLong(ReadAttribute(dir + "/bConfigurationValue"), 10));
    d.maxchild = static_cast<int>(toLong(ReadAttribute(dir + "/maxchild"), 10));
    if (d.maxchild < 0 || d.maxchild > 255) d.maxchild = 0;
    d.idVendor = static_cast<uint16_t>(toLong(ReadAttribute(dir + "/idVendor"), 16));
    d.idProduct = static_cast<uint16_t>(toLong(ReadAttribute(dir + "/idProduct"), 16));
    d.bcdDevice = static_cast<uint16_t>(toLong(ReadAttribute(dir + "/bcdDevice"), 16));
    d.deviceClass = static_cast<uint8_t>(toLong(ReadAttribute(dir + "/bDeviceClass"), 16));
    d.hasManufacturer = readText(dir + "/manufacturer", d.manufacturer);
    d.hasProduct = readText(dir + "/product", d.product);
    d.hasSerial = readText(dir + "/serial", d.serial);
    if (root) {
      if (d.busnum == 0) d.busnum = static_cast<int>(toLong(name.substr(3), 10));
      // Entries here are links, so only the real path shows the controller:
      // ".../0000:00:1d.7/usb1" gives the folder ".../0000:00:1d.7".
      std::string path = SysfsRealPath(dir);
      if (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        d.pci = readPci(path.substr(0, slash));
      }
    }
    scan.devices.push_back(std::move(d));
  }
  return scan;
}

}  // namespace plat::lnx
