// A program's profile in the user's settings, as an application object keeps
// it once it has named a registry key: each section is a key
//   HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>
// and each entry a value in it. Integers are REG_DWORD values, strings REG_SZ
// values; a value that is missing or of the other type reads as the default.
#pragma once

#include <string>
#include <string_view>

namespace plat::reg {

class AppProfile {
 public:
  AppProfile(std::string registryKey, std::string profileName);

  // The key of a section, with the root's name.
  std::string SectionKey(std::string_view section) const;

  int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const;
  std::string GetProfileString(std::string_view section, std::string_view entry,
                               std::string_view defaultValue = {}) const;
  // True when the value was stored.
  bool WriteProfileInt(std::string_view section, std::string_view entry, int value) const;
  bool WriteProfileString(std::string_view section, std::string_view entry,
                          std::string_view value) const;

 private:
  std::string base_;
};

}  // namespace plat::reg
