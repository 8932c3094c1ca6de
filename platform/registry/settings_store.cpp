/*
 * Keeps registry-like keys and values in one text file and a parsed copy of it in memory. Reads
 * take the mutex, reload the copy if the file's stamp has changed and answer from it. Changes go
 * through Modify, which also holds a lock file, edits a copy of the content and saves it only if
 * something changed. Keys are found by their KeyId, while the spelling first used is kept for
 * display. The end of the file chooses the store that the process shares.
 */
#include "platform/registry/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/base/win_types.h"
#include "platform/profile/atomic_file.h"

namespace plat::reg {
namespace {
namespace fs = std::filesystem;

// Empty parts are dropped, so "A\\B\" and "A\B" written with single separators give the same two
// names, and an empty path gives none.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  // Ends because the last part sets `sep` to the size and so `pos` to one past it.
  while (pos <= path.size()) {
    size_t sep = path.find('\\', pos);
    if (sep == std::string_view::npos) sep = path.size();
    if (sep > pos) parts.emplace_back(path.substr(pos, sep - pos));
    pos = sep + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

StoredValue* FindValueIn(StoredKey& key, std::string_view name) {
  std::string id = KeyId(name);
  for (StoredValue& v : key.values) {
    if (KeyId(v.name) == id) return &v;
  }
  return nullptr;
}

bool HasSubKeys(const StoreContent& content, const std::string& id) {
  // The backslash keeps siblings apart: "R\AB" is not below "R\A". In the sorted map the first id
  // not less than the prefix decides, so no scan is needed.
  std::string prefix = id + '\\';
  auto it = content.keys.lower_bound(prefix);
  return it != content.keys.end() && StartsWith(it->first, prefix);
}

// Adds the key and the keys above it (below the root); true when any was new.
bool EnsureKey(StoreContent& content, const std::vector<std::string>& parts) {
  bool added = false;
  // Starts at 2 because the root, the first part, gets no entry. "R\A\B" adds "R\A" and "R\A\B".
  for (size_t n = 2; n <= parts.size(); ++n) {
    std::string path = JoinPath(parts, n);
    StoredKey& key = content.keys[KeyId(path)];
    // operator[] has just made an entry if there was none, and an empty path marks it as new.
    // Existing keys keep their spelling.
    if (key.path.empty()) {
      key.path = path;
      added = true;
    }
  }
  return added;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

SettingsStore::SettingsStore(std::string filePath) : path_(std::move(filePath)) {}

// Identifies the state of the file by place, size and times, so a changed or replaced file is
// noticed without reading it. A file that cannot be examined gives a stamp with `present` unset.
SettingsStore::FileStamp SettingsStore::Stamp() const {
  FileStamp stamp;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return stamp;
  stamp.present = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return stamp;
}

// Needs lock_ held. The stamp is taken before the file is read: a write in between leaves an older
// stamp behind, so the next call reads again. A missing file counts as an empty store; any other
// read error leaves the content as it was.
uint32_t SettingsStore::RefreshLocked() const {
  FileStamp stamp = Stamp();
  if (loaded_ && stamp == stamp_) return kErrorSuccess;
  std::string text;
  uint32_t error = stamp.present ? ReadWholeFile(path_, text) : kErrorFileNotFound;
  if (error != kErrorSuccess && error != kErrorFileNotFound) return error;
  content_ = ParseStoreFile(text);
  stamp_ = stamp;
  loaded_ = true;
  return kErrorSuccess;
}

// Needs lock_ held. Memory follows only after the file was written, so a failed write leaves both
// the old content and its stamp.
uint32_t SettingsStore::SaveLocked(const StoreContent& next) {
  uint32_t error = WriteFileAtomically(path_, FormatStoreFile(next));
  if (error != kErrorSuccess) return error;
  content_ = next;
  stamp_ = Stamp();
  loaded_ = true;
  return kErrorSuccess;
}

// Runs `change` as one read-change-write cycle. `change` gets a copy and reports through `changed`
// whether it needs saving; on an error the copy is dropped. It runs with lock_ held, so it must
// not call the store's public methods, which take the same mutex.
template <typename Change>
uint32_t SettingsStore::Modify(Change change) {
  std::lock_guard<std::mutex> guard(lock_);
  std::error_code ec;
  fs::path parent = fs::path(path_).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) return WinErrorFromErrno(ec.value());
  // The lock file keeps other processes' read-change-write cycles apart from ours.
  std::string lockPath = path_ + ".lock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return WinErrorFromErrno(errno);
  // A signal can interrupt the wait for the lock, so it is tried again.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Done after taking the lock file, so the change builds on what another process has just saved.
  uint32_t error = RefreshLocked();
  if (error == kErrorSuccess) {
    StoreContent next = content_;
    bool changed = false;
    error = change(next, changed);
    if (error == kErrorSuccess && changed) error = SaveLocked(next);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return error;
}

// Needs lock_ held, and the pointer is good only until the content is next reloaded or saved.
const StoredKey* SettingsStore::FindKeyLocked(std::string_view key) const {
  std::vector<std::string> parts = SplitPath(key);
  auto it = content_.keys.find(KeyId(JoinPath(parts, parts.size())));
  return it == content_.keys.end() ? nullptr : &it->second;
}

bool SettingsStore::KeyExists(std::string_view key) const {
  std::vector<std::string> parts = SplitPath(key);
  if (parts.empty()) return false;
  // A root alone always exists, since it has no entry of its own in the file.
  if (parts.size() == 1) return true;
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  std::string id = KeyId(JoinPath(parts, parts.size()));
  // A file may name "R\A\B" without a line for "R\A"; the key in between counts as existing all
  // the same.
  return content_.keys.count(id) != 0 || HasSubKeys(content_, id);
}

uint32_t SettingsStore::CreateKey(std::string_view key, bool* created) {
  if (created) *created = false;
  std::vector<std::string> parts = SplitPath(key);
  if (parts.size() < 2) return parts.empty() ? kErrorInvalidParameter : kErrorSuccess;
  return Modify([&](StoreContent& next, bool& changed) {
    std::string id = KeyId(JoinPath(parts, parts.size()));
    // Must be found out before EnsureKey adds the key. A key known only through its subkeys gets
    // its entry now, so the store changes, but it is not reported as created.
    bool existed = next.keys.count(id) != 0 || HasSubKeys(next, id);
    changed = EnsureKey(next, parts);
    if (created) *created = !existed;
    return static_cast<uint32_t>(kErrorSuccess);
  });
}

std::vector<std::string> SettingsStore::SubKeys(std::string_view key) const {
  std::vector<std::string> names;
  std::vector<std::string> parts = SplitPath(key);
  if (parts.empty()) return names;
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  std::string prefix = KeyId(JoinPath(parts, parts.size())) + '\\';
  std::vector<std::string> ids;
  for (auto it = content_.keys.lower_bound(prefix);
       it != content_.keys.end() && StartsWith(it->first, prefix); ++it) {
    // Cuts the original spelling at the length of the id, which relies on KeyId keeping a path's
    // length. The name then ends at the next backslash.
    std::string_view rest = std::string_view(it->second.path).substr(prefix.size());
    std::string child(rest.substr(0, rest.find('\\')));
    std::string id = KeyId(child);
    // One child can turn up more than once, through its own entry and those below it, and not
    // always side by side.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    ids.push_back(id);
    names.push_back(child);
  }
  // The order of whole ids is not that of the names: a space sorts before the backslash, so "R\A
  // B" comes before "R\A\X", though "A" belongs before "A B".
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return KeyId(a) < KeyId(b); });
  return names;
}

std::vector<std::string> SettingsStore::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  if (const StoredKey* k = FindKeyLocked(key)) {
    for (const StoredValue& v : k->values) names.push_back(v.name);
  }
  return names;
}

bool SettingsStore::QueryValue(std::string_view key, std::string_view name, Value& out) const {
  std::lock_guard<std::mutex> guard(lock_);
  RefreshLocked();
  const StoredKey* k = FindKeyLocked(key);
  if (!k) return false;
  std::string id = KeyId(name);
  for (const StoredValue& v : k->values) {
    if (KeyId(v.name) == id) {
      out = v.value;
      return true;
    }
  }
  return false;
}

// Creates the key and those above it when missing. Writing the same type and bytes again changes
// nothing, so the file is not rewritten.
uint32_t SettingsStore::SetValue(std::string_view key, std::string_view name, const Value& value) {
  std::vector<std::string> parts = SplitPath(key);
  if (parts.size() < 2) return kErrorAccessDenied;  // a root holds no values of its own
  return Modify([&](StoreContent& next, bool& changed) {
    changed = EnsureKey(next, parts);
    StoredKey& k = next.keys[KeyId(JoinPath(parts, parts.size()))];
    if (StoredValue* existing = FindValueIn(k, name)) {
      if (existing->value.type != value.type || existing->value.data != value.data) {
        existing->value = value;
        changed = true;
      }
    } else {
      k.values.push_back({std::string(name), value});
      changed = true;
    }
    return static_cast<uint32_t>(kErrorSuccess);
  });
}

// A missing key and a missing value give the same error, and neither leads to a write.
uint32_t SettingsStore::DeleteValue(std::string_view key, std::string_view name) {
  std::vector<std::string> parts = SplitPath(key);
  return Modify([&](StoreContent& next, bool& changed) {
    auto it = next.keys.find(KeyId(JoinPath(parts, parts.size())));
    if (it == next.keys.end()) return static_cast<uint32_t>(kErrorFileNotFound);
    std::vector<StoredValue>& values = it->second.values;
    std::string id = KeyId(name);
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const StoredValue& v) { return KeyId(v.name) == id; });
    if (found == values.end()) return static_cast<uint32_t>(kErrorFileNotFound);
    values.erase(found);
    changed = true;
    return static_cast<uint32_t>(kErrorSuccess);
  });
}

