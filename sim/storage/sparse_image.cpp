/*
 * Backs a fixed-size byte range with a file whose unwritten parts read as zeros. Open opens or
 * creates the file, grows it if needed and hands the descriptor to the new object, whose
 * destructor closes it. Read and Write check the range against the size taken at open, then loop
 * until the whole length has moved. Open does not create the folders above its path; MakeFolders
 * does that.
 */
#include "sim/storage/sparse_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// Reads errno, so it must run before ::close or another call that may overwrite it.
std::string describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<SparseImage> SparseImage::Open(const std::string& path, uint64_t sizeBytes,
                                               std::string* error) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = describe("cannot open", path);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (error) *error = describe("cannot examine", path);
    ::close(fd);
    return nullptr;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size < sizeBytes) {
    if (::ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
      if (error) *error = describe("cannot size", path);
      ::close(fd);
      return nullptr;
    }
    size = sizeBytes;
  }
  return std::unique_ptr<SparseImage>(new SparseImage(fd, path, size));
}

SparseImage::SparseImage(int fd, std::string path, uint64_t size)
    : fd_(fd), path_(std::move(path)), size_(size) {}

SparseImage::~SparseImage() {
  ::close(fd_);
}

bool SparseImage::Read(uint64_t offset, void* buffer, size_t length) const {
  // Subtracting avoids a wrap in offset + length: with size_ 8192, offset 8000 and length 512, 512
  // > 192 refuses the transfer before any byte moves.
  if (offset > size_ || length > size_ - offset) return false;
  auto* p = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool SparseImage::Write(uint64_t offset, const void* buffer, size_t length) {
  if (offset > size_ || length > size_ - offset) return false;
  const auto* p = static_cast<const char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool SparseImage::Sync() {
  return ::fdatasync(fd_) == 0;
}

bool MakeFolders(const std::string& path, std::string* error) {
  if (path.empty()) return true;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash: "/a/b" creates "/a", then "/a/b" on the last
    // pass, where find returns npos.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    // EEXIST also covers a plain file of that name, so the stat after the loop decides whether the
    // path is a folder.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = describe("cannot create folder", partial);
      return false;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "not a folder: " + path;
    return false;
  }
  return true;
}

}  // namespace sim
