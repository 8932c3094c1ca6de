/*
 * Opens a file through the backend that its path resolves to and offers Windows-style reads,
 * writes, seeks and size calls on it. CreateW does the opening; Create only converts UTF-8 and
 * hands over. The handle owns the OpenFile together with the granted access and a file pointer,
 * which it passes to each read and write and then advances itself. Failures turn an FsError into a
 * Windows code in the last error. Once CloseHandle has dropped the OpenFile, the other calls stop
 * at their first check.
 */
#include "platform/fs/file_handle.h"

#include <string>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/file_types.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/unicode_text.h"

namespace plat {

namespace {

// Always returns false, so a caller can set the error and leave in one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

}  // namespace

FileHandle::FileHandle(std::unique_ptr<fs::OpenFile> file, bool read, bool write)
    : file_(std::move(file)), read_(read), write_(write) {}

FileHandle::~FileHandle() = default;

std::unique_ptr<FileHandle> FileHandle::Create(const char* path, uint32_t access,
                                               uint32_t shareMode, uint32_t creationDisposition,
                                               uint32_t flagsAndAttributes) {
  std::u16string p;
  if (path == nullptr || !fs::Utf8ToUtf16(path, p)) {
    SetLastError(kErrorInvalidName);
    return nullptr;
  }
  return CreateW(p.c_str(), access, shareMode, creationDisposition, flagsAndAttributes);
}

std::unique_ptr<FileHandle> FileHandle::CreateW(const char16_t* path, uint32_t access,
                                                uint32_t /*shareMode*/,
                                                uint32_t creationDisposition,
                                                uint32_t flagsAndAttributes) {
  if (path == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // Only the generic read and write bits of `access` are looked at, and the share mode is ignored.
  fs::OpenOptions o;
  o.read = (access & kGenericRead) != 0;
  o.mode.write = (access & kGenericWrite) != 0;
  switch (creationDisposition) {
    case kCreateNew:
      o.mode.create = o.mode.exclusive = true;
      break;
    case kCreateAlways:
      o.mode.create = o.mode.truncate = true;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      o.mode.create = true;
      break;
    case kTruncateExisting:
      // Truncating changes the file, so it is refused without write access before anything is
      // opened.
      if (!o.mode.write) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
      }
      o.mode.truncate = true;
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return nullptr;
  }
  o.writeThrough = (flagsAndAttributes & kFileFlagWriteThrough) != 0;
  o.noBuffering = (flagsAndAttributes & kFileFlagNoBuffering) != 0;

  fs::ResolvedPath r;
  fs::FsError e = fs::ResolvePath(path, r);
  // No parts means the path names the root itself, which cannot be opened as a file.
  if (e == fs::FsError::kOk && r.parts.empty()) e = fs::FsError::kAccessDenied;
  std::unique_ptr<fs::OpenFile> file;
  bool existed = false;
  if (e == fs::FsError::kOk) e = r.backend->Open(r.parts, o, file, existed);
  if (e != fs::FsError::kOk) {
    SetLastError(fs::ToWinError(e));
    return nullptr;
  }
  // These two dispositions succeed whether or not the file was there, so the last error is set
  // even on success to tell the caller which case it was.
  bool reportsExisting = creationDisposition == kCreateAlways || creationDisposition == kOpenAlways;
  SetLastError(reportsExisting && existed ? kErrorAlreadyExists : kErrorSuccess);
  return std::unique_ptr<FileHandle>(new FileHandle(std::move(file), o.read, o.mode.write));
}

bool FileHandle::ReadFile(void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) {
  // Zeroed before any check, so every early failure reports 0 bytes.
  if (bytesRead) *bytesRead = 0;
  if (!file_) return Fail(kErrorInvalidHandle);
  if (!read_) return Fail(kErrorAccessDenied);
  if (buffer == nullptr && bytesToRead != 0) return Fail(kErrorInvalidParameter);
  uint32_t done = 0;
  fs::FsError e = file_->Read(position_, buffer, bytesToRead, done);
  // Advances by what was really transferred, even when Read failed part way, so the pointer and
  // `bytesRead` agree.
  position_ += done;
  if (bytesRead) *bytesRead = done;
  return e == fs::FsError::kOk ? true : Fail(fs::ToWinError(e));
}

bool FileHandle::WriteFile(const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (!file_) return Fail(kErrorInvalidHandle);
  if (!write_) return Fail(kErrorAccessDenied);
  // A null buffer is accepted for a zero-length write only.
  if (buffer == nullptr && bytesToWrite != 0) return Fail(kErrorInvalidParameter);
  uint32_t done = 0;
  fs::FsError e = file_->Write(position_, buffer, bytesToWrite, done);
  position_ += done;
  if (bytesWritten) *bytesWritten = done;
  return e == fs::FsError::kOk ? true : Fail(fs::ToWinError(e));
}

bool FileHandle::SetFilePointerEx(int64_t distance, int64_t* newPosition, uint32_t moveMethod) {
  if (!file_) return Fail(kErrorInvalidHandle);
  int64_t base = 0;
  switch (moveMethod) {
    case kFileBegin:
      base = 0;
      break;
    case kFileCurrent:
      base = static_cast<int64_t>(position_);
      break;
    case kFileEnd: {
      uint64_t size = 0;
      // The size is asked for on each seek from the end, as writes and SetEndOfFile can change it.
      if (fs::FsError e = file_->Size(size); e != fs::FsError::kOk) return Fail(fs::ToWinError(e));
      base = static_cast<int64_t>(size);
      break;
    }
    default:
      return Fail(kErrorInvalidParameter);
  }
  int64_t target = base + distance;
  // Checked before position_ changes, so a refused seek leaves the pointer where it was. There is
  // no upper check against the file size.
  if (target < 0) return Fail(kErrorNegativeSeek);
  position_ = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = target;
  return true;
}

uint32_t FileHandle::SetFilePointer(int32_t distance, int32_t* distanceHigh, uint32_t moveMethod) {
  // With a high half, the two parts form one signed 64-bit distance: high -1 and low -16 give -16.
  // The low part goes through uint32_t first, since sign extension would overwrite the high half.
  // Without a high half, `distance` is itself signed.
  int64_t move = distanceHigh
                     ? static_cast<int64_t>((uint64_t{static_cast<uint32_t>(*distanceHigh)} << 32) |
                                            static_cast<uint32_t>(distance))
                     : int64_t{distance};
  int64_t now = 0;
  if (!SetFilePointerEx(move, &now, moveMethod)) return kInvalidSetFilePointer;
  if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(now) >> 32);
  SetLastError(kErrorSuccess);  // a low half of 0xFFFFFFFF is told apart by the error
  return static_cast<uint32_t>(now);
}