uint32_t SettingsStore::DeleteKey(std::string_view key) {
  std::vector<std::string> parts = SplitPath(key);
  if (parts.size() < 2) return kErrorAccessDenied;
  return Modify([&](StoreContent& next, bool& changed) {
    std::string id = KeyId(JoinPath(parts, parts.size()));
    // Checked before the erase, because removing only the parent's entry would leave its subkeys
    // in the map.
    if (HasSubKeys(next, id)) return static_cast<uint32_t>(kErrorAccessDenied);
    if (next.keys.erase(id) == 0) return static_cast<uint32_t>(kErrorFileNotFound);
    changed = true;
    return static_cast<uint32_t>(kErrorSuccess);
  });
}

// Returns the default both for a missing value and for one that is no four-byte DWORD; `status`,
// when given, tells the cases apart.
uint32_t SettingsStore::GetDword(std::string_view key, std::string_view name, uint32_t defaultValue,
                                 SettingStatus* status) const {
  Value v;
  SettingStatus s = SettingStatus::kMissing;
  uint32_t result = defaultValue;
  if (QueryValue(key, name, v)) {
    if (v.type == kRegDword && v.data.size() == 4) {
      // The low byte comes first: 96 00 00 00 in hex is 150. The casts come before the shifts
      // because a byte of 0x80 or more shifted by 24 would overflow a signed int.
      result = static_cast<uint32_t>(v.data[0]) | (static_cast<uint32_t>(v.data[1]) << 8) |
               (static_cast<uint32_t>(v.data[2]) << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
      s = SettingStatus::kOk;
    } else {
      s = SettingStatus::kWrongType;
    }
  }
  if (status) *status = s;
  return result;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view name,
                                     std::string_view defaultValue, SettingStatus* status) const {
  Value v;
  SettingStatus s = SettingStatus::kMissing;
  std::string result(defaultValue);
  if (QueryValue(key, name, v)) {
    if (v.type == kRegSz || v.type == kRegExpandSz) {
      result.assign(v.data.begin(), v.data.end());
      // Registry strings may be stored with or without their NUL. The text ends at the first one,
      // or is taken whole if there is none.
      size_t nul = result.find('\0');
      if (nul != std::string::npos) result.resize(nul);
      s = SettingStatus::kOk;
    } else {
      s = SettingStatus::kWrongType;
    }
  }
  if (status) *status = s;
  return result;
}

std::vector<uint8_t> SettingsStore::GetBinary(std::string_view key, std::string_view name,
                                              std::span<const uint8_t> defaultValue,
                                              SettingStatus* status) const {
  Value v;
  SettingStatus s = SettingStatus::kMissing;
  std::vector<uint8_t> result(defaultValue.begin(), defaultValue.end());
  if (QueryValue(key, name, v)) {
    if (v.type == kRegBinary) {
      result = std::move(v.data);
      s = SettingStatus::kOk;
    } else {
      s = SettingStatus::kWrongType;
    }
  }
  if (status) *status = s;
  return result;
}

uint32_t SettingsStore::SetDword(std::string_view key, std::string_view name, uint32_t value) {
  Value v;
  v.type = kRegDword;
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return SetValue(key, name, v);
}

uint32_t SettingsStore::SetString(std::string_view key, std::string_view name,
                                  std::string_view value) {
  Value v;
  v.type = kRegSz;
  v.data.assign(value.begin(), value.end());
  // The terminator is part of the stored data, so "card" takes 5 bytes.
  v.data.push_back(0);
  return SetValue(key, name, v);
}

uint32_t SettingsStore::SetBinary(std::string_view key, std::string_view name,
                                  std::span<const uint8_t> value) {
  Value v;
  v.type = kRegBinary;
  v.data.assign(value.begin(), value.end());
  return SetValue(key, name, v);
}

// The first variable that is set and not empty wins. With none of them the path is relative to the
// working directory: "./.config/flashtools/registry.ini".
std::string DefaultSettingsFile() {
  std::string dir = EnvOrEmpty("FT_CONFIG_DIR");
  if (dir.empty()) dir = EnvOrEmpty("XDG_CONFIG_HOME");
  if (dir.empty()) {
    std::string home = EnvOrEmpty("HOME");
    dir = (home.empty() ? std::string(".") : home) + "/.config";
  }
  return dir + "/flashtools/registry.ini";
}

namespace {

// An installed store takes precedence; `fallback` is made on demand from the default path. `lock`
// guards both pointers, not the stores behind them.
struct StoreSlot {
  std::mutex lock;
  std::shared_ptr<SettingsStore> installed;
  std::shared_ptr<SettingsStore> fallback;
};

StoreSlot& Slot() {
  // Built on first use, so it also works when called while other static objects are still being
  // set up.
  static StoreSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<SettingsStore> GetSettingsStore() {
  StoreSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  if (slot.installed) return slot.installed;
  std::string path = DefaultSettingsFile();
  // The path is worked out on each call without an installed store, so a changed environment leads
  // to a new store. Callers that hold the old one keep it alive through their shared_ptr.
  if (!slot.fallback || slot.fallback->FilePath() != path) {
    slot.fallback = std::make_shared<SettingsStore>(path);
  }
  return slot.fallback;
}

// A null `store` removes the installed one, and GetSettingsStore goes back to the default file.
void SetSettingsStore(std::shared_ptr<SettingsStore> store) {
  StoreSlot& slot = Slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.installed = std::move(store);
}

}  // namespace plat::reg
