// One open registry key with the few operations the station's helpers use.
// Results are 1 on success and 0 on failure unless a line says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace trellon {

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Opens (or creates, non-volatile) the subkey with all access; the handle
  // is cleared on failure.
  int Open(plat::reg::Hkey root, const std::string& subKey);
  int Create(plat::reg::Hkey root, const std::string& subKey);
  // Writes the value and flushes the key.
  int SetString(const std::string& name, const std::string& text);
  int SetDword(const std::string& name, uint32_t number);
  // Up to 255 characters; the text is emptied on failure.
  int GetString(const std::string& name, std::string* text);
  // *number := 0, then the value.
  int GetDword(const std::string& name, uint32_t* number);
  static int DeleteKey(plat::reg::Hkey root, const std::string& subKey);
  int DeleteValue(const std::string& name);
  // The system result: 0 success.
  uint32_t Close();
  // The key's tree saved to a new file, restored from one, or a saved tree
  // loaded as a new subkey, in the settings store's own file form
  // (registry_hive.h); a file of any other kind is refused.
  int SaveKey(const std::string& file);
  int RestoreKey(const std::string& file, uint32_t flags);
  static int LoadKey(plat::reg::Hkey root, const std::string& subKey, const std::string& file);

  plat::reg::Hkey Handle() const { return m_hKey; }

 private:
  plat::reg::Hkey m_hKey = plat::reg::kHkeyNull;
};

}  // namespace trellon
