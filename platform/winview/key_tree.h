// An in-memory tree of registry keys and values, looked up by '\\'-separated
// paths without regard to case. Subkeys and values keep the order they were
// added in, which is the order they enumerate in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/device_keys.h"

namespace plat::winview {

class KeyTree {
 public:
  struct Key {
    std::string name;
    std::vector<std::pair<std::string, reg::Value>> values;
    std::vector<std::unique_ptr<Key>> subkeys;

    const Key* Child(const std::string& name) const;
    const reg::Value* FindValue(const std::string& name) const;
  };

  KeyTree();

  // The key at `path` (created with the keys above it when missing).
  Key& Ensure(const std::string& path);
  // The key at `path`, or null. The empty path is the top.
  const Key* Find(const std::string& path) const;

  // Sets a value of the key at `path`, creating the key; a value of that name is replaced.
  void Set(const std::string& path, const std::string& name, reg::Value value);
  void SetString(const std::string& path, const std::string& name, const std::string& text);
  void SetMultiString(const std::string& path, const std::string& name,
                      const std::vector<std::string>& texts);
  void SetDword(const std::string& path, const std::string& name, uint32_t value);
  void SetBinary(const std::string& path, const std::string& name,
                 const std::vector<uint8_t>& bytes);

  // REG_SZ: the ANSI bytes and the terminating NUL.
  static reg::Value StringValue(const std::string& text);
  // REG_MULTI_SZ: each text with its NUL, then one more NUL.
  static reg::Value MultiStringValue(const std::vector<std::string>& texts);
  static reg::Value DwordValue(uint32_t value);

 private:
  std::unique_ptr<Key> top_;
};

// Case-insensitive comparison of ASCII texts, as registry names compare.
bool SameName(const std::string& a, const std::string& b);

}  // namespace plat::winview
