// The registry lookups that name a drive's USB device: from the storage
// unit's ParentIdPrefix (removable-media volumes and USBSTOR disks), or from
// the USBSTOR instance itself (floppy and CD-ROM units).
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/trace.h"
#include "platform/registry/registry.h"
#include "trellon/station/scan/drive_scanner.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {

namespace reg = plat::reg;

namespace {

constexpr char kUsbstorKey[] = "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";

// An INQUIRY field as the USBSTOR key writes it: cut after its last
// non-blank character, inner blanks as '_'.
std::string keyText(const char* field, size_t size) {
  // INQUIRY fields have a fixed width and need not end in a zero byte, so the length is bounded by
  // the field size.
  std::string text(field, strnlen(field, size));
  size_t end = text.find_last_not_of(' ');
  // A field of blanks only becomes an empty text; "USB DISK" followed by blanks becomes
  // "USB_DISK".
  text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

// A key that exists but cannot be opened for reading also counts as absent.
bool keyExists(const std::string& path) {
  reg::Hkey key{};
  if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, path.c_str(), 0, reg::kKeyRead, &key) != 0) {
    return false;
  }
  reg::RegCloseKey(key);
  return true;
}

// A REG_SZ value of at most `limit` bytes as text; false when absent.
bool readText(reg::Hkey key, const char* name, uint32_t limit, std::string* out) {
  // The extra byte keeps the text terminated even when the value fills the whole limit; a longer
  // value makes the query fail and is reported as absent.
  std::string buffer(limit + 1, '\0');
  uint32_t size = limit;
  uint32_t type = 0;
  if (reg::RegQueryValueEx(key, name, nullptr, &type, buffer.data(), &size) != 0) return false;
  // The returned size may include the terminating zero, so the text is cut at the first one.
  buffer.resize(strnlen(buffer.data(), size));
  *out = buffer;
  return true;
}

// The subkey names of a key in enumeration order (names up to `limit`).
std::vector<std::string> subKeys(reg::Hkey key, uint32_t limit) {
  std::vector<std::string> names;
  for (uint32_t index = 0;; ++index) {
    std::string name(limit + 1, '\0');
    // The call overwrites size with the length of the name, so it has to be set again in every
    // round.
    uint32_t size = limit + 1;
    uint32_t r =
        reg::RegEnumKeyEx(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
    // A name longer than the limit is skipped, and the enumeration goes on with the next index.
    if (r == plat::kErrorMoreData) continue;
    if (r != 0) break;
    name.resize(size);
    names.push_back(name);
  }
  return names;
}

}  // namespace

