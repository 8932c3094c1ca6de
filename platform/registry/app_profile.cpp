/*
 * Maps an application's sections and entries onto the settings store. Each read or write builds
 * the section's key path from the base path fixed in the constructor and passes it on with the
 * entry name. The object keeps no values, so a read asks the store each time, and a write reduces
 * the store's error number to true or false.
 */
#include "platform/registry/app_profile.h"

#include <cstdint>

#include "platform/base/win_types.h"
#include "platform/registry/settings_store.h"

namespace plat::reg {

AppProfile::AppProfile(std::string registryKey, std::string profileName)
    : base_("HKEY_CURRENT_USER\\Software\\" + registryKey + "\\" + profileName) {}

std::string AppProfile::SectionKey(std::string_view section) const {
  std::string key = base_;
  key += '\\';
  key += section;
  return key;
}

int AppProfile::GetProfileInt(std::string_view section, std::string_view entry,
                              int defaultValue) const {
  // A DWORD is read back as the int it was written from.
  return static_cast<int>(GetSettingsStore()->GetDword(SectionKey(section), entry,
                                                       static_cast<uint32_t>(defaultValue)));
}

std::string AppProfile::GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const {
  return GetSettingsStore()->GetString(SectionKey(section), entry, defaultValue);
}

bool AppProfile::WriteProfileInt(std::string_view section, std::string_view entry,
                                 int value) const {
  // The cast keeps the bits, so -3 is stored as 0xFFFFFFFD and GetProfileInt casts it back to -3.
  return GetSettingsStore()->SetDword(SectionKey(section), entry, static_cast<uint32_t>(value)) ==
         kErrorSuccess;
}

bool AppProfile::WriteProfileString(std::string_view section, std::string_view entry,
                                    std::string_view value) const {
  return GetSettingsStore()->SetString(SectionKey(section), entry, value) == kErrorSuccess;
}

}  // namespace plat::reg
