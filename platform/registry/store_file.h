// The text form of the settings store: one section per key, one line per value.
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Pelloria]
//   "Maximum Speed"=dword:00000096
//   "Log Dest:"=sz:"D:\\logs"
//   ""=hex:01,02,ff                      (the key's default value, REG_BINARY)
//   "Other"=hex(7):61,00,00              (any other type or shape, by number)
//
// REG_SZ and REG_EXPAND_SZ data that is text with one final NUL is written as
// sz:"..." / expand_sz:"..." without the NUL; a REG_DWORD of four bytes as
// dword:. Quoted texts escape \ " and control bytes (\n \r \t \xHH); other
// bytes, GBK or UTF-8 alike, stand as they are. In a key path '%', ']' and
// control bytes are written as %HH. Lines that cannot be read are kept with
// their key and written back unchanged, so a damaged line loses nothing else.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/device_keys.h"

namespace plat::reg {

struct StoredValue {
  std::string name;
  Value value;
};

struct StoredKey {
  std::string path;                      // as first written, '\\'-separated
  std::vector<StoredValue> values;       // in the order they were first set
  std::vector<std::string> unreadLines;  // lines of this key that could not be read
};

struct StoreContent {
  std::vector<std::string> unreadLines;   // lines before the first key
  std::map<std::string, StoredKey> keys;  // by KeyId of the path
};

// The path in upper case, as keys compare and sort (ASCII letters only).
std::string KeyId(std::string_view path);

StoreContent ParseStoreFile(std::string_view text);
std::string FormatStoreFile(const StoreContent& content);

}  // namespace plat::reg
