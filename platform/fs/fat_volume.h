// A FAT12/16/32 volume over a drive's sectors: folders, files and the
// volume's label, serial and space. Every call is one operation under the
// volume's lock; FAT sectors are cached only while the device's change counter
// stands still, and every change is on the device when the call returns (all
// FAT copies, FSInfo, then the folder entry).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fs/fat_directory.h"
#include "platform/fs/fat_geometry.h"
#include "platform/fs/fat_table.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/sector_device.h"

namespace plat::fs {

// A path inside the volume: its folder names and the final name, without the
// drive. Empty is the root folder.
using FatPath = std::vector<std::u16string>;

struct FatVolumeInfo {
  FatType type = FatType::kFat12;
  std::u16string label;  // root-folder label entry, else the boot sector's; blanks trimmed
  bool hasSerial = false;
  uint32_t serial = 0;
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t totalClusters = 0;
  uint32_t freeClusters = 0;
};

// An open file: found again by its folder slot, or by its path after the
// volume was mounted anew.
struct FatFileRef {
  FatPath path;
  uint32_t dirCluster = 0;
  uint32_t slot = 0;
  ShortName shortName{};
  uint64_t generation = 0;
};

// How OpenFile treats an existing or missing file.
struct FatOpenMode {
  bool create = false;     // make it when missing
  bool exclusive = false;  // fail with kExists when present
  bool truncate = false;   // cut an existing file to 0 bytes
  bool write = false;      // the caller will write (read-only files refuse)
};

class FatVolume {
 public:
  explicit FatVolume(std::shared_ptr<SectorDevice> device);

  const std::shared_ptr<SectorDevice>& Device() const { return device_; }

  // Mounts (again) when needed; kOk when the device holds a FAT volume.
  FsError Check();
  FsError GetInfo(FatVolumeInfo& out);

  // Entries of a folder; "." and ".." as stored, label entries left out.
  FsError List(const FatPath& folder, std::vector<DirEntryInfo>& out);
  // The entry at `path`; the root folder gives a folder entry without a name.
  FsError Stat(const FatPath& path, DirEntryInfo& out);

  FsError OpenFile(const FatPath& path, const FatOpenMode& mode, FatFileRef& ref, bool& existed);
  FsError Read(FatFileRef& ref, uint64_t offset, void* buffer, uint32_t length, uint32_t& done);
  // Writes at `offset`, zero-filling any gap after the current end.
  FsError Write(FatFileRef& ref, uint64_t offset, const void* buffer, uint32_t length,
                uint32_t& done);
  FsError Size(FatFileRef& ref, uint64_t& size);
  FsError Resize(FatFileRef& ref, uint64_t size);

  FsError DeleteFile(const FatPath& path);
  FsError CreateDirectory(const FatPath& path);
  FsError RemoveDirectory(const FatPath& path);

 private:
  FsError Prepare();
  FsError Finish(FsError result, FatDirectory* dir);
  uint32_t RootCluster() const { return g_.type == FatType::kFat32 ? g_.rootCluster : 0; }
  // The folder cluster of `folder` (every component a folder).
  FsError WalkFolder(const FatPath& folder, size_t depth, uint32_t& cluster);
  // Loads the parent of `path` into `dir`.
  FsError LoadParent(const FatPath& path, FatDirectory& dir);
  FsError Resolve(FatFileRef& ref, FatDirectory& dir, DirEntryInfo& entry);
  // Resolve for calls that change nothing, through the caches below.
  FsError ResolveForReading(FatFileRef& ref, DirEntryInfo& entry);
  // Parsed folders and cluster chains, kept while the volume stays mounted
  // and nothing is written through it, so a walk over many files reads and
  // parses each folder once.
  FsError CachedDirectory(uint32_t cluster, const FatDirectory*& out);
  FsError CachedChain(uint32_t first, const std::vector<uint32_t>*& out);
  void DropCaches();
  class ChangeScope;
  FsError Transfer(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* data,
                   uint32_t length, bool write);
  FsError ZeroFill(const std::vector<uint32_t>& chain, uint64_t from, uint64_t to);
  FsError SetLength(std::vector<uint32_t>& chain, DirEntryInfo& entry, uint64_t size);
  FsError WriteFsInfo();

  std::shared_ptr<SectorDevice> device_;
  std::mutex mutex_;
  bool mounted_ = false;
  uint64_t counter_ = 0;
  uint64_t generation_ = 0;
  FatGeometry g_;
  std::unique_ptr<FatTable> fat_;
  std::unordered_map<uint32_t, std::unique_ptr<FatDirectory>> dirCache_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> chainCache_;
  size_t chainCacheClusters_ = 0;
};

}  // namespace plat::fs
