/*
 * Reads and replaces whole files through POSIX calls and reports failures as Windows error
 * numbers. A replacement is written beside the target and renamed over it. Neither function takes
 * a lock: a caller that reads, changes and writes back has to hold PathLock for the file's
 * CanonicalPath over the whole cycle.
 */
#include "platform/profile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/base/format.h"
#include "platform/base/win_types.h"

namespace plat {
namespace fs = std::filesystem;

uint32_t WinErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ENAMETOOLONG:
      return kErrorInvalidName;
    default:
      return kErrorGenFailure;
  }
}

uint32_t ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return WinErrorFromErrno(errno);
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the read's error is saved first.
      int error = errno;
      ::close(fd);
      out.clear();
      return WinErrorFromErrno(error);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return kErrorSuccess;
}

namespace {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than it was given; the next round sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TemporaryName(const fs::path& target) {
  // The process id keeps processes apart and the counter the calls within one: "/etc/a.ini" may
  // give "/etc/.a.ini.1234.0.tmp". The folder is the target's own because rename cannot cross file
  // systems.
  static std::atomic<uint32_t> counter{0};
  fs::path dir = target.parent_path();
  std::string name = Format(".%s.%d.%u.tmp", target.filename().c_str(),
                            static_cast<int>(::getpid()), counter.fetch_add(1));
  return (dir / name).string();
}

}  // namespace

uint32_t WriteFileAtomically(const std::string& path, std::string_view content) {
  fs::path target(path);
  struct stat old {};
  bool existed = ::stat(path.c_str(), &old) == 0;

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A name already taken is worth another try with the next number. ENOENT means that the folder
    // is missing, since O_CREAT would have made the file, so it is reported as a path not found.
    if (fd < 0 && errno != EEXIST) return WinErrorFromErrno(errno == ENOENT ? ENOTDIR : errno);
  }
  if (fd < 0) return kErrorFileExists;

  int error = 0;
  // The umask cuts the mode given to open, so the old file's bits are set explicitly.
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (error == 0 && !WriteAll(fd, content)) error = errno;
  // The data must be on disk before the rename, or a crash could leave the new name with
  // incomplete content.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return WinErrorFromErrno(error);
  }
  const std::filesystem::path parent = target.parent_path();
  const std::string dir = parent.empty() ? std::string(".") : parent.string();
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return kErrorSuccess;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal().string();
  // A path that does not exist may stay relative here, hence the absolute path as input.
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) return absolute.lexically_normal().string();
  return canonical.string();
}

std::mutex& PathLock(const std::string& canonicalPath) {
  static std::mutex tableLock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> guard(tableLock);
  // Entries stay for the life of the process, because callers keep references to the mutexes.
  std::unique_ptr<std::mutex>& slot = locks[canonicalPath];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace plat
