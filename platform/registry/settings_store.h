// The settings a program keeps between runs, as registry-shaped keys and typed
// values in one text file (store_file.h gives its form):
//   $FT_CONFIG_DIR/flashtools/registry.ini when FT_CONFIG_DIR is set and not
//   empty, else $XDG_CONFIG_HOME/flashtools/registry.ini, else
//   $HOME/.config/flashtools/registry.ini.
// Key paths begin with the root's name ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria",
// "HKEY_CURRENT_USER\\Software\\..."); keys and value names match without regard
// to case. Every change rewrites the file atomically (temporary file, sync,
// rename) under a lock held by this process's threads and, through a lock file
// beside it, by other processes; each read sees the file's latest state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/device_keys.h"
#include "platform/registry/store_file.h"

namespace plat::reg {

enum class SettingStatus {
  kOk,
  kMissing,    // no such key or value: the default was returned
  kWrongType,  // the value is there with another type or size: the default was returned
};

class SettingsStore {
 public:
  explicit SettingsStore(std::string filePath);
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::string& FilePath() const { return path_; }

  // Typed reads. A REG_DWORD is four bytes; a string is REG_SZ or REG_EXPAND_SZ
  // (returned without its terminating NUL); binary data is REG_BINARY.
  uint32_t GetDword(std::string_view key, std::string_view name, uint32_t defaultValue,
                    SettingStatus* status = nullptr) const;
  std::string GetString(std::string_view key, std::string_view name, std::string_view defaultValue,
                        SettingStatus* status = nullptr) const;
  std::vector<uint8_t> GetBinary(std::string_view key, std::string_view name,
                                 std::span<const uint8_t> defaultValue = {},
                                 SettingStatus* status = nullptr) const;

  // Typed writes; they create the key. kErrorSuccess or a Windows error number.
  uint32_t SetDword(std::string_view key, std::string_view name, uint32_t value);
  uint32_t SetString(std::string_view key, std::string_view name, std::string_view value);
  uint32_t SetBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value);

  // The registry's view. A key exists once created, or when a key below it
  // exists; a root ("HKEY_CURRENT_USER") always exists.
  bool KeyExists(std::string_view key) const;
  // Creates the key and the keys above it; `created` tells whether it was new.
  uint32_t CreateKey(std::string_view key, bool* created = nullptr);
  // Names of the keys directly below, sorted without regard to case.
  std::vector<std::string> SubKeys(std::string_view key) const;
  // Value names in the order they were first set ("" is the default value).
  std::vector<std::string> ValueNames(std::string_view key) const;
  bool QueryValue(std::string_view key, std::string_view name, Value& out) const;
  uint32_t SetValue(std::string_view key, std::string_view name, const Value& value);
  // kErrorFileNotFound when the value or the key is missing.
  uint32_t DeleteValue(std::string_view key, std::string_view name);
  // Deletes a key without subkeys, as RegDeleteKey does: kErrorAccessDenied
  // when it has some, kErrorFileNotFound when it is missing.
  uint32_t DeleteKey(std::string_view key);

 private:
  struct FileStamp {
    bool present = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
  };
  // Brings the content up to the file's state; the file's read error, or success.
  uint32_t RefreshLocked() const;
  // Runs `change` on a copy of the content under the cross-process lock and
  // writes the result; `change` returns kErrorSuccess to keep the copy.
  template <typename Change>
  uint32_t Modify(Change change);
  uint32_t SaveLocked(const StoreContent& next);
  FileStamp Stamp() const;
  const StoredKey* FindKeyLocked(std::string_view key) const;

  std::string path_;
  mutable std::mutex lock_;
  mutable StoreContent content_;
  mutable FileStamp stamp_;
  mutable bool loaded_ = false;
};

// The file the programs use: see above.
std::string DefaultSettingsFile();

// The store of the process: the one installed, else one on DefaultSettingsFile()
// (made again when that name changes, as when a test sets FT_CONFIG_DIR).
std::shared_ptr<SettingsStore> GetSettingsStore();
void SetSettingsStore(std::shared_ptr<SettingsStore> store);  // null: back to the default

}  // namespace plat::reg
