// What stands behind a drive letter for the file calls, and the resolver that
// the device backends install to answer it.
#pragma once

#include <memory>
#include <string>

#include "platform/fs/drive_backend.h"
#include "platform/fs/fat_volume.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

struct DriveRoot {
  std::string mountPath;  // non-empty: the volume is mounted here; use the host file system
  std::shared_ptr<SectorDevice> volume;  // else: our FAT over these sectors
};

class DriveRootResolver {
 public:
  virtual ~DriveRootResolver() = default;
  virtual bool Resolve(char letter, DriveRoot& out) = 0;
};

// Installs the process's resolver; null removes it (no drive letters then).
void SetDriveRootResolver(std::shared_ptr<DriveRootResolver> resolver);
std::shared_ptr<DriveRootResolver> GetDriveRootResolver();

// The one FatVolume of a device, shared by every caller while the backend
// keeps the device, so that open files and listings see each other's changes
// and its caches last from one call to the next.
std::shared_ptr<FatVolume> VolumeForDevice(const std::shared_ptr<SectorDevice>& device);

// A path resolved to the file system behind it.
struct ResolvedPath {
  std::shared_ptr<DriveBackend> backend;
  PathParts parts;  // below the drive's root or the host root
  bool onDrive = false;
};

// Resolves "X:\a\b" (also with '/') through the resolver; any other path is a
// host path. Errors: kPathNotFound for a letter no one knows or a ".." above
// a drive's root, kNotReady for a letter without a medium, kInvalidName for
// wildcards or bad characters in a folder name.
FsError ResolvePath(const std::u16string& path, ResolvedPath& out);

}  // namespace plat::fs
