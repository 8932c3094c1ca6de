// Windows-shaped handles: CreateFile, CloseHandle, DeviceIoControl, ReadFile,
// WriteFile and the file pointer, dispatched to the object behind a handle
// (a drive's volume, a hub, a vendor USB device, a file). Errors go through
// plat::SetLastError with Windows error numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/file_constants.h"

namespace plat {

using HANDLE = intptr_t;
constexpr HANDLE kInvalidHandleValue = -1;

// What CreateFile was asked for.
struct OpenRequest {
  std::string path;
  uint32_t access = 0;
  uint32_t share = 0;
  uint32_t disposition = kOpenExisting;
  uint32_t flags = 0;
};

// The object behind a handle. Every call sets the last error on failure.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
  virtual bool DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out,
                               uint32_t outSize, uint32_t* returned);
  virtual bool Read(void* buffer, uint32_t length, uint32_t* done);
  virtual bool Write(const void* buffer, uint32_t length, uint32_t* done);
  // Moves the file pointer; false for objects without one.
  virtual bool Seek(int64_t distance, uint32_t method, uint64_t* newPosition);
  virtual bool Flush();
  virtual bool Size(uint64_t* size);
};

// An opener claims the paths it knows ("\\.\HCD0", a hub's name, a vendor
// device's name) by returning true; `object` stays null when the open failed
// (the opener set the last error). Openers are tried in the order added.
using Opener =
    std::function<bool(const OpenRequest& request, std::shared_ptr<HandleObject>& object)>;
// Adds or replaces the opener called `name`; an empty function removes it.
void SetOpener(const std::string& name, Opener opener);

// "\\.\X:" opens the volume of drive X through the device backend; other
// device names go to the openers; "X:\..." is a file on drive X; anything
// else is a file of the host (with '\' read as '/').
HANDLE CreateFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags);
bool CloseHandle(HANDLE handle);
bool DeviceIoControl(HANDLE handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned);
bool ReadFile(HANDLE handle, void* buffer, uint32_t length, uint32_t* done);
bool WriteFile(HANDLE handle, const void* buffer, uint32_t length, uint32_t* done);
// Windows semantics: returns the new low 32 bits and stores the high part in
// *high when given; kInvalidSetFilePointer with a last error on failure.
uint32_t SetFilePointer(HANDLE handle, int32_t low, int32_t* high, uint32_t method);
bool SetFilePointerEx(HANDLE handle, int64_t distance, uint64_t* newPosition, uint32_t method);
bool FlushFileBuffers(HANDLE handle);
bool GetFileSizeEx(HANDLE handle, uint64_t* size);

// Wraps an object in a new handle (for openers and tests).
HANDLE AddHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> ObjectOf(HANDLE handle);
// Number of handles open right now (tests check that nothing leaks).
size_t OpenHandleCount();

}  // namespace plat
