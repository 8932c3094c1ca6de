/*
 * Takes vendor driver paths apart and builds pipe names. ParseVendorPath walks the string from
 * left to right through prefix, ids, instance and GUID, and hands whatever follows a backslash to
 * ParsePipeName. The kind stays kNotVendor until the whole device part has been accepted, so
 * callers must check it before using the device fields, which may be partly filled.
 */
#include "platform/usb/usb_device_name.h"

#include <cctype>

#include "platform/base/format.h"

namespace plat::usb {
namespace {

constexpr const char* kHubInterfaceGuid = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr size_t kGuidLength = 38;

// Compares only as far as `b` reaches, so it is a prefix test at `at`; sameGuid adds the length
// check that makes it an equality.
bool sameText(const std::string& a, size_t at, const char* b) {
  for (size_t i = 0; b[i]; ++i) {
    if (at + i >= a.size()) return false;
    if (std::tolower(static_cast<unsigned char>(a[at + i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool hexWord(const std::string& s, size_t at, uint16_t& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(s[at + i]);
    if (!std::isxdigit(c)) return false;
    value = static_cast<uint16_t>(value * 16 +
                                  (std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10));
  }
  return true;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" at `at`.
bool isGuid(const std::string& s, size_t at) {
  if (at + kGuidLength > s.size() || s[at] != '{' || s[at + kGuidLength - 1] != '}') return false;
  for (size_t i = 1; i + 1 < kGuidLength; ++i) {
    char c = s[at + i];
    // Offsets count from the opening brace: 8 digits put the first dash at 9, then groups of 4
    // give 14, 19 and 24.
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool sameGuid(const std::string& a, const char* b) {
  return a.size() == kGuidLength && sameText(a, 0, b);
}

}  // namespace

std::string UsbDeviceName::Body() const {
  return path.size() > 4 ? path.substr(4) : std::string();
}

std::string UsbDeviceName::Serial() const {
  return instance.find('&') == std::string::npos ? instance : std::string();
}

VendorPath ParseVendorPath(const std::string& path) {
  VendorPath out;
  if (!sameText(path, 0, "\\\\?\\") && !sameText(path, 0, "\\\\.\\")) return out;
  size_t at = 4;
  UsbDeviceName& d = out.device;
  // From `at`, "usb#vid_" takes 8 characters and its digits 4, so "&pid_" is at 12, its digits at
  // 17 and '#' at 21. A composite interface has the '&' of "&mi_" there and is turned away.
  if (!sameText(path, at, "usb#vid_") || !hexWord(path, at + 8, d.vendorId) ||
      !sameText(path, at + 12, "&pid_") || !hexWord(path, at + 17, d.productId) ||
      path.size() <= at + 21 || path[at + 21] != '#') {
    return out;
  }
  size_t start = at + 22;
  size_t end = start;
  while (end < path.size() && path[end] != '#') {
    unsigned char c = static_cast<unsigned char>(path[end]);
    if (c <= 0x20 || c >= 0x7F || c == '\\' || c == '/') return out;
    ++end;
  }
  if (end == start || end >= path.size() || !isGuid(path, end + 1)) return out;
  d.instance = path.substr(start, end - start);
  d.interfaceGuid = path.substr(end + 1, kGuidLength);
  if (sameGuid(d.interfaceGuid, kHubInterfaceGuid)) return out;
  size_t tail = end + 1 + kGuidLength;
  d.path = path.substr(0, tail);
  if (tail == path.size()) {
    out.kind = VendorPathKind::kDevice;
    return out;
  }
  if (path[tail] == '\\') out.pipe = ParsePipeName(path.substr(tail + 1));
  out.kind = out.pipe >= 0 ? VendorPathKind::kPipe : VendorPathKind::kBadSuffix;
  return out;
}

int ParsePipeName(const std::string& name) {
  // At most 8 characters leaves four digits, so the value cannot exceed 9999 or overflow.
  if (name.size() < 5 || name.size() > 8 || !sameText(name, 0, "pipe")) return -1;
  int value = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

std::string PipeName(int position) {
  return Format("PIPE%02d", position);
}

}  // namespace plat::usb
