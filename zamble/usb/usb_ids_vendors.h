// Vendor names from a usb.ids file, the list of USB ids that the system's
// USB utilities install: each vendor line, four hexadecimal digits at the
// start of the line, two blanks and the name, becomes one entry; product,
// interface and class lines and anything malformed are passed over. The
// file is read up to a bounded size, and its names are cut to a bounded
// length, so a damaged or huge file costs little.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <unordered_map>
#include <vector>

namespace zamble {

class UsbIdsVendors {
 public:
  static constexpr size_t kMaxFileBytes = 16u << 20;
  static constexpr size_t kMaxNameBytes = 255;

  UsbIdsVendors() = default;
  // The vendors of the text read from `in` (at most kMaxFileBytes of it).
  explicit UsbIdsVendors(std::istream& in);
  // The vendors of the first of `paths` that opens; none when none does.
  static UsbIdsVendors FromFirstFile(const std::vector<std::string>& paths);

  // The name for `id`, or null when the file does not list it.
  const char* Find(uint16_t id) const;
  size_t Size() const { return names_.size(); }
  const std::string& Path() const { return path_; }

 private:
  std::unordered_map<uint16_t, std::string> names_;
  std::string path_;
};

// Where the system keeps usb.ids, in the order they are tried.
const std::vector<std::string>& SystemUsbIdsPaths();

}  // namespace zamble