uint32_t FileHandle::GetFileSize(uint32_t* fileSizeHigh) {
  if (!file_) {
    SetLastError(kErrorInvalidHandle);
    return kInvalidFileSize;
  }
  uint64_t size = 0;
  if (fs::FsError e = file_->Size(size); e != fs::FsError::kOk) {
    SetLastError(fs::ToWinError(e));
    return kInvalidFileSize;
  }
  if (fileSizeHigh) *fileSizeHigh = static_cast<uint32_t>(size >> 32);
  // A size of 0x1FFFFFFFF returns 0xFFFFFFFF, the same value as kInvalidFileSize, so the cleared
  // error marks it as a success.
  SetLastError(kErrorSuccess);
  return static_cast<uint32_t>(size);
}

bool FileHandle::SetEndOfFile() {
  if (!file_) return Fail(kErrorInvalidHandle);
  if (!write_) return Fail(kErrorAccessDenied);
  // Cuts or extends the file to the current file pointer, so callers seek first; the pointer
  // itself does not move.
  fs::FsError e = file_->Resize(position_);
  return e == fs::FsError::kOk ? true : Fail(fs::ToWinError(e));
}

bool FileHandle::FlushFileBuffers() {
  if (!file_) return Fail(kErrorInvalidHandle);
  fs::FsError e = file_->Flush();
  return e == fs::FsError::kOk ? true : Fail(fs::ToWinError(e));
}

bool FileHandle::CloseHandle() {
  if (!file_) return Fail(kErrorInvalidHandle);
  // Destroys the OpenFile but not this object, so a second CloseHandle fails with
  // kErrorInvalidHandle.
  file_.reset();
  return true;
}

}  // namespace plat
