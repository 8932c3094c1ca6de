// The drive-root calls over our FAT volume.
#pragma once

#include <memory>

#include "platform/fs/drive_backend.h"
#include "platform/fs/fat_volume.h"

namespace plat::fs {

// Holds no state besides the volume pointer, so ResolvePath can make a new one for each call while
// mounts and caches live on in the volume.
class FatBackend : public DriveBackend {
 public:
  explicit FatBackend(std::shared_ptr<FatVolume> volume);

  FsError List(const PathParts& folder, std::vector<FileInfo>& out) override;
  FsError Stat(const PathParts& path, FileInfo& out) override;
  FsError Open(const PathParts& path, const OpenOptions& options, std::unique_ptr<OpenFile>& out,
               bool& existed) override;
  FsError Delete(const PathParts& path) override;
  FsError MakeDirectory(const PathParts& path) override;
  FsError RemoveDirectory(const PathParts& path) override;
  FsError Space(const PathParts& path, SpaceInfo& out) override;
  FsError Volume(const PathParts& path, VolumeDetails& out) override;

  // The Windows view of a FAT entry.
  static FileInfo ToFileInfo(const DirEntryInfo& e);
  // FAT12 and FAT16 share the name "FAT", as on Windows.
  static const char* FileSystemName(FatType type) {
    return type == FatType::kFat32 ? "FAT32" : "FAT";
  }

 private:
  // Shared with open files and with other backends on the same device, so they see each other's
  // changes.
  std::shared_ptr<FatVolume> volume_;
};

}  // namespace plat::fs
