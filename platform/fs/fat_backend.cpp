/*
 * Adapts a FAT volume to the backend interface that the Windows-shaped file calls use. Calls are
 * passed on to one shared FatVolume, and its error codes come back unchanged. What is added here
 * is translation: directory entries become Windows-style records, and cluster counts become byte
 * totals. Opening a file yields an object that holds the volume and a file reference, so later
 * reads and writes go straight to the volume and not through the backend.
 */
#include "platform/fs/fat_backend.h"

#include "platform/fs/file_time.h"
#include "platform/fs/file_types.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

// Keeps no file position: each read or write brings its own offset, and the volume does the work
// through the stored reference.
class FatOpenFile : public OpenFile {
 public:
  FatOpenFile(std::shared_ptr<FatVolume> volume, FatFileRef ref)
      : volume_(std::move(volume)), ref_(std::move(ref)) {}
  FsError Read(uint64_t offset, void* buffer, uint32_t length, uint32_t& done) override {
    return volume_->Read(ref_, offset, buffer, length, done);
  }
  FsError Write(uint64_t offset, const void* buffer, uint32_t length, uint32_t& done) override {
    return volume_->Write(ref_, offset, buffer, length, done);
  }
  FsError Size(uint64_t& size) override { return volume_->Size(ref_, size); }
  FsError Resize(uint64_t size) override { return volume_->Resize(ref_, size); }
  // Every write is on the device when it returns.
  FsError Flush() override { return FsError::kOk; }

 private:
  // Shared ownership keeps the volume alive while a file is open, even after the FatBackend that
  // opened it is gone.
  std::shared_ptr<FatVolume> volume_;
  FatFileRef ref_;
};

}  // namespace

FatBackend::FatBackend(std::shared_ptr<FatVolume> volume) : volume_(std::move(volume)) {}

FileInfo FatBackend::ToFileInfo(const DirEntryInfo& e) {
  FileInfo f;
  f.name = e.name;
  // As Windows does, a name that already is its short name has no alternate.
  if (!EqualNoCase(e.name, e.shortText)) f.shortName = e.shortText;
  // Just the bits that Windows shares with FAT pass through; others, such as the volume label bit,
  // are masked out.
  f.attributes =
      e.attributes & (kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem |
                      kFileAttributeDirectory | kFileAttributeArchive);
  // Windows has a value of its own for "no attributes", so a plain file never reports 0.
  if (f.attributes == 0) f.attributes = kFileAttributeNormal;
  f.size = e.IsDirectory() ? 0 : e.size;
  f.creationTime = FatStampToFileTime(e.created.date, e.created.time, e.created.tenths);
  // FAT stores a date but no time for the last access, so the time is passed as 0. Only the
  // creation stamp has a finer part below its two-second steps.
  f.accessTime = FatStampToFileTime(e.accessDate, 0, 0);
  f.writeTime = FatStampToFileTime(e.written.date, e.written.time, 0);
  return f;
}

FsError FatBackend::List(const PathParts& folder, std::vector<FileInfo>& out) {
  std::vector<DirEntryInfo> entries;
  if (FsError e = volume_->List(folder, entries); e != FsError::kOk) return e;
  // Cleared after the volume has answered, so a failed listing leaves the caller's vector as it
  // was.
  out.clear();
  for (const DirEntryInfo& e : entries) out.push_back(ToFileInfo(e));
  return FsError::kOk;
}

FsError FatBackend::Stat(const PathParts& path, FileInfo& out) {
  DirEntryInfo e;
  if (FsError r = volume_->Stat(path, e); r != FsError::kOk) return r;
  out = ToFileInfo(e);
  return FsError::kOk;
}

FsError FatBackend::Open(const PathParts& path, const OpenOptions& options,
                         std::unique_ptr<OpenFile>& out, bool& existed) {
  FatFileRef ref;
  // Of the options, just the mode reaches the volume. `out` is set on success alone.
  if (FsError e = volume_->OpenFile(path, options.mode, ref, existed); e != FsError::kOk) return e;
  out = std::make_unique<FatOpenFile>(volume_, std::move(ref));
  return FsError::kOk;
}

FsError FatBackend::Delete(const PathParts& path) {
  return volume_->DeleteFile(path);
}
FsError FatBackend::MakeDirectory(const PathParts& path) {
  return volume_->CreateDirectory(path);
}
FsError FatBackend::RemoveDirectory(const PathParts& path) {
  return volume_->RemoveDirectory(path);
}

FsError FatBackend::Space(const PathParts&, SpaceInfo& out) {
  FatVolumeInfo info;
  if (FsError e = volume_->GetInfo(info); e != FsError::kOk) return e;
  out.bytesPerSector = info.bytesPerSector;
  out.sectorsPerCluster = info.sectorsPerCluster;
  out.freeClusters = info.freeClusters;
  out.totalClusters = info.totalClusters;
  // Widened before multiplying, since byte totals can pass 32 bits: 32768-byte clusters reach 2^32
  // at 131072 clusters.
  uint64_t cb = uint64_t{info.bytesPerSector} * info.sectorsPerCluster;
  out.totalBytes = cb * info.totalClusters;
  out.totalFreeBytes = out.freeBytesForCaller = cb * info.freeClusters;
  return FsError::kOk;
}

FsError FatBackend::Volume(const PathParts&, VolumeDetails& out) {
  FatVolumeInfo info;
  if (FsError e = volume_->GetInfo(info); e != FsError::kOk) return e;
  out.label = info.label;
  // A volume without a serial number reports 0.
  out.serial = info.hasSerial ? info.serial : 0;
  out.maxComponentLength = 255;
  out.flags = kFileCasePreservedNames | kFileUnicodeOnDisk;
  out.fileSystem = FileSystemName(info.type);
  return FsError::kOk;
}

}  // namespace plat::fs
