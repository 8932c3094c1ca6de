// The drive-root calls over the host's file system: a drive whose volume is
// mounted at a folder, or a plain host path.
#pragma once

#include <memory>
#include <string>

#include "platform/fs/drive_backend.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

class HostBackend : public DriveBackend {
 public:
  // `root` is the mount folder ("" for paths relative to the current folder);
  // `driveRoot` leaves "." and ".." out of the root's listing, as a drive's root
  // has none. `volume`, when given, supplies the label and file-system name.
  HostBackend(std::string root, bool driveRoot, std::shared_ptr<SectorDevice> volume = nullptr);

  FsError List(const PathParts& folder, std::vector<FileInfo>& out) override;
  FsError Stat(const PathParts& path, FileInfo& out) override;
  FsError Open(const PathParts& path, const OpenOptions& options, std::unique_ptr<OpenFile>& out,
               bool& existed) override;
  FsError Delete(const PathParts& path) override;
  FsError MakeDirectory(const PathParts& path) override;
  FsError RemoveDirectory(const PathParts& path) override;
  FsError Space(const PathParts& path, SpaceInfo& out) override;
  FsError Volume(const PathParts& path, VolumeDetails& out) override;

  std::string HostPath(const PathParts& path) const;

 private:
  FsError FromErrno(int err, const PathParts& path) const;

  std::string root_;
  bool driveRoot_;
  std::shared_ptr<SectorDevice> volume_;
};

}  // namespace plat::fs
