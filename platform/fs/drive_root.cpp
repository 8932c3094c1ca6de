#include "platform/fs/drive_root.h"

#include <map>
#include <mutex>

#include "platform/fs/fat_backend.h"
#include "platform/fs/host_backend.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

std::mutex& ResolverMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<DriveRootResolver>& Resolver() {
  static std::shared_ptr<DriveRootResolver> r;
  return r;
}

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Windows drops trailing dots and blanks from a name.
std::u16string TrimName(const std::u16string& s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == u'.' || s[end - 1] == u' ')) --end;
  return s.substr(0, end);
}

}  // namespace

void SetDriveRootResolver(std::shared_ptr<DriveRootResolver> resolver) {
  std::lock_guard<std::mutex> lock(ResolverMutex());
  Resolver() = std::move(resolver);
}

std::shared_ptr<DriveRootResolver> GetDriveRootResolver() {
  std::lock_guard<std::mutex> lock(ResolverMutex());
  return Resolver();
}

std::shared_ptr<FatVolume> VolumeForDevice(const std::shared_ptr<SectorDevice>& device) {
  // A volume lives as long as the backend keeps its device, so that its
  // mounted state and caches serve call after call; once only the volume
  // still holds the device (the drive went), it is let go.
  static std::mutex m;
  static std::map<const SectorDevice*, std::shared_ptr<FatVolume>> volumes;
  std::lock_guard<std::mutex> lock(m);
  for (auto it = volumes.begin(); it != volumes.end();) {
    it = it->second->Device().use_count() <= 1 ? volumes.erase(it) : std::next(it);
  }
  auto it = volumes.find(device.get());
  if (it != volumes.end()) return it->second;
  auto v = std::make_shared<FatVolume>(device);
  volumes[device.get()] = v;
  return v;
}

FsError ResolvePath(const std::u16string& path, ResolvedPath& out) {
  out = ResolvedPath();
  bool drive = path.size() >= 2 && path[1] == u':' &&
               ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  size_t pos = drive ? 2 : 0;
  std::string hostRoot;
  if (!drive && !path.empty() && IsSeparator(path[0])) hostRoot = "/";

  // Split into names; on a drive "." and ".." are folded in and may not climb
  // above the root.
  PathParts parts;
  while (pos <= path.size()) {
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::u16string name = path.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || name == u".") continue;
    if (name == u".." && drive) {
      if (parts.empty()) return FsError::kPathNotFound;
      parts.pop_back();
      continue;
    }
    if (drive && name != u"..") {
      name = TrimName(name);
      if (name.empty()) return FsError::kInvalidName;
    }
    parts.push_back(std::move(name));
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].find_first_of(u"*?\"<>|:") != std::u16string::npos) return FsError::kInvalidName;
  }

  if (!drive) {
    out.backend = std::make_shared<HostBackend>(hostRoot, false);
    out.parts = std::move(parts);
    return FsError::kOk;
  }
  std::shared_ptr<DriveRootResolver> resolver = GetDriveRootResolver();
  DriveRoot root;
  char letter = static_cast<char>(UpperCase(path[0]));
  if (!resolver || !resolver->Resolve(letter, root)) return FsError::kPathNotFound;
  if (!root.mountPath.empty()) {
    out.backend = std::make_shared<HostBackend>(root.mountPath, true, root.volume);
  } else if (root.volume) {
    out.backend = std::make_shared<FatBackend>(VolumeForDevice(root.volume));
  } else {
    return FsError::kNotReady;
  }
  out.parts = std::move(parts);
  out.onDrive = true;
  return FsError::kOk;
}

}  // namespace plat::fs
