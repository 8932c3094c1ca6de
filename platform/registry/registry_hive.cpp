/*
 * Carries a key's tree between the live registry calls and a text file, with a StoreContent as the
 * form in between. Saving walks the key recursively into a StoreContent, formats it and writes a
 * new file. Restoring and loading go the other way: ReadTree parses and checks the whole file
 * first, and the target key is touched only after that has succeeded. Paths in the file start at a
 * fixed root name instead of the key's own path, so a tree can be put back below a different key.
 */
#include "platform/registry/registry_hive.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/store_file.h"

namespace plat::reg {
namespace {

constexpr char kSignature[] = "; Saved key tree of the flashtools settings store.";
constexpr char kRoot[] = "KEY";

// The names of the key's subkeys, in enumeration order.
uint32_t SubKeyNames(Hkey key, std::vector<std::string>* names) {
  for (uint32_t i = 0;; ++i) {
    // `size` goes in as the buffer's size and comes back as the name's length without its NUL, so
    // it must be set anew each round. A name that does not fit ends the listing with the call's
    // error.
    char name[256];
    uint32_t size = sizeof name;
    uint32_t rc = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == kErrorNoMoreItems) return kErrorSuccess;
    if (rc != kErrorSuccess) return rc;
    names->emplace_back(name, size);
  }
}

// Opens subkey `name` of `key` with `access`, hands it to `visit` and closes
// it again; the open's failure or what `visit` returns.
template <class Visit>
uint32_t WithSubKey(Hkey key, const std::string& name, uint32_t access, Visit visit) {
  Hkey child = kHkeyNull;
  uint32_t rc = RegOpenKeyEx(key, name.c_str(), 0, access, &child);
  if (rc != kErrorSuccess) return rc;
  rc = visit(child);
  RegCloseKey(child);
  return rc;
}

// Reads each value in two calls: the enumeration gives name, type and data size, then the query
// fills a buffer of that size. Data that grew in between makes the query fail, which ends the
// collection; data that shrank is cut by the second resize.
uint32_t CollectValues(Hkey key, StoredKey* out) {
  for (uint32_t i = 0;; ++i) {
    char name[16384];
    uint32_t nameSize = sizeof name;
    uint32_t type = 0;
    uint32_t dataSize = 0;
    uint32_t rc = RegEnumValue(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize);
    if (rc == kErrorNoMoreItems) return kErrorSuccess;
    if (rc != kErrorSuccess) return rc;
    StoredValue value;
    value.name.assign(name, nameSize);
    value.value.type = type;
    value.value.data.resize(dataSize);
    rc = RegQueryValueEx(key, value.name.c_str(), nullptr, &type, value.value.data.data(),
                         &dataSize);
    if (rc != kErrorSuccess) return rc;
    value.value.data.resize(dataSize);
    out->values.push_back(std::move(value));
  }
}

uint32_t CollectTree(Hkey key, const std::string& path, StoreContent* content) {
  // The entry is made even when the key has no values, so empty keys survive a save and restore.
  StoredKey& stored = content->keys[KeyId(path)];
  stored.path = path;
  uint32_t rc = CollectValues(key, &stored);
  if (rc != kErrorSuccess) return rc;
  std::vector<std::string> subKeys;
  rc = SubKeyNames(key, &subKeys);
  if (rc != kErrorSuccess) return rc;
  for (const std::string& name : subKeys) {
    rc = WithSubKey(key, name, kKeyRead,
                    [&](Hkey child) { return CollectTree(child, path + "\\" + name, content); });
    if (rc != kErrorSuccess) return rc;
  }
  return kErrorSuccess;
}

// The tree of a saved file; kErrorBadDb for anything that is not one whole.
uint32_t ReadTree(const char* file, StoreContent* content) {
  if (file == nullptr) return kErrorInvalidParameter;
  FILE* f = std::fopen(file, "rb");
  if (f == nullptr) return kErrorFileNotFound;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return kErrorReadFault;
  size_t nl = text.find('\n');
  // Without a newline this is the whole text, which the npos test below refuses even if it equals
  // the signature. A trailing carriage return is dropped, so CRLF line ends are accepted.
  std::string first = text.substr(0, nl);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first != kSignature || nl == std::string::npos) return kErrorBadDb;
  *content = ParseStoreFile(std::string_view(text).substr(nl + 1));
  if (!content->unreadLines.empty()) return kErrorBadDb;
  const std::string root = KeyId(kRoot);
  if (content->keys.count(root) == 0) return kErrorBadDb;
  for (const auto& [id, key] : content->keys) {
    if (!key.unreadLines.empty()) return kErrorBadDb;
    // The backslash matters: [KEY2] starts with "KEY" but is no key below it, and WriteTree would
    // cut its path to an empty name and put its values into the root.
    if (id != root && id.rfind(root + "\\", 0) != 0) return kErrorBadDb;
    // Every step of a path names a key: no empty names.
    if (key.path.find("\\\\") != std::string::npos || key.path.back() == '\\') return kErrorBadDb;
  }
  return kErrorSuccess;
}

