/*
 * Carries out the Windows file calls on a POSIX descriptor. OpenHostFile translates access,
 * disposition and flags for open() and gives the descriptor to a HostFile, which owns it until
 * destruction. Failures of the system calls pass through errnoToWin into the last error. HostPath
 * has to be applied beforehand, since OpenHostFile uses the path as it stands.
 */
#include "platform/device/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace plat {
namespace {

uint32_t errnoToWin(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorFileExists;
    case ENOSPC:
      return kErrorDiskFull;
    case EROFS:
      return kErrorWriteProtect;
    case EBUSY:
      return kErrorSharingViolation;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    // An errno without a case of its own ends up as the general failure.
    default:
      return kErrorGenFailure;
  }
}

class HostFile : public HandleObject {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { ::close(fd_); }

  bool Read(void* buffer, uint32_t length, uint32_t* done) override {
    uint32_t total = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    // One read() may return less than asked, so the loop goes on until the length is met or the
    // file ends.
    while (total < length) {
      ssize_t n = ::read(fd_, p + total, length - total);
      // A signal arrived before any byte moved; the same read is tried again.
      if (n < 0 && errno == EINTR) continue;
      // Bytes read before the error are still reported through `done`.
      if (n < 0) return fail(errno, done, total);
      if (n == 0) break;  // end of file: a short read, as ReadFile reports it
      total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
  }

  bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
    uint32_t total = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (total < length) {
      ssize_t n = ::write(fd_, p + total, length - total);
      if (n < 0 && errno == EINTR) continue;
      // A write that accepts 0 bytes counts as a full disk; retrying it could loop forever.
      if (n <= 0) return fail(n < 0 ? errno : ENOSPC, done, total);
      total += static_cast<uint32_t>(n);
    }
    if (done) *done = total;
    return true;
  }

  bool Seek(int64_t distance, uint32_t method, uint64_t* newPosition) override {
    // An unknown method becomes SEEK_END here, but the next line rejects it before lseek runs.
    int whence = method == kFileBegin ? SEEK_SET : method == kFileCurrent ? SEEK_CUR : SEEK_END;
    if (method > kFileEnd) return fail(EINVAL, nullptr, 0);
    off_t r = ::lseek(fd_, static_cast<off_t>(distance), whence);
    // A target before the start of the file lands here and is reported as an invalid parameter.
    if (r < 0) return fail(EINVAL, nullptr, 0);
    if (newPosition) *newPosition = static_cast<uint64_t>(r);
    return true;
  }

  bool Flush() override { return ::fsync(fd_) == 0 || fail(errno, nullptr, 0); }

  bool Size(uint64_t* size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return fail(errno, nullptr, 0);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

 private:
  static bool fail(int e, uint32_t* done, uint32_t total) {
    if (done) *done = total;
    SetLastError(errnoToWin(e));
    return false;
  }
  int fd_;
};

}  // namespace

std::string HostPath(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return p;
}

std::shared_ptr<HandleObject> OpenHostFile(const OpenRequest& request) {
  int flags = O_CLOEXEC;
  bool rd = request.access & (kGenericRead | kGenericAll);
  bool wr = request.access & (kGenericWrite | kGenericAll);
  // Access without read or write bits, such as 0, opens read-only.
  flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (request.disposition) {
    case kCreateNew:
      // O_EXCL makes open() fail with EEXIST on an existing file, which becomes kErrorFileExists.
      flags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case kTruncateExisting:
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return nullptr;
  }
  // O_DSYNC makes each write() return only once its data has been passed to the storage.
  if (request.flags & kFileFlagWriteThrough) flags |= O_DSYNC;
  int fd = ::open(request.path.c_str(), flags, 0644);
  if (fd < 0) {
    SetLastError(errnoToWin(errno));
    return nullptr;
  }
  struct stat st {};
  // open() accepts a directory for reading, so the check comes afterwards. No HostFile owns the
  // descriptor yet, hence the close by hand.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return nullptr;
  }
  SetLastError(kErrorSuccess);
  return std::make_shared<HostFile>(fd);
}

}  // namespace plat
