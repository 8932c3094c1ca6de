// Finds the removable USB disks of the machine in sysfs: their disk and
// volume nodes, size, INQUIRY texts and the USB port they hang on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat::lnx {

struct UsbDisk {
  std::string name;          // "sdb"
  std::string diskNode;      // "/dev/sdb": SCSI commands go here
  std::string volumeNode;    // "/dev/sdb1", or the disk itself without a partition
  std::string volumeName;    // "sdb1" or "sdb"
  uint64_t diskSectors = 0;  // 512-byte units
  uint64_t volumeSectors = 0;
  uint64_t volumeStart = 0;  // first sector of the volume on the disk
  bool removable = false;
  bool mediaPresent = false;
  std::string vendor, model, revision;  // INQUIRY texts
  std::string usbPort;                  // sysfs name of the USB device, "1-1.2"
  std::string serial;
  int lun = 0;
  // Device numbers of the disk and volume nodes as sysfs gives them; 0 when
  // unknown. A node of that name that is another device is not this disk.
  uint64_t diskDevice = 0, volumeDevice = 0;

  bool operator==(const UsbDisk&) const = default;
};

// Reads `sysRoot` + "/block" ("/sys" on a real machine; a fixture tree in
// tests). Disks that are not on USB are left out. Sorted by USB port, then LUN.
std::vector<UsbDisk> ScanUsbDisks(const std::string& sysRoot, const std::string& devRoot);

// Whether USB device name `a` ("2-1.2") comes before `b` in port order: bus
// first, then port by port, each as a number ("2-1.2" before "2-1.10").
bool UsbPortBefore(const std::string& a, const std::string& b);

// A decimal number of a sysfs attribute; 0 when it is empty, not only
// digits, or above `max`.
uint64_t ParseSysfsNumber(const std::string& text, uint64_t max);

// A device number of a sysfs "dev" attribute ("8:17"); 0 when it is not one.
uint64_t ParseDeviceNumber(const std::string& text);

// The names in a sysfs folder but "." and "..", sorted; none when it cannot be read.
std::vector<std::string> ListSysfsDir(const std::string& path);

// The path with every link resolved, or "" when it does not resolve.
std::string SysfsRealPath(const std::string& path);

// The first line of a sysfs attribute file, without trailing blanks.
std::string ReadAttribute(const std::string& path);

}  // namespace plat::lnx
