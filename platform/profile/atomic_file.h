// Whole-file reads and crash-safe whole-file writes, and the process-wide
// lock that serialises the read-change-write cycles on one file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

// Reads the whole file into `out`. Returns kErrorSuccess, or the Windows error
// number of the failure (kErrorFileNotFound for a missing file).
uint32_t ReadWholeFile(const std::string& path, std::string& out);

// Replaces the file's content so that a crash leaves either the old or the new
// content: the data goes to a temporary file in the same folder, is synced, and
// is renamed over the file; then the folder is synced. An existing file keeps
// its permission bits. Returns kErrorSuccess or a Windows error number.
uint32_t WriteFileAtomically(const std::string& path, std::string_view content);

// The absolute path with symbolic links resolved as far as the path exists,
// so that two names of one file share a lock and a write replaces the file
// a link points to instead of the link.
std::string CanonicalPath(const std::string& path);

// The lock of one canonical path, shared by every thread of the process.
std::mutex& PathLock(const std::string& canonicalPath);

// Windows error number for a C library errno value.
uint32_t WinErrorFromErrno(int error);

}  // namespace plat