// Rebuilds the USBSTOR key name from the INQUIRY data, then looks below it for the instance whose
// ParentIdPrefix equals id. From that instance it derives the name of the USB device, which counts
// only if its key exists under the drive's VID and PID. Returns 1 with *name set, otherwise 0 with
// *name untouched.
int CDriveScanner::FindUsbInstanceByParentPrefix(const char* id, uint8_t deviceType,
                                                 std::string* name) {
  const DriveRecord& w = *workRecord;
  // 5 is the SCSI device type of CD-ROM units.
  std::string device = deviceType == 5 ? "Cdrom" : "Disk";
  std::string vendor = keyText(w.inquiryVendor, sizeof w.inquiryVendor);
  std::string product = keyText(w.inquiryProduct, sizeof w.inquiryProduct);
  std::string revision = keyText(w.inquiryRevision, sizeof w.inquiryRevision);
  // Vendor "ABC", product "USB DISK" and revision "1.00" give Disk&Ven_ABC&Prod_USB_DISK&Rev_1.00.
  device += "&Ven_" + vendor;
  if (product.size() != 1) device += "&Prod_" + product;
  if (revision.size() != 1) device += "&Rev_" + revision;

  reg::Hkey root{};
  if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, kUsbstorKey, 0, reg::kKeyRead, &root) != 0)
    return 0;
  reg::Hkey deviceKey{};
  uint32_t opened = reg::RegOpenKeyEx(root, device.c_str(), 0, reg::kKeyRead, &deviceKey);
  // deviceKey is a handle of its own and stays valid after root is closed.
  reg::RegCloseKey(root);
  if (opened != 0) return 0;
  int found = 0;
  for (const std::string& instance : subKeys(deviceKey, 126)) {
    reg::Hkey instanceKey{};
    if (reg::RegOpenKeyEx(deviceKey, instance.c_str(), 0, reg::kKeyQueryValue, &instanceKey) != 0) {
      continue;
    }
    std::string prefix;
    bool has = readText(instanceKey, "ParentIdPrefix", 254, &prefix);
    reg::RegCloseKey(instanceKey);
    // Equal length is required as well, so that an id which merely begins with the prefix, or the
    // reverse, is no match; case is ignored.
    if (!has || prefix.size() != std::strlen(id) || _mbsnicmp(prefix.c_str(), id, 0xFFFF) != 0) {
      continue;
    }
    if (GetOsVersionCode() <= 0x20) continue;
    std::string candidate;
    if (instance.size() >= 2 && instance[1] == '&') {
      // An instance without a USB serial number: its USB device is the one
      // whose ParentIdPrefix begins the instance name.
      FindUsbParentOfInstance(instance.c_str(), &candidate);
    } else {
      candidate = instance;
      // Drops the two-character ending that USBSTOR adds to the serial number: "SER0004&0" becomes
      // "SER0004". With '&' in the fourth place from the end, as in "ABC&0&0", the name stays
      // whole.
      if (candidate.size() > 4 && candidate[candidate.size() - 4] != '&') {
        candidate.resize(candidate.size() - 2);
      }
    }
    std::string path = plat::Format("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_%04x\\%s",
                                    w.vid, w.pid, candidate.c_str());
    plat::Trace("%s\r\n", path.c_str());
    // An empty candidate would leave the path at the VID and PID key itself, so it is ruled out
    // before the key is looked up.
    if (!candidate.empty() && keyExists(path)) {
      *name = candidate;
      found = 1;
      break;
    }
  }
  // Reached after a match and after a fruitless search alike, so the key is closed once on both
  // ways.
  reg::RegCloseKey(deviceKey);
  return found;
}

void CDriveScanner::FindUsbParentOfInstance(const char* instance, std::string* name) {
  const DriveRecord& w = *workRecord;
  std::string path =
      plat::Format("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_%04x", w.vid, w.pid);
  reg::Hkey key{};
  if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, path.c_str(), 0, reg::kKeyRead, &key) != 0) return;
  for (const std::string& sub : subKeys(key, 260)) {
    *name = sub;
    reg::Hkey subKey{};
    if (reg::RegOpenKeyEx(key, sub.c_str(), 0, reg::kKeyQueryValue, &subKey) != 0) continue;
    std::string prefix;
    bool has = readText(subKey, "ParentIdPrefix", 258, &prefix);
    reg::RegCloseKey(subKey);
    // Only the length of the prefix is compared: "7&1a2b&0" matches the instance "7&1a2b&0&0". An
    // empty prefix would match every instance, hence the check before it.
    if (has && !prefix.empty() && _mbsnicmp(prefix.c_str(), instance, prefix.size()) == 0) break;
  }
  reg::RegCloseKey(key);
}

int CDriveScanner::FindUsbDeviceBySerial(const char* id, std::string* name) {
  const DriveRecord& w = *workRecord;
  size_t n = std::strlen(id);
  // Two characters are cut off below, so at least three are needed for a name to remain; a shorter
  // id would also make the unsigned n - 2 zero or wrap around.
  if (n < 3) return 0;
  std::string candidate(id, n - 2);
  std::string path = plat::Format("SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_%04x\\%s",
                                  w.vid, w.pid, candidate.c_str());
  plat::Trace("%s\r\n", path.c_str());
  if (!keyExists(path)) return 0;
  *name = candidate;
  return 1;
}

}  // namespace trellon
