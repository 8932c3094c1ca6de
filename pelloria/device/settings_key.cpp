/*
 * Keeps one registry handle in key_ and passes reads and writes through it. Create and Open first
 * close the handle held before, then store the new one, so an object can be reused for another
 * key. Each registry call except the closing one leaves its status in lastError_, while the value
 * name and size come from ReadDword alone.
 */
#include "pelloria/device/settings_key.h"

namespace pelloria {

bool CSettingsKey::Create(plat::reg::Hkey root, const std::string& path) {
  Close();
  uint32_t disposition = 0;
  lastError_ =
      plat::reg::RegCreateKeyEx(root, path.c_str(), 0, nullptr, plat::reg::kRegOptionNonVolatile,
                                plat::reg::kKeyAllAccess, nullptr, &key_, &disposition);
  // A failed call must leave no handle behind that Close would later try to close.
  if (lastError_ != plat::kErrorSuccess) key_ = plat::reg::kHkeyNull;
  lastValueName_ = nullptr;
  lastSize_ = 0;
  return lastError_ == plat::kErrorSuccess;
}

bool CSettingsKey::Open(plat::reg::Hkey root, const std::string& path) {
  Close();
  path_ = path;
  lastError_ = plat::reg::RegOpenKeyEx(root, path.c_str(), 0, plat::reg::kKeyAllAccess, &key_);
  if (lastError_ != plat::kErrorSuccess) key_ = plat::reg::kHkeyNull;
  lastValueName_ = nullptr;
  lastSize_ = 0;
  return lastError_ == plat::kErrorSuccess;
}

void CSettingsKey::Close() {
  if (key_ != plat::reg::kHkeyNull) plat::reg::RegCloseKey(key_);
  // Cleared so that a second Close, such as the destructor's after an explicit one, does nothing.
  key_ = plat::reg::kHkeyNull;
}

uint32_t CSettingsKey::WriteDword(const char* name, uint32_t value) {
  lastError_ = plat::reg::RegSetValueEx(key_, name, 0, plat::reg::kRegDword, &value, 4);
  return lastError_;
}

int CSettingsKey::ReadDword(const char* name, uint32_t* out) {
  uint8_t data[4] = {};
  uint32_t type = 0;
  // Goes in as the room in the buffer and comes back as the size of the stored value.
  uint32_t size = sizeof data;
  lastError_ = plat::reg::RegQueryValueEx(key_, name, nullptr, &type, data, &size);
  // Keeps the pointer and not the text, so the name must outlive later uses of lastValueName().
  lastValueName_ = name;
  lastSize_ = size;
  // Only four bytes count: a longer value (a string, say) fails with more
  // data, a shorter one is no DWORD either.
  if (lastError_ != plat::kErrorSuccess || size != 4) return 0;
  *out = uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) |
         (uint32_t{data[3]} << 24);
  return 1;
}

}  // namespace pelloria
