/*
 * Puts a file of the file layer behind the HandleObject interface, so files on a drive root answer
 * the same calls as volumes and host files. OpenDriveFile creates the FileHandle and wraps it;
 * DriveFile then owns it, forwards to it and closes it when the last reference goes.
 */
#include "platform/device/drive_file.h"

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/file_handle.h"

namespace plat {
namespace {

class DriveFile : public HandleObject {
 public:
  explicit DriveFile(std::unique_ptr<FileHandle> file) : file_(std::move(file)) {}
  ~DriveFile() override { file_->CloseHandle(); }

  bool Read(void* buffer, uint32_t length, uint32_t* done) override {
    return file_->ReadFile(buffer, length, done);
  }
  bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
    return file_->WriteFile(buffer, length, done);
  }
  bool Seek(int64_t distance, uint32_t method, uint64_t* newPosition) override {
    int64_t position = 0;
    if (!file_->SetFilePointerEx(distance, &position, method)) return false;
    if (newPosition) *newPosition = static_cast<uint64_t>(position);
    return true;
  }
  bool Flush() override { return file_->FlushFileBuffers(); }
  bool Size(uint64_t* size) override {
    uint32_t high = 0;
    uint32_t low = file_->GetFileSize(&high);
    // 0xFFFFFFFF is the failure mark but also a possible low half: a file of 4294967295 bytes has
    // it with high 0. The last error tells the two apart.
    if (low == 0xFFFFFFFFu && GetLastError() != kErrorSuccess) return false;
    *size = (uint64_t{high} << 32) | low;
    return true;
  }

 private:
  std::unique_ptr<FileHandle> file_;
};

}  // namespace

std::shared_ptr<HandleObject> OpenDriveFile(const OpenRequest& request) {
  std::unique_ptr<FileHandle> file = FileHandle::Create(
      request.path.c_str(), request.access, request.share, request.disposition, request.flags);
  if (!file) return nullptr;
  return std::make_shared<DriveFile>(std::move(file));
}

}  // namespace plat
