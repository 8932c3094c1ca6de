/*
 * Turns the sysfs tree into a sorted list of USB disks. ScanUsbDisks walks the block folder,
 * resolves each disk's device link to learn its place on the bus, and reads the attributes through
 * small helpers. The helpers answer a missing or malformed file with an empty text or 0, so a disk
 * that vanishes during the scan leaves blank fields instead of an error. No state is kept between
 * calls.
 */
#include "platform/linux/sysfs_disks.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <fstream>

namespace plat::lnx {
namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The USB device's sysfs name in a device path: the last component shaped
// like "1-1.2" (bus, dash, ports) before the interface "1-1.2:1.0".
std::string usbPortOf(const std::string& devicePath) {
  std::string best;
  size_t pos = 0;
  while (pos < devicePath.size()) {
    size_t next = devicePath.find('/', pos);
    if (next == std::string::npos) next = devicePath.size();
    std::string part = devicePath.substr(pos, next - pos);
    bool shaped = !part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) &&
                  part.find('-') != std::string::npos && part.find(':') == std::string::npos;
    // A later match replaces an earlier one, so the device wins over the hubs above it:
    // ".../usb1/1-1/1-1.3/1-1.3:1.0/host7" gives "1-1.3".
    if (shaped) best = part;
    pos = next + 1;
  }
  return best;
}

// Sectors in a sysfs size file: at most what a byte count can hold.
constexpr uint64_t kMaxSectors = UINT64_MAX / 512;

}  // namespace

std::vector<std::string> ListSysfsDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SysfsRealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool UsbPortBefore(const std::string& a, const std::string& b) {
  // The numbers of "2-1.10" in turn: bus, then each port down the path.
  auto numbers = [](const std::string& name) {
    std::vector<uint64_t> out;
    uint64_t v = 0;
    bool digits = false;
    for (char c : name) {
      if (c >= '0' && c <= '9') {
        // The cap keeps a long run of digits from overflowing; numbers beyond it count as equal.
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), 1u << 20);
        digits = true;
      } else {
        if (digits) out.push_back(v);
        v = 0;
        digits = false;
      }
    }
    if (digits) out.push_back(v);
    return out;
  };
  std::vector<uint64_t> x = numbers(a), y = numbers(b);
  if (x != y) return x < y;
  // Names that differ as text but not in their numbers still need a fixed order.
  return a < b;
}

uint64_t ParseSysfsNumber(const std::string& text, uint64_t max) {
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, so `v` cannot overflow. With max 4095 and v 409, a digit 5
    // passes (4090 / 10 = 409) and a digit 6 does not (4089 / 10 = 408). `max` has to be at least
    // 9, or max - digit wraps.
    if (v > (max - digit) / 10) return 0;
    v = v * 10 + digit;
  }
  return v;
}

uint64_t ParseDeviceNumber(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return 0;
  uint64_t major = ParseSysfsNumber(text.substr(0, colon), 0xFFF);
  std::string minorText = text.substr(colon + 1);
  uint64_t minor = ParseSysfsNumber(minorText, 0xFFFFF);
  // Minor 0 is valid ("8:0"), but 0 is also what the parser returns for bad text, so the text
  // itself decides.
  if (major == 0 || (minor == 0 && minorText != "0")) return 0;
  return makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
}

std::string ReadAttribute(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  return line;
}

std::vector<UsbDisk> ScanUsbDisks(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<UsbDisk> disks;
  const std::string block = sysRoot + "/block";
  for (const std::string& name : ListSysfsDir(block)) {
    if (name.compare(0, 2, "sd") != 0) continue;
    std::string dir = block + "/" + name;
    std::string devicePath = SysfsRealPath(dir + "/device");
    // Without a device link the block folder's own real path still shows whether the disk is on
    // USB.
    if (devicePath.empty()) devicePath = SysfsRealPath(dir);
    if (devicePath.find("/usb") == std::string::npos) continue;
    UsbDisk d;
    d.name = name;
    d.diskNode = devRoot + "/" + name;
    d.removable = ReadAttribute(dir + "/removable") == "1";
    d.diskSectors = ParseSysfsNumber(ReadAttribute(dir + "/size"), kMaxSectors);
    // A size that is 0, missing or unreadable counts as no medium.
    d.mediaPresent = d.diskSectors > 0;
    d.diskDevice = ParseDeviceNumber(ReadAttribute(dir + "/dev"));
    d.volumeDevice = d.diskDevice;
    d.vendor = ReadAttribute(dir + "/device/vendor");
    d.model = ReadAttribute(dir + "/device/model");
    d.revision = ReadAttribute(dir + "/device/rev");
    d.usbPort = usbPortOf(devicePath);
    // The SCSI address "h:c:t:l" names the LUN.
    std::string scsi = devicePath.substr(devicePath.rfind('/') + 1);
    // "7:0:0:1" gives LUN 1. A path taken from the block folder ends in the disk's name, has no
    // colon there and leaves the LUN at 0.
    if (size_t colon = scsi.rfind(':'); colon != std::string::npos) {
      d.lun = static_cast<int>(ParseSysfsNumber(scsi.substr(colon + 1), INT_MAX));
    }
    // The volume is the first partition when the disk has a table.
    d.volumeName = name;
    d.volumeSectors = d.diskSectors;
    // Names come sorted, so "sdb1" is met before "sdb2". The "partition" attribute tells a
    // partition from other folders that start with the disk's name.
    for (const std::string& child : ListSysfsDir(dir)) {
      if (child.compare(0, name.size(), name) == 0 && exists(dir + "/" + child + "/partition")) {
        d.volumeName = child;
        d.volumeDevice = ParseDeviceNumber(ReadAttribute(dir + "/" + child + "/dev"));
        d.volumeSectors = ParseSysfsNumber(ReadAttribute(dir + "/" + child + "/size"), kMaxSectors);
        d.volumeStart = ParseSysfsNumber(ReadAttribute(dir + "/" + child + "/start"), kMaxSectors);
        // A partition reaches no further than its disk.
        uint64_t room = d.volumeStart < d.diskSectors ? d.diskSectors - d.volumeStart : 0;
        // A partition starting at sector 63 of a 2048-sector disk gets at most 1985 sectors; one
        // that starts past the end gets 0.
        d.volumeSectors = std::min(d.volumeSectors, room);
        break;
      }
    }
    d.volumeNode = devRoot + "/" + d.volumeName;
    if (!d.usbPort.empty()) {
      d.serial = ReadAttribute(sysRoot + "/bus/usb/devices/" + d.usbPort + "/serial");
    }
    disks.push_back(d);
  }
  std::sort(disks.begin(), disks.end(), [](const UsbDisk& a, const UsbDisk& b) {
    // The LUNs of one device share its port, so the LUN settles their order.
    return a.usbPort != b.usbPort ? UsbPortBefore(a.usbPort, b.usbPort) : a.lun < b.lun;
  });
  return disks;
}

}  // namespace plat::lnx
