// An open file on a drive root or the host, with the CreateFile / ReadFile /
// WriteFile / SetFilePointer / GetFileSize calls in their Windows shape: they
// answer success flags and leave the Windows error in GetLastError.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/fs/drive_backend.h"

namespace plat {

class FileHandle {
 public:
  // CreateFile: `access` of kGenericRead/kGenericWrite, a disposition from
  // kCreateNew..kTruncateExisting, flags kFileFlagWriteThrough and
  // kFileFlagNoBuffering honoured. Null on failure. After kCreateAlways or
  // kOpenAlways found the file, GetLastError gives kErrorAlreadyExists.
  static std::unique_ptr<FileHandle> Create(const char* path, uint32_t access, uint32_t shareMode,
                                            uint32_t creationDisposition,
                                            uint32_t flagsAndAttributes);
  static std::unique_ptr<FileHandle> CreateW(const char16_t* path, uint32_t access,
                                             uint32_t shareMode, uint32_t creationDisposition,
                                             uint32_t flagsAndAttributes);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Reads at the file pointer; 0 bytes at the end of the file is success.
  bool ReadFile(void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);
  bool WriteFile(const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);
  // Returns the low 32 bits of the new position (kInvalidSetFilePointer with
  // the error set on failure); `distanceHigh` carries the high half both ways.
  uint32_t SetFilePointer(int32_t distance, int32_t* distanceHigh, uint32_t moveMethod);
  bool SetFilePointerEx(int64_t distance, int64_t* newPosition, uint32_t moveMethod);
  uint32_t GetFileSize(uint32_t* fileSizeHigh);
  bool SetEndOfFile();
  bool FlushFileBuffers();
  // Closes the file; later calls fail with kErrorInvalidHandle.
  bool CloseHandle();

 private:
  FileHandle(std::unique_ptr<fs::OpenFile> file, bool read, bool write);

  std::unique_ptr<fs::OpenFile> file_;
  bool read_;
  bool write_;
  uint64_t position_ = 0;
};

}  // namespace plat