// Values first: a handle that may not change the key fails before anything
// is gone.
uint32_t DeleteTree(Hkey key) {
  // Names are collected before the first deletion, because deleting while enumerating by index
  // would shift the entries behind.
  StoredKey values;
  uint32_t rc = CollectValues(key, &values);
  if (rc != kErrorSuccess) return rc;
  for (const StoredValue& v : values.values) {
    rc = RegDeleteValue(key, v.name.c_str());
    if (rc != kErrorSuccess) return rc;
  }
  std::vector<std::string> subKeys;
  rc = SubKeyNames(key, &subKeys);
  if (rc != kErrorSuccess) return rc;
  for (const std::string& name : subKeys) {
    // The child is emptied and its handle closed first, since RegDeleteKey refuses a key that
    // still has subkeys.
    rc = WithSubKey(key, name, kKeyAllAccess, DeleteTree);
    if (rc != kErrorSuccess) return rc;
    rc = RegDeleteKey(key, name.c_str());
    if (rc != kErrorSuccess) return rc;
  }
  return kErrorSuccess;
}

// Writes the tree below `key`: a file path "KEY\A\B" becomes the subkey "A\B".
uint32_t WriteTree(Hkey key, const StoreContent& content) {
  // sizeof counts the NUL, so this is 3 for "KEY". The root itself gives an empty name, which
  // stands for `key`.
  const size_t rootLength = sizeof kRoot - 1;
  for (const auto& [id, stored] : content.keys) {
    std::string below = stored.path.size() > rootLength ? stored.path.substr(rootLength + 1) : "";
    Hkey target = kHkeyNull;
    uint32_t disposition = 0;
    uint32_t rc = RegCreateKeyEx(key, below.c_str(), 0, nullptr, kRegOptionNonVolatile,
                                 kKeyAllAccess, nullptr, &target, &disposition);
    if (rc != kErrorSuccess) return rc;
    for (const StoredValue& v : stored.values) {
      rc = RegSetValueEx(target, v.name.c_str(), 0, v.value.type, v.value.data.data(),
                         static_cast<uint32_t>(v.value.data.size()));
      // Leaves only the inner loop, so that `target` is closed before the error is returned.
      if (rc != kErrorSuccess) break;
    }
    RegCloseKey(target);
    if (rc != kErrorSuccess) return rc;
  }
  return kErrorSuccess;
}

}  // namespace

uint32_t RegSaveKey(Hkey key, const char* file, const void* securityAttributes) {
  (void)securityAttributes;
  if (file == nullptr || *file == '\0') return kErrorInvalidParameter;
  StoreContent content;
  // The tree is collected before the file is opened, so a key that cannot be read leaves no file
  // behind.
  uint32_t rc = CollectTree(key, kRoot, &content);
  if (rc != kErrorSuccess) return rc;
  const std::string text = std::string(kSignature) + "\n" + FormatStoreFile(content);
  // The "x" makes fopen fail on an existing file, so the check and the creation are one step. The
  // second open below only chooses the error to report.
  FILE* f = std::fopen(file, "wbx");
  if (f == nullptr) {
    FILE* existing = std::fopen(file, "rb");
    if (existing != nullptr) {
      std::fclose(existing);
      return kErrorAlreadyExists;
    }
    return kErrorPathNotFound;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The calls stand left of the && so that they run even after a failed write. Buffered data may
  // fail to reach the file only here.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(file);
    return kErrorWriteFault;
  }
  return kErrorSuccess;
}

uint32_t RegRestoreKey(Hkey key, const char* file, uint32_t flags) {
  (void)flags;
  StoreContent content;
  uint32_t rc = ReadTree(file, &content);
  if (rc != kErrorSuccess) return rc;
  // Empties the key but does not delete it, so the handle still serves WriteTree.
  rc = DeleteTree(key);
  if (rc != kErrorSuccess) return rc;
  return WriteTree(key, content);
}

uint32_t RegLoadKey(Hkey key, const char* subKey, const char* file) {
  if (subKey == nullptr || *subKey == '\0') return kErrorInvalidParameter;
  StoreContent content;
  uint32_t rc = ReadTree(file, &content);
  if (rc != kErrorSuccess) return rc;
  Hkey target = kHkeyNull;
  uint32_t disposition = 0;
  rc = RegCreateKeyEx(key, subKey, 0, nullptr, kRegOptionNonVolatile, kKeyAllAccess, nullptr,
                      &target, &disposition);
  if (rc != kErrorSuccess) return rc;
  // RegCreateKeyEx also opens a key that is there already; only the disposition tells the two
  // apart.
  if (disposition != kRegCreatedNewKey) {
    RegCloseKey(target);
    return kErrorAlreadyExists;
  }
  rc = WriteTree(target, content);
  // Rolls a failed load back: the new key is emptied, closed and then deleted from its parent. The
  // results of these steps are dropped, so the caller gets WriteTree's error.
  if (rc != kErrorSuccess) DeleteTree(target);
  RegCloseKey(target);
  if (rc != kErrorSuccess) RegDeleteKey(key, subKey);
  return rc;
}

}  // namespace plat::reg
