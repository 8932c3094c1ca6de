/*
 * Queries, deletes and creates single names by resolving a path to a backend and its parts, then
 * making one backend call. The UTF-8 functions convert and pass on to their UTF-16 twins, which do
 * the work. Resolve and Report turn an FsError into a false result plus a Windows last error.
 */
#include "platform/fs/file_ops.h"

#include <string>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/file_types.h"
#include "platform/fs/unicode_text.h"

namespace plat {

namespace {

// `out` may be used only after a true result; on false the last error is already set.
bool Resolve(const char16_t* path, fs::ResolvedPath& out) {
  if (path == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  fs::FsError e = fs::ResolvePath(path, out);
  if (e != fs::FsError::kOk) {
    SetLastError(fs::ToWinError(e));
    return false;
  }
  return true;
}

// Leaves the last error untouched on success.
bool Report(fs::FsError e) {
  if (e == fs::FsError::kOk) return true;
  SetLastError(fs::ToWinError(e));
  return false;
}

}  // namespace

uint32_t GetFileAttributesW(const char16_t* path) {
  fs::ResolvedPath r;
  if (!Resolve(path, r)) return kInvalidFileAttributes;
  fs::FileInfo info;
  if (!Report(r.backend->Stat(r.parts, info))) return kInvalidFileAttributes;
  return info.attributes;
}

bool DeleteFileW(const char16_t* path) {
  fs::ResolvedPath r;
  if (!Resolve(path, r)) return false;
  // An empty part list is the root itself, which is refused before the backend is asked.
  if (r.parts.empty()) return Report(fs::FsError::kAccessDenied);
  return Report(r.backend->Delete(r.parts));
}

bool CreateDirectoryW(const char16_t* path, const void*) {
  fs::ResolvedPath r;
  if (!Resolve(path, r)) return false;
  fs::FsError e = r.backend->MakeDirectory(r.parts);
  // Set directly instead of through ToWinError, so a taken name gives this exact code.
  if (e == fs::FsError::kExists) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  // The new folder is not expected to exist, so "not found" here can only concern its parent.
  if (e == fs::FsError::kNotFound) e = fs::FsError::kPathNotFound;
  return Report(e);
}

bool RemoveDirectoryW(const char16_t* path) {
  fs::ResolvedPath r;
  if (!Resolve(path, r)) return false;
  return Report(r.backend->RemoveDirectory(r.parts));
}

uint32_t GetFileAttributes(const char* path) {
  std::u16string p;
  // A null path gives kErrorInvalidName here, while the UTF-16 version answers
  // kErrorInvalidParameter.
  if (path == nullptr || !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return kInvalidFileAttributes;
  }
  return GetFileAttributesW(p.c_str());
}

bool DeleteFile(const char* path) {
  std::u16string p;
  if (path == nullptr || !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  return DeleteFileW(p.c_str());
}

bool CreateDirectory(const char* path, const void* securityAttributes) {
  std::u16string p;
  if (path == nullptr || !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  return CreateDirectoryW(p.c_str(), securityAttributes);
}

bool RemoveDirectory(const char* path) {
  std::u16string p;
  if (path == nullptr || !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  return RemoveDirectoryW(p.c_str());
}

}  // namespace plat
