#include "zamble/usb/usb_ids_vendors.h"

#include <fstream>
#include <string_view>

#include "zamble/usb/utf8_text.h"

namespace zamble {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A vendor line: "vvvv  name", the name not empty once trailing blanks and
// a carriage return are dropped.
bool ParseVendorLine(const std::string& line, uint16_t& id, std::string& name) {
  if (line.size() < 7 || line[4] != ' ' || line[5] != ' ') return false;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = HexDigit(line[static_cast<size_t>(i)]);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  size_t end = line.find_last_not_of(" \t\r");
  if (end == std::string::npos || end < 6) return false;
  name = Utf8Prefix(line.substr(6, end - 5), UsbIdsVendors::kMaxNameBytes);
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;  // no control characters
  }
  id = static_cast<uint16_t>(value);
  return !name.empty();
}

}  // namespace

UsbIdsVendors::UsbIdsVendors(std::istream& in) {
  // At most kMaxFileBytes are read; a line cut off there is left out.
  std::string text(kMaxFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const bool whole = in.eof();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      if (!whole) break;
      end = text.size();
    }
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    // Lines longer than any entry are damage: passed over like comments.
    if (line.size() > 1024 || line.empty() || line[0] == '#' || line[0] == '\t') continue;
    uint16_t id = 0;
    std::string name;
    // The first line of an id counts, as the utilities read the list.
    if (ParseVendorLine(std::string(line), id, name)) names_.emplace(id, std::move(name));
  }
}

UsbIdsVendors UsbIdsVendors::FromFirstFile(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    UsbIdsVendors vendors(in);
    vendors.path_ = path;
    return vendors;
  }
  return {};
}

const char* UsbIdsVendors::Find(uint16_t id) const {
  auto it = names_.find(id);
  return it == names_.end() ? nullptr : it->second.c_str();
}

const std::vector<std::string>& SystemUsbIdsPaths() {
  static const std::vector<std::string> paths = {
      "/usr/share/misc/usb.ids", "/usr/share/hwdata/usb.ids", "/var/lib/usbutils/usb.ids"};
  return paths;
}

}  // namespace zamble
