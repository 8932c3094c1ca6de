/*
 * Serves the registry calls from two backends, the settings store and the device key provider.
 * Opening or creating a key resolves the parent handle with Lookup, builds the new path with Child
 * and files the resulting KeyRef in the process-wide HandleTable. Later calls fetch a copy of that
 * KeyRef, check its rights where the operation needs them, and let AreaOf pick the backend. A
 * handle stands for a path, not for an open object, so Lookup tests again that the key still
 * exists.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/settings_store.h"
#include "platform/registry/store_file.h"

namespace plat::reg {
namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericAll = 0x10000000u;
constexpr uint32_t kMaximumAllowed = 0x02000000u;

bool SameName(std::string_view a, std::string_view b) {
  return KeyId(a) == KeyId(b);
}

// Where a key lives.
enum class Area { kRoot, kStore, kDevice, kNone };

// A key by name, with the rights its handle was opened with. Child leaves no empty strings in
// parts, and predefined marks the two root handles, for which Lookup skips the existence check.
struct KeyRef {
  Hkey root = kHkeyNull;
  std::vector<std::string> parts;  // below the root
  uint32_t access = kKeyAllAccess;
  bool predefined = false;
};

// Replaces the generic bits by registry rights, so that Allowed can compare plain bits.
// kGenericRead alone becomes kKeyRead, 0x20019, which contains kKeyQueryValue and
// kKeyEnumerateSubKeys.
uint32_t MapAccess(uint32_t sam) {
  uint32_t access = sam & ~(kGenericRead | kGenericWrite | kGenericAll | kMaximumAllowed);
  if (sam & kGenericRead) access |= kKeyRead;
  if (sam & kGenericWrite) access |= kKeyWrite;
  if (sam & (kGenericAll | kMaximumAllowed)) access |= kKeyAllAccess;
  return access;
}

bool Allowed(const KeyRef& key, uint32_t right) {
  return (key.access & right) == right;
}

const char* RootName(Hkey root) {
  return root == kHkeyLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// The SOFTWARE key directly below either root. Exists reports it as present without asking the
// store, and RegDeleteKey refuses to delete it.
bool IsTopSoftware(const KeyRef& key) {
  return key.parts.size() == 1 && SameName(key.parts[0], "SOFTWARE");
}

// Only the root and the first part decide. SYSTEM\X is a device key below HKEY_LOCAL_MACHINE but
// an ordinary store key below HKEY_CURRENT_USER.
Area AreaOf(const KeyRef& key) {
  if (key.parts.empty()) return Area::kRoot;
  if (key.root == kHkeyCurrentUser) return Area::kStore;
  const std::string& top = key.parts[0];
  if (SameName(top, "SOFTWARE")) return Area::kStore;
  if (SameName(top, "SYSTEM") || SameName(top, "HARDWARE")) return Area::kDevice;
  return Area::kNone;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

// Store paths begin with the root's name, while the provider's paths, built by Join, leave it out.
// The two forms must not be swapped.
std::string StorePath(const KeyRef& key) {
  std::string path = RootName(key.root);
  for (const std::string& part : key.parts) path += '\\' + part;
  return path;
}

// Appends the parts of subKey to the base's path. Empty parts are dropped, so doubled or trailing
// separators do not change the key, and a null or empty subKey keeps the base's path. The rights
// come from the access argument, not from the base.
KeyRef Child(const KeyRef& base, const char* subKey, uint32_t access) {
  KeyRef key = base;
  key.predefined = false;
  key.access = access;
  std::string_view rest = subKey ? subKey : "";
  size_t pos = 0;
  // After the last part sep is the length, so pos becomes length + 1 and the loop ends. For A, two
  // backslashes and B, pos runs 0, 2, 3, 5 and the parts are A and B.
  while (pos <= rest.size()) {
    size_t sep = rest.find('\\', pos);
    if (sep == std::string_view::npos) sep = rest.size();
    if (sep > pos) key.parts.emplace_back(rest.substr(pos, sep - pos));
    pos = sep + 1;
  }
  // The device keys know the current control set by its usual name only.
  if (key.root == kHkeyLocalMachine && key.parts.size() >= 2 && SameName(key.parts[0], "SYSTEM") &&
      SameName(key.parts[1], "ControlSet001")) {
    // The test looks at the whole path, so opening "ControlSet001" through a handle to SYSTEM is
    // renamed as well.
    key.parts[1] = "CurrentControlSet";
  }
  return key;
}

// Turns handle numbers into KeyRefs; lock_ guards both the map and the counter. Find copies the
// entry out, so a caller can go on working after another thread closes the handle.
class HandleTable {
 public:
  Hkey Add(const KeyRef& key) {
    std::lock_guard<std::mutex> guard(lock_);
    uintptr_t id = next_;
    // Numbers run 0x1000, 0x1004 and so on, and Remove does not give one back, so a closed handle
    // is reported as invalid instead of reaching a newer key. Multiples of four also cannot equal
    // the two root handles.
    next_ += 4;
    keys_[id] = key;
    return Hkey{id};
  }
  bool Find(Hkey handle, KeyRef& out) {
    if (handle == kHkeyLocalMachine || handle == kHkeyCurrentUser) {
      out = KeyRef{handle, {}, kKeyAllAccess, true};
      return true;
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto it = keys_.find(static_cast<uintptr_t>(handle));
    if (it == keys_.end()) return false;
    out = it->second;
    return true;
  }
  bool Remove(Hkey handle) {
    std::lock_guard<std::mutex> guard(lock_);
    return keys_.erase(static_cast<uintptr_t>(handle)) != 0;
  }

 private:
  std::mutex lock_;
  std::map<uintptr_t, KeyRef> keys_;
  uintptr_t next_ = 0x1000;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

bool Exists(const KeyRef& key) {
  switch (AreaOf(key)) {
    case Area::kRoot:
      return true;
    case Area::kStore:
      return IsTopSoftware(key) || GetSettingsStore()->KeyExists(StorePath(key));
    case Area::kDevice: {
      auto provider = GetDeviceKeyProvider();
      return provider && provider->KeyExists(Join(key.parts));
    }
    case Area::kNone:
      break;
  }
  return false;
}

std::vector<std::string> SubKeysOf(const KeyRef& key) {
  // Fetched once, so the null check and the calls after it use the same provider even if another
  // is installed meanwhile.
  auto provider = GetDeviceKeyProvider();
  switch (AreaOf(key)) {
    case Area::kRoot: {
      if (key.root == kHkeyLocalMachine) {
        std::vector<std::string> names;
        if (provider && provider->KeyExists("HARDWARE")) names.push_back("HARDWARE");
        names.push_back("SOFTWARE");
        if (provider && provider->KeyExists("SYSTEM")) names.push_back("SYSTEM");
        return names;
      }
      std::vector<std::string> names = GetSettingsStore()->SubKeys(RootName(key.root));
      bool hasSoftware = std::any_of(names.begin(), names.end(),
                                     [](const std::string& n) { return SameName(n, "SOFTWARE"); });
      // Exists reports this key as present even when the store has no entry for it, so the listing
      // must show it too. It is appended at the end, hence the new sort into KeyId order.
      if (!hasSoftware) {
        names.push_back("Software");
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return KeyId(a) < KeyId(b); });
      }
      return names;
    }
    case Area::kStore:
      return GetSettingsStore()->SubKeys(StorePath(key));
    case Area::kDevice:
      return provider ? provider->SubKeys(Join(key.parts)) : std::vector<std::string>();
    case Area::kNone:
      break;
  }
  return {};
}

std::vector<std::string> ValueNamesOf(const KeyRef& key) {
  switch (AreaOf(key)) {
    case Area::kStore:
      return GetSettingsStore()->ValueNames(StorePath(key));
    case Area::kDevice: {
      auto provider = GetDeviceKeyProvider();
      return provider ? provider->ValueNames(Join(key.parts)) : std::vector<std::string>();
    }
    // The roots hold no values, so kRoot ends here together with kNone.
    default:
      return {};
  }
}

bool QueryOf(const KeyRef& key, const std::string& name, Value& out) {
  switch (AreaOf(key)) {
    case Area::kStore:
      return GetSettingsStore()->QueryValue(StorePath(key), name, out);
    case Area::kDevice: {
      auto provider = GetDeviceKeyProvider();
      return provider && provider->QueryValue(Join(key.parts), name, out);
    }
    default:
      return false;
  }
}

// The handle's key, checked to still exist.
uint32_t Lookup(Hkey handle, KeyRef& key) {
  if (!Handles().Find(handle, key)) return kErrorInvalidHandle;
  // An open handle does not keep its key alive. Once the key is gone, calls that come through here
  // fail, and they work again if a key with the same path is created.
  if (!key.predefined && !Exists(key)) return kErrorKeyDeleted;
  return kErrorSuccess;
}

// The type is filled in even when the buffer is too small. Callers must rule out data without
// dataSize beforehand, because the size is read through that pointer: with 4 passed in and 6 bytes
// stored, nothing is copied and 6 is returned.
uint32_t CopyData(const Value& value, uint32_t* type, void* data, uint32_t* dataSize) {
  if (type) *type = value.type;
  uint32_t size = static_cast<uint32_t>(value.data.size());
  if (data) {
    if (*dataSize < size) {
      *dataSize = size;
      return kErrorMoreData;
    }
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size) std::memcpy(data, value.data.data(), size);
  }
  if (dataSize) *dataSize = size;
  return kErrorSuccess;
}

uint32_t CopyName(const std::string& name, char* buffer, uint32_t* size) {
  // The NUL must fit as well: "abc" needs a size of 4 and returns 3. On failure the caller's size
  // is left as it was.
  if (name.size() + 1 > *size) return kErrorMoreData;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size());
  return kErrorSuccess;
}

}  // namespace

uint32_t RegOpenKeyEx(Hkey key, const char* subKey, uint32_t options, uint32_t samDesired,
                      Hkey* result) {
  if (!result) return kErrorInvalidParameter;
  *result = kHkeyNull;
  KeyRef base;
  if (uint32_t error = Lookup(key, base)) return error;
  // The requested rights are only recorded here. A device key opens even with kKeyAllAccess, and a
  // missing right shows up at the call that needs it.
  KeyRef child = Child(base, subKey, MapAccess(samDesired));
  if (!Exists(child)) return kErrorFileNotFound;
  *result = Handles().Add(child);
  return kErrorSuccess;
}

uint32_t RegCreateKeyEx(Hkey key, const char* subKey, uint32_t reserved, const char* className,
                        uint32_t options, uint32_t samDesired, const void* securityAttributes,
                        Hkey* result, uint32_t* disposition) {
  if (!result) return kErrorInvalidParameter;
  *result = kHkeyNull;
  KeyRef base;
  if (uint32_t error = Lookup(key, base)) return error;
  KeyRef child = Child(base, subKey, MapAccess(samDesired));
  Area area = AreaOf(child);
  // The device keys cannot be created, nor opened for creation.
  if (area == Area::kDevice || area == Area::kNone) return kErrorAccessDenied;
  bool existed = Exists(child);
  if (!existed) {
    // The parent's right matters only when a key is really created; an existing one is opened
    // without it.
    if (!Allowed(base, kKeyCreateSubKey)) return kErrorAccessDenied;
    if (uint32_t error = GetSettingsStore()->CreateKey(StorePath(child))) return error;
  }
  if (disposition) *disposition = existed ? kRegOpenedExistingKey : kRegCreatedNewKey;
  *result = Handles().Add(child);
  return kErrorSuccess;
}

uint32_t RegCloseKey(Hkey key) {
  // The roots are not in the table, so Remove would report them as invalid. Closing them does
  // nothing and they stay usable.
  if (key == kHkeyLocalMachine || key == kHkeyCurrentUser) return kErrorSuccess;
  return Handles().Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

uint32_t RegQueryValueEx(Hkey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         void* data, uint32_t* dataSize) {
  if (data && !dataSize) return kErrorInvalidParameter;
  KeyRef k;
  if (uint32_t error = Lookup(key, k)) return error;
  if (!Allowed(k, kKeyQueryValue)) return kErrorAccessDenied;
  Value value;
  if (!QueryOf(k, valueName ? valueName : "", value)) return kErrorFileNotFound;
  return CopyData(value, type, data, dataSize);
}

uint32_t RegSetValueEx(Hkey key, const char* valueName, uint32_t reserved, uint32_t type,
                       const void* data, uint32_t dataSize) {
  if (!data && dataSize) return kErrorInvalidParameter;
  KeyRef k;
  if (uint32_t error = Lookup(key, k)) return error;
  // A device key's handle may carry kKeySetValue, so it is the area test that keeps the key
  // read-only. It also turns away the roots.
  if (AreaOf(k) != Area::kStore || !Allowed(k, kKeySetValue)) return kErrorAccessDenied;
  Value value;
  value.type = type;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // With size zero, data may be null; the value is then stored with its type and no bytes.
  if (dataSize) value.data.assign(bytes, bytes + dataSize);
  return GetSettingsStore()->SetValue(StorePath(k), valueName ? valueName : "", value);
}

uint32_t RegEnumKeyEx(Hkey key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved,
                      char* className, uint32_t* classSize, FileTime* lastWriteTime) {
  if (!name || !nameSize) return kErrorInvalidParameter;
  KeyRef k;
  if (uint32_t error = Lookup(key, k)) return error;
  if (!Allowed(k, kKeyEnumerateSubKeys)) return kErrorAccessDenied;
  // The list is built anew on each call, so an index is valid only until the keys change. Deleting
  // subkey 0 moves the next one down to 0, and a loop that counts up would skip it.
  std::vector<std::string> names = SubKeysOf(k);
  if (index >= names.size()) return kErrorNoMoreItems;
  if (uint32_t error = CopyName(names[index], name, nameSize)) return error;
  // Class names are not kept, so each key reports an empty one.
  if (classSize) {
    if (className && *classSize > 0) className[0] = '\0';
    *classSize = 0;
  }
  if (lastWriteTime) *lastWriteTime = FileTime{};
  return kErrorSuccess;
}

uint32_t RegEnumValue(Hkey key, uint32_t index, char* valueName, uint32_t* valueNameSize,
                      uint32_t* reserved, uint32_t* type, void* data, uint32_t* dataSize) {
  if (!valueName || !valueNameSize || (data && !dataSize)) return kErrorInvalidParameter;
  KeyRef k;
  if (uint32_t error = Lookup(key, k)) return error;
  if (!Allowed(k, kKeyQueryValue)) return kErrorAccessDenied;
  std::vector<std::string> names = ValueNamesOf(k);
  if (index >= names.size()) return kErrorNoMoreItems;
  // This overwrites the name size before the data is copied. If the data then gives
  // kErrorMoreData, the caller must reset that size before retrying: after "Path" it is 4, while
  // the name needs 5.
  if (uint32_t error = CopyName(names[index], valueName, valueNameSize)) return error;
  Value value;
  if (!QueryOf(k, names[index], value)) return kErrorKeyDeleted;  // gone meanwhile
  return CopyData(value, type, data, dataSize);
}

uint32_t RegDeleteValue(Hkey key, const char* valueName) {
  KeyRef k;
  if (uint32_t error = Lookup(key, k)) return error;
  if (AreaOf(k) != Area::kStore || !Allowed(k, kKeySetValue)) return kErrorAccessDenied;
  return GetSettingsStore()->DeleteValue(StorePath(k), valueName ? valueName : "");
}

uint32_t RegDeleteKey(Hkey key, const char* subKey) {
  // An empty subKey would make Child return the path of the handle's own key, and that key would
  // be the one deleted.
  if (!subKey || !*subKey) return kErrorInvalidParameter;
  KeyRef base;
  if (uint32_t error = Lookup(key, base)) return error;
  KeyRef child = Child(base, subKey, kKeyAllAccess);
  if (!Exists(child)) return kErrorFileNotFound;
  if (AreaOf(child) != Area::kStore || IsTopSoftware(child)) return kErrorAccessDenied;
  return GetSettingsStore()->DeleteKey(StorePath(child));
}

uint32_t RegFlushKey(Hkey key) {
  KeyRef k;
  return Lookup(key, k);
}

}  // namespace plat::reg
