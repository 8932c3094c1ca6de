// What the drive-root calls need from the file system behind a path: our FAT
// over a drive's sectors, or the host's file system under a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/fat_volume.h"
#include "platform/fs/fs_error.h"

namespace plat::fs {

using PathParts = std::vector<std::u16string>;

struct FileInfo {
  std::u16string name;
  std::u16string shortName;  // empty when the name is its own short name
  uint32_t attributes = 0;   // Windows attribute bits
  uint64_t size = 0;
  uint64_t creationTime = 0;  // FILETIME values
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
};

struct SpaceInfo {
  uint32_t sectorsPerCluster = 0;
  uint32_t bytesPerSector = 0;
  uint32_t freeClusters = 0;
  uint32_t totalClusters = 0;
  uint64_t freeBytesForCaller = 0;
  uint64_t totalBytes = 0;
  uint64_t totalFreeBytes = 0;
};

struct VolumeDetails {
  std::u16string label;
  uint32_t serial = 0;
  uint32_t maxComponentLength = 255;
  uint32_t flags = 0;
  std::string fileSystem;  // "FAT", "FAT32", ...
};

class OpenFile {
 public:
  virtual ~OpenFile() = default;
  virtual FsError Read(uint64_t offset, void* buffer, uint32_t length, uint32_t& done) = 0;
  virtual FsError Write(uint64_t offset, const void* buffer, uint32_t length, uint32_t& done) = 0;
  virtual FsError Size(uint64_t& size) = 0;
  virtual FsError Resize(uint64_t size) = 0;
  virtual FsError Flush() = 0;
};

struct OpenOptions {
  FatOpenMode mode;
  bool read = false;
  bool writeThrough = false;
  bool noBuffering = false;
};

class DriveBackend {
 public:
  virtual ~DriveBackend() = default;
  // A folder's entries; "." and ".." where the file system has them.
  virtual FsError List(const PathParts& folder, std::vector<FileInfo>& out) = 0;
  virtual FsError Stat(const PathParts& path, FileInfo& out) = 0;
  virtual FsError Open(const PathParts& path, const OpenOptions& options,
                       std::unique_ptr<OpenFile>& out, bool& existed) = 0;
  virtual FsError Delete(const PathParts& path) = 0;
  virtual FsError MakeDirectory(const PathParts& path) = 0;
  virtual FsError RemoveDirectory(const PathParts& path) = 0;
  // Space and volume of the file system that holds `path`.
  virtual FsError Space(const PathParts& path, SpaceInfo& out) = 0;
  virtual FsError Volume(const PathParts& path, VolumeDetails& out) = 0;
};

}  // namespace plat::fs
