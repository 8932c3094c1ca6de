// Fuzzes the rig-file parser: any text either parses or fails with a message
// that names the file, and whatever parses keeps every name that becomes part
// of a path (the rig's state folder, a device's folder, an image, the
// station's log file named for the computer) a plain single name.
#include <cstdlib>
#include <string>

#include "sim/rig/rig_file.h"

namespace {

bool PlainPart(const std::string& s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  sim::RigDescription rig;
  std::string error;
  if (!sim::ParseRigText(text, "fuzz.ini", rig, &error)) {
    if (error.rfind("fuzz.ini", 0) != 0) std::abort();  // the message names the file
    return 0;
  }
  if (!PlainPart(rig.name)) std::abort();
  if (!rig.computerName.empty() && !PlainPart(rig.computerName)) std::abort();
  for (const sim::DeviceDescription& d : rig.devices) {
    if (!PlainPart(d.name) || !PlainPart(d.cardImage)) std::abort();
    for (const sim::LunConfig& lun : d.luns) {
      if (!lun.imageName.empty() && !PlainPart(lun.imageName)) std::abort();
    }
  }
  return 0;
}
