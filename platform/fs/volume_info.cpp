/*
 * Answers disk-space and volume queries for a path. Each call resolves the path to a backend and
 * the parts below it, asks that backend for one filled structure, and copies out the fields the
 * caller gave pointers for. Failures of the path or the backend are translated to a Windows error
 * code, stored as the last error, and reported as false.
 */
#include "platform/fs/volume_info.h"

#include <cstring>
#include <string>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/unicode_text.h"

namespace plat {

namespace {

// Sets the last error itself on failure, so callers just return false.
bool Resolve(const char* path, fs::ResolvedPath& out) {
  std::u16string p;
  // A null path stands for the current directory and skips the conversion below.
  if (path == nullptr) p = u".";
  if (path != nullptr && !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return false;
  }
  fs::FsError e = fs::ResolvePath(p, out);
  if (e != fs::FsError::kOk) {
    SetLastError(fs::ToWinError(e));
    return false;
  }
  return true;
}

bool Fail(fs::FsError e) {
  SetLastError(fs::ToWinError(e));
  return false;
}

bool CopyOut(const std::string& text, char* buffer, uint32_t size) {
  // A null buffer means the caller does not want this text, which counts as success whatever the
  // size.
  if (buffer == nullptr) return true;
  // The terminating zero needs room too: an 11-byte label takes a size of 12. A text that does not
  // fit leaves the buffer untouched rather than cut short.
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool GetDiskFreeSpace(const char* rootPath, uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                      uint32_t* numberOfFreeClusters, uint32_t* totalNumberOfClusters) {
  fs::ResolvedPath r;
  if (!Resolve(rootPath, r)) return false;
  fs::SpaceInfo s;
  // The caller's variables are written only after this succeeds, so a failed call leaves them
  // unchanged.
  if (fs::FsError e = r.backend->Space(r.parts, s); e != fs::FsError::kOk) return Fail(e);
  if (sectorsPerCluster) *sectorsPerCluster = s.sectorsPerCluster;
  if (bytesPerSector) *bytesPerSector = s.bytesPerSector;
  if (numberOfFreeClusters) *numberOfFreeClusters = s.freeClusters;
  if (totalNumberOfClusters) *totalNumberOfClusters = s.totalClusters;
  return true;
}

bool GetDiskFreeSpaceEx(const char* directoryName, uint64_t* freeBytesAvailableToCaller,
                        uint64_t* totalNumberOfBytes, uint64_t* totalNumberOfFreeBytes) {
  fs::ResolvedPath r;
  if (!Resolve(directoryName, r)) return false;
  fs::SpaceInfo s;
  if (fs::FsError e = r.backend->Space(r.parts, s); e != fs::FsError::kOk) return Fail(e);
  // Free space for the caller and free space in total are separate backend fields and may differ.
  if (freeBytesAvailableToCaller) *freeBytesAvailableToCaller = s.freeBytesForCaller;
  if (totalNumberOfBytes) *totalNumberOfBytes = s.totalBytes;
  if (totalNumberOfFreeBytes) *totalNumberOfFreeBytes = s.totalFreeBytes;
  return true;
}

bool GetVolumeInformation(const char* rootPath, char* volumeNameBuffer, uint32_t volumeNameSize,
                          uint32_t* volumeSerialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemNameBuffer,
                          uint32_t fileSystemNameSize) {
  fs::ResolvedPath r;
  if (!Resolve(rootPath, r)) return false;
  fs::VolumeDetails v;
  if (fs::FsError e = r.backend->Volume(r.parts, v); e != fs::FsError::kOk) return Fail(e);
  // The label is converted first, so its size is checked in UTF-8 bytes. It is also copied first:
  // when only the file-system name does not fit, the label buffer is already filled, while the
  // numbers below are not.
  if (!CopyOut(fs::Utf16ToUtf8(v.label), volumeNameBuffer, volumeNameSize) ||
      !CopyOut(v.fileSystem, fileSystemNameBuffer, fileSystemNameSize)) {
    SetLastError(kErrorBadLength);
    return false;
  }
  if (volumeSerialNumber) *volumeSerialNumber = v.serial;
  if (maximumComponentLength) *maximumComponentLength = v.maxComponentLength;
  if (fileSystemFlags) *fileSystemFlags = v.flags;
  return true;
}

}  // namespace plat
