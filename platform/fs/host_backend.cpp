/*
 * Carries out the drive calls with POSIX calls on the host's file system. Each operation joins its
 * path parts to the root folder through HostPath, makes the system call and translates errno into
 * an FsError, mostly through FromErrno, which tells a missing name from a missing folder. Open
 * hands back a HostOpenFile that owns the descriptor and works without the backend from then on.
 * The backend keeps no state between calls beyond its construction arguments.
 */
#include "platform/fs/host_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs/fat_backend.h"
#include "platform/fs/file_time.h"
#include "platform/fs/file_types.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

std::u16string HostName(const std::string& bytes) {
  std::u16string name;
  if (Utf8ToUtf16(bytes, name)) return name;
  // Drops whatever the failed conversion may have left before the bytes are widened one by one.
  name.clear();
  for (unsigned char c : bytes) name.push_back(c);  // not UTF-8: read as Latin-1
  return name;
}

// Builds the Windows view of a host entry. Only files get a size from stat; read-only follows the
// owner's write bit alone, so a file with mode 0444 becomes archive plus read-only. The creation
// time is filled from the inode change time, as struct stat has no birth time on Linux.
FileInfo InfoFromStat(const std::u16string& name, const struct stat& st) {
  FileInfo f;
  f.name = name;
  if (S_ISDIR(st.st_mode)) {
    f.attributes = kFileAttributeDirectory;
  } else {
    f.attributes = kFileAttributeArchive;
    f.size = static_cast<uint64_t>(st.st_size);
  }
  if ((st.st_mode & S_IWUSR) == 0) f.attributes |= kFileAttributeReadOnly;
  f.writeTime = UnixToFileTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
  f.accessTime = UnixToFileTime(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec));
  f.creationTime = UnixToFileTime(st.st_ctim.tv_sec, static_cast<uint32_t>(st.st_ctim.tv_nsec));
  return f;
}

FsError ErrnoToFsError(int err) {
  switch (err) {
    case ENOENT:
      return FsError::kNotFound;
    // For most calls this means that a component on the way is a file. rmdir also gives it for the
    // target itself, which is why RemoveDirectory checks the type first.
    case ENOTDIR:
      return FsError::kPathNotFound;
    case EEXIST:
      return FsError::kExists;
    case EACCES:
    case EPERM:
      return FsError::kAccessDenied;
    case EISDIR:
      return FsError::kIsDirectory;
    case ENOTEMPTY:
      return FsError::kNotEmpty;
    // A used-up quota and a file over the size limit are reported like a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FsError::kDiskFull;
    case EROFS:
      return FsError::kWriteProtected;
    case ENAMETOOLONG:
      return FsError::kInvalidName;
    case EINVAL:
      return FsError::kInvalidParameter;
    case ENOMEDIUM:
      return FsError::kNotReady;
    default:
      return FsError::kIoError;
  }
}

// Owns the descriptor and closes it exactly once, hence no copying. Transfers carry their own
// offset, so there is no file position to keep in step between calls.
class HostOpenFile : public OpenFile {
 public:
  explicit HostOpenFile(int fd) : fd_(fd) {}
  ~HostOpenFile() override { ::close(fd_); }
  HostOpenFile(const HostOpenFile&) = delete;
  HostOpenFile& operator=(const HostOpenFile&) = delete;

  FsError Read(uint64_t offset, void* buffer, uint32_t length, uint32_t& done) override {
    return Move(offset, static_cast<char*>(buffer), length, done, false);
  }
  FsError Write(uint64_t offset, const void* buffer, uint32_t length, uint32_t& done) override {
    // The cast only lets reads and writes share Move; with write set, the buffer is handed to
    // pwrite, which does not modify it.
    return Move(offset, const_cast<char*>(static_cast<const char*>(buffer)), length, done, true);
  }
  FsError Size(uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return ErrnoToFsError(errno);
    size = static_cast<uint64_t>(st.st_size);
    return FsError::kOk;
  }
  FsError Resize(uint64_t size) override {
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? FsError::kOk : ErrnoToFsError(errno);
  }
  FsError Flush() override { return ::fsync(fd_) == 0 ? FsError::kOk : ErrnoToFsError(errno); }

