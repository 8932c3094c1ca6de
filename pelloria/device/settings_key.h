// One open registry key of the program's settings, with DWORD reads and
// writes; it remembers the status and size of its last call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

namespace pelloria {

class CSettingsKey {
 public:
  explicit CSettingsKey(plat::reg::Hkey root) : root_(root) {}
  ~CSettingsKey() { Close(); }
  CSettingsKey(const CSettingsKey&) = delete;
  CSettingsKey& operator=(const CSettingsKey&) = delete;

  // Creates the key or opens it when it exists, with all access.
  bool Create(plat::reg::Hkey root, const std::string& path);
  // Opens an existing key with all access.
  bool Open(plat::reg::Hkey root, const std::string& path);
  void Close();

  // The registry status of the write.
  uint32_t WriteDword(const char* name, uint32_t value);
  // 1 and *out set when the value could be read as four bytes, else 0 with
  // *out untouched.
  int ReadDword(const char* name, uint32_t* out);

  uint32_t lastError() const { return lastError_; }
  const char* lastValueName() const { return lastValueName_; }
  uint32_t lastSize() const { return lastSize_; }

 private:
  uint32_t lastError_ = 0;
  const char* lastValueName_ = nullptr;
  uint32_t lastSize_ = 0;
  [[maybe_unused]] plat::reg::Hkey root_;
  plat::reg::Hkey key_ = plat::reg::kHkeyNull;
  std::string path_;
};

}  // namespace pelloria
