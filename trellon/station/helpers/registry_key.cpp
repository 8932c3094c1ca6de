/*
 * Wraps one registry handle and turns the system's result codes into 1 or 0. Open and Create first
 * release the key held so far and then store the new handle in m_hKey; the value and file
 * operations act on that handle until Close or the destructor gives it back. DeleteKey and LoadKey
 * are static and work from the root they are given.
 */
#include "trellon/station/helpers/registry_key.h"

#include "platform/device/host_file.h"
#include "platform/registry/registry_hive.h"

namespace trellon {

using namespace plat::reg;

CRegistryKey::~CRegistryKey() {
  Close();
}

int CRegistryKey::Open(Hkey root, const std::string& subKey) {
  Close();
  if (RegOpenKeyEx(root, subKey.c_str(), 0, kKeyAllAccess, &m_hKey) != plat::kErrorSuccess) {
    // Null marks "no key held", so a later Close does not try to release a key that was not
    // opened.
    m_hKey = kHkeyNull;
    return 0;
  }
  return 1;
}

int CRegistryKey::Create(Hkey root, const std::string& subKey) {
  Close();
  uint32_t disposition = 0;
  if (RegCreateKeyEx(root, subKey.c_str(), 0, nullptr, kRegOptionNonVolatile, kKeyAllAccess,
                     nullptr, &m_hKey, &disposition) != plat::kErrorSuccess) {
    m_hKey = kHkeyNull;
    return 0;
  }
  return 1;
}

int CRegistryKey::SetString(const std::string& name, const std::string& text) {
  if (RegSetValueEx(m_hKey, name.c_str(), 0, kRegSz, text.data(),
                    static_cast<uint32_t>(text.size())) != plat::kErrorSuccess) {
    return 0;
  }
  // 1 needs the flush to succeed as well; on 0 the value may already have been set.
  return RegFlushKey(m_hKey) == plat::kErrorSuccess ? 1 : 0;
}

int CRegistryKey::SetDword(const std::string& name, uint32_t number) {
  if (RegSetValueEx(m_hKey, name.c_str(), 0, kRegDword, &number, sizeof number) !=
      plat::kErrorSuccess) {
    return 0;
  }
  return RegFlushKey(m_hKey) == plat::kErrorSuccess ? 1 : 0;
}

int CRegistryKey::GetString(const std::string& name, std::string* text) {
  char buffer[256] = {};
  // One of the 256 bytes is held back for the terminator, so the query is offered 255.
  uint32_t size = sizeof buffer - 1;
  uint32_t type = 0;
  if (RegQueryValueEx(m_hKey, name.c_str(), nullptr, &type, buffer, &size) != plat::kErrorSuccess) {
    text->clear();
    return 0;
  }
  // SetString stores text.size() bytes, without a terminator, so one is added here: "abc" comes
  // back as size 3 and buffer[3] becomes the end.
  buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
  *text = buffer;
  return 1;
}

int CRegistryKey::GetDword(const std::string& name, uint32_t* number) {
  *number = 0;
  uint32_t size = sizeof *number;
  uint32_t type = 0;
  return RegQueryValueEx(m_hKey, name.c_str(), nullptr, &type, number, &size) == plat::kErrorSuccess
             ? 1
             : 0;
}

int CRegistryKey::DeleteKey(Hkey root, const std::string& subKey) {
  return RegDeleteKey(root, subKey.c_str()) == plat::kErrorSuccess ? 1 : 0;
}

int CRegistryKey::DeleteValue(const std::string& name) {
  return RegDeleteValue(m_hKey, name.c_str()) == plat::kErrorSuccess ? 1 : 0;
}

uint32_t CRegistryKey::Close() {
  // Holding nothing counts as success, which lets Open, Create and the destructor call Close in
  // any state.
  if (m_hKey == kHkeyNull) return plat::kErrorSuccess;
  uint32_t result = RegCloseKey(m_hKey);
  // Cleared even when RegCloseKey fails, so the same handle is not closed twice.
  m_hKey = kHkeyNull;
  return result;
}

int CRegistryKey::SaveKey(const std::string& file) {
  return RegSaveKey(m_hKey, plat::HostPath(file).c_str(), nullptr) == plat::kErrorSuccess ? 1 : 0;
}

int CRegistryKey::RestoreKey(const std::string& file, uint32_t flags) {
  return RegRestoreKey(m_hKey, plat::HostPath(file).c_str(), flags) == plat::kErrorSuccess ? 1 : 0;
}

int CRegistryKey::LoadKey(Hkey root, const std::string& subKey, const std::string& file) {
  return RegLoadKey(root, subKey.c_str(), plat::HostPath(file).c_str()) == plat::kErrorSuccess ? 1
                                                                                               : 0;
}

}  // namespace trellon