 private:
  // Repeats partial transfers until length is reached. On an error, done still holds the bytes
  // moved before it.
  FsError Move(uint64_t offset, char* p, uint32_t length, uint32_t& done, bool write) {
    done = 0;
    bool retried = false;
    while (done < length) {
      off_t at = static_cast<off_t>(offset + done);
      ssize_t n = write ? ::pwrite(fd_, p + done, length - done, at)
                        : ::pread(fd_, p + done, length - done, at);
      // Interrupted by a signal before any byte moved: repeat with the same offset.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EINVAL && !retried) {
        // Direct I/O refused (alignment, or a file system without it):
        // carry on through the page cache.
        int flags = ::fcntl(fd_, F_GETFL);
        // Clearing the flag changes the open file for good, so later transfers are buffered as
        // well. If the flag was not set, EINVAL has another cause and is returned below.
        if (flags >= 0 && (flags & O_DIRECT) != 0 &&
            ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) {
          retried = true;
          continue;
        }
      }
      if (n < 0) return ErrnoToFsError(errno);
      // The result is kOk with done below length, which is how the caller sees the end: reading
      // 100 bytes at offset 80 of a 120-byte file gives 40.
      if (n == 0) break;  // end of file on a read
      done += static_cast<uint32_t>(n);
    }
    return FsError::kOk;
  }

  int fd_;
};

}  // namespace

HostBackend::HostBackend(std::string root, bool driveRoot, std::shared_ptr<SectorDevice> volume)
    : root_(std::move(root)), driveRoot_(driveRoot), volume_(std::move(volume)) {}

// Joins with single slashes: root "/mnt/x" and parts a, b give "/mnt/x/a/b", and a root already
// ending in "/" gets no second one. With an empty root the result is the relative "a/b", or "."
// when there are no parts either.
std::string HostBackend::HostPath(const PathParts& path) const {
  std::string out = root_;
  for (const std::u16string& part : path) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += Utf16ToUtf8(part);
  }
  return out.empty() ? "." : out;
}

// Refines ENOENT, which does not say what is missing. For a\b.txt the parent a is examined: if it
// is absent or no folder the result is kPathNotFound, otherwise kNotFound. A single part has only
// the root above it and is not examined. The error number comes in as an argument, so the stat
// here may overwrite errno.
FsError HostBackend::FromErrno(int err, const PathParts& path) const {
  FsError e = ErrnoToFsError(err);
  if (e == FsError::kNotFound && path.size() > 1) {
    PathParts parent(path.begin(), path.end() - 1);
    struct stat st {};
    if (::stat(HostPath(parent).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return FsError::kPathNotFound;
    }
  }
  return e;
}

FsError HostBackend::List(const PathParts& folder, std::vector<FileInfo>& out) {
  std::string dirPath = HostPath(folder);
  DIR* dir = ::opendir(dirPath.c_str());
  if (dir == nullptr) {
    FsError e = FromErrno(errno, folder);
    // Here the missing name is the folder to be listed, so the caller gets the folder error.
    return e == FsError::kNotFound ? FsError::kPathNotFound : e;
  }
  // Cleared only once the folder is open; a failed call leaves the caller's list as it was.
  out.clear();
  bool dots = !(driveRoot_ && folder.empty());
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    bool isDot = name == "." || name == "..";
    if (isDot && !dots) continue;
    struct stat st {};
    // stat follows links, so a link is listed as its target. An entry that vanished since readdir,
    // or a link without a target, is skipped and does not fail the whole listing.
    if (::stat((dirPath + "/" + name).c_str(), &st) != 0) continue;
    out.push_back(InfoFromStat(HostName(name), st));
  }
  ::closedir(dir);
  return FsError::kOk;
}

FsError HostBackend::Stat(const PathParts& path, FileInfo& out) {
  struct stat st {};
  if (::stat(HostPath(path).c_str(), &st) != 0) return FromErrno(errno, path);
  out = InfoFromStat(path.empty() ? u"" : path.back(), st);
  return FsError::kOk;
}

