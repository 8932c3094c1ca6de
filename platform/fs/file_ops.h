// Windows-shaped calls on single names: attributes, delete, make and remove a
// folder. Paths are drive paths ("X:\a\b") or host paths; UTF-8 or UTF-16.
#pragma once

#include <cstdint>

namespace plat {

// kInvalidFileAttributes on failure.
uint32_t GetFileAttributes(const char* path);
uint32_t GetFileAttributesW(const char16_t* path);
bool DeleteFile(const char* path);
bool DeleteFileW(const char16_t* path);
// kErrorAlreadyExists when the name is taken, kErrorPathNotFound when the
// parent folder is missing.
bool CreateDirectory(const char* path, const void* securityAttributes = nullptr);
bool CreateDirectoryW(const char16_t* path, const void* securityAttributes = nullptr);
// kErrorDirNotEmpty for a folder with entries, kErrorDirectoryName for a file.
bool RemoveDirectory(const char* path);
bool RemoveDirectoryW(const char16_t* path);

}  // namespace plat