// Existence is examined first, both to fill existed for the caller and to pick precise errors; the
// flags for open are built afterwards.
FsError HostBackend::Open(const PathParts& path, const OpenOptions& options,
                          std::unique_ptr<OpenFile>& out, bool& existed) {
  std::string p = HostPath(path);
  struct stat st {};
  existed = ::stat(p.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return FsError::kIsDirectory;
  if (existed && options.mode.exclusive) return FsError::kExists;
  // No system call has failed for this case, so ENOENT is passed in to choose between a missing
  // file and a missing folder.
  if (!existed && !options.mode.create) return FromErrno(ENOENT, path);
  int flags = O_CLOEXEC;
  // Truncating needs write access, so it opens for writing even if the mode does not ask for it.
  bool write = options.mode.write || options.mode.truncate;
  flags |= write ? (options.read ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (options.mode.create) flags |= O_CREAT;
  // The check above can be outrun by another process; with O_EXCL the kernel makes the test and
  // the creation one step.
  if (options.mode.exclusive) flags |= O_EXCL;
  if (options.mode.truncate) flags |= O_TRUNC;
  if (options.writeThrough) flags |= O_DSYNC;
  int fd = -1;
  if (options.noBuffering) {
    fd = ::open(p.c_str(), flags | O_DIRECT, 0666);
    // EINVAL is how a file system without direct I/O refuses the flag; only then is the open
    // repeated without it.
    if (fd < 0 && errno != EINVAL) return FromErrno(errno, path);
  }
  if (fd < 0) fd = ::open(p.c_str(), flags, 0666);
  if (fd < 0) return FromErrno(errno, path);
  out = std::make_unique<HostOpenFile>(fd);
  return FsError::kOk;
}

FsError HostBackend::Delete(const PathParts& path) {
  std::string p = HostPath(path);
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder is unlinked while a real folder is
  // refused.
  if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FsError::kAccessDenied;
  return ::unlink(p.c_str()) == 0 ? FsError::kOk : FromErrno(errno, path);
}

FsError HostBackend::MakeDirectory(const PathParts& path) {
  if (path.empty() && driveRoot_) return FsError::kExists;
  return ::mkdir(HostPath(path).c_str(), 0777) == 0 ? FsError::kOk : FromErrno(errno, path);
}

FsError HostBackend::RemoveDirectory(const PathParts& path) {
  if (path.empty() && driveRoot_) return FsError::kAccessDenied;
  std::string p = HostPath(path);
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return FsError::kNotDirectory;
  if (::rmdir(p.c_str()) == 0) return FsError::kOk;
  FsError e = FromErrno(errno, path);
  // A path of one part has no folder on the way that could be missing, so the error is put on the
  // name itself.
  return e == FsError::kPathNotFound && path.size() <= 1 ? FsError::kNotFound : e;
}

// Expresses the host's block counts in 512-byte sectors and clusters. A 4096-byte unit gives 8
// sectors per cluster; a unit below 512 is counted in clusters of one sector. The caller's free
// bytes come from f_bavail, which leaves out blocks reserved for privileged users.
FsError HostBackend::Space(const PathParts& path, SpaceInfo& out) {
  struct statvfs vs {};
  if (::statvfs(HostPath(path).c_str(), &vs) != 0) return ErrnoToFsError(errno);
  uint64_t unit = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
  out.bytesPerSector = 512;
  out.sectorsPerCluster = unit >= 512 ? static_cast<uint32_t>(unit / 512) : 1;
  uint64_t clusterBytes = uint64_t{out.sectorsPerCluster} * 512;
  out.totalBytes = uint64_t{vs.f_blocks} * unit;
  out.totalFreeBytes = uint64_t{vs.f_bfree} * unit;
  out.freeBytesForCaller = uint64_t{vs.f_bavail} * unit;
  // The cluster counts are 32 bits wide and saturate instead of wrapping: 16 TiB in 4096-byte
  // clusters is 4294967296, reported as 4294967295. The byte totals keep 64 bits.
  auto clamp = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
  out.totalClusters = clamp(out.totalBytes / clusterBytes);
  out.freeClusters = clamp(out.freeBytesForCaller / clusterBytes);
  return FsError::kOk;
}

FsError HostBackend::Volume(const PathParts& path, VolumeDetails& out) {
  if (volume_) {
    // The mounted volume's own sectors tell its label, serial and FAT type.
    FatBackend fat(std::make_shared<FatVolume>(volume_));
    // If the sectors cannot be read as FAT, the host's own answer below is used.
    if (fat.Volume(path, out) == FsError::kOk) return FsError::kOk;
  }
  struct statfs fs {};
  if (::statfs(HostPath(path).c_str(), &fs) != 0) return ErrnoToFsError(errno);
  out.label.clear();
  // The parts of f_fsid have no portable names, so its bytes are copied out and the two halves
  // folded into one 32-bit serial.
  int fsid[2];
  static_assert(sizeof(fsid) == sizeof(fs.f_fsid));
  std::memcpy(fsid, &fs.f_fsid, sizeof(fsid));
  out.serial = static_cast<uint32_t>(fsid[0] ^ fsid[1]);
  out.maxComponentLength = static_cast<uint32_t>(fs.f_namelen);
  out.flags = kFileCaseSensitiveSearch | kFileCasePreservedNames | kFileUnicodeOnDisk;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0x4d44:  // vfat: the cluster count tells FAT32 from FAT12/16
      // FAT16 ends at 65524 clusters, so 65525 is the first count named FAT32.
      out.fileSystem = fs.f_blocks >= 65525 ? "FAT32" : "FAT";
      out.flags = kFileCasePreservedNames | kFileUnicodeOnDisk;
      break;
    case 0x2011BAB0:
      out.fileSystem = "exFAT";
      break;
    case 0x5346544e:
    case 0x7366746e:
      out.fileSystem = "NTFS";
      break;
    case 0xEF53:
      out.fileSystem = "ext4";
      break;
    case 0x9123683E:
      out.fileSystem = "btrfs";
      break;
    case 0x58465342:
      out.fileSystem = "xfs";
      break;
    case 0x01021994:
      out.fileSystem = "tmpfs";
      break;
    default:
      out.fileSystem = "UNKNOWN";
      break;
  }
  return FsError::kOk;
}

}  // namespace plat::fs
