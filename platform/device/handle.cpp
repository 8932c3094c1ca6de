/*
 * Maps numeric handles to shared objects and routes the Windows-shaped file calls to them.
 * CreateFile tries a path as a volume, then with the registered openers, then as a file on a
 * drive, and last as a host file; the first match decides. Calls on a handle look its object up
 * under the table's mutex but run it unlocked, so slow I/O on one handle does not hold up the
 * others. CloseHandle drops the table's reference, and the object dies with its last one.
 */
#include "platform/device/handle.h"

#include <cctype>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/drive_file.h"
#include "platform/device/host_file.h"
#include "platform/device/volume_handle.h"

namespace plat {
namespace {

struct HandleTable {
  std::mutex m;
  std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> objects;
  HANDLE next = 0x100;
  std::vector<std::pair<std::string, Opener>> openers;
};

HandleTable& table() {
  static HandleTable t;
  return t;
}

bool fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// "\\.\X:" (also with a trailing backslash): the letter, else 0.
char volumeLetter(const std::string& path) {
  if (path.size() < 6 || path.compare(0, 4, "\\\\.\\") != 0) return 0;
  if (!std::isalpha(static_cast<unsigned char>(path[4])) || path[5] != ':') return 0;
  // "\\.\E:" has 6 characters and "\\.\E:\" has 7. Longer names such as "\\.\E:\a" give 0 and go
  // on to the openers.
  if (path.size() > 7 || (path.size() == 7 && path[6] != '\\')) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(path[4])));
}

// "X:\..." on a drive the backend has: a file on that drive.
bool isDrivePath(const std::string& path) {
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/')) {
    return false;
  }
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  // With no backend the mask is 0, so "C:\x" is then treated as a host file.
  return (dev::GetLogicalDrives() >> (letter - 'A')) & 1u;
}

bool isDeviceName(const std::string& path) {
  return path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "\\\\?\\") == 0;
}

}  // namespace

// The defaults refuse, so a derived object overrides just the calls it supports.
bool HandleObject::DeviceIoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return fail(kErrorInvalidFunction);
}
bool HandleObject::Read(void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return fail(kErrorInvalidFunction);
}
bool HandleObject::Write(const void*, uint32_t, uint32_t* done) {
  if (done) *done = 0;
  return fail(kErrorInvalidFunction);
}
bool HandleObject::Seek(int64_t, uint32_t, uint64_t*) {
  return fail(kErrorInvalidFunction);
}
bool HandleObject::Flush() {
  // Succeeds, unlike the other defaults, so flushing an object that overrides nothing is not an
  // error.
  return true;
}
bool HandleObject::Size(uint64_t*) {
  return fail(kErrorInvalidFunction);
}

void SetOpener(const std::string& name, Opener opener) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  for (auto it = t.openers.begin(); it != t.openers.end(); ++it) {
    if (it->first == name) {
      // Replacing in place keeps the opener's position in the order of trial. The return below
      // ends the loop before the iterator that erase invalidated is used again.
      if (opener) {
        it->second = std::move(opener);
      } else {
        t.openers.erase(it);
      }
      return;
    }
  }
  if (opener) t.openers.emplace_back(name, std::move(opener));
}

HANDLE AddHandle(std::shared_ptr<HandleObject> object) {
  // Leaves the last error alone, so what the failed open set stays visible to the caller.
  if (!object) return kInvalidHandleValue;
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  // Numbers run 0x100, 0x104, 0x108 and are not handed out again after a close, so a stale handle
  // is not found instead of reaching a newer object.
  HANDLE h = t.next;
  t.next += 4;
  t.objects.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<HandleObject> ObjectOf(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  auto it = t.objects.find(handle);
  // The returned reference keeps the object alive through a call even when another thread closes
  // the handle meanwhile.
  return it == t.objects.end() ? nullptr : it->second;
}

size_t OpenHandleCount() {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.m);
  return t.objects.size();
}

HANDLE CreateFile(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags) {
  if (!path || !*path) {
    SetLastError(kErrorPathNotFound);
    return kInvalidHandleValue;
  }
  OpenRequest request{path, access, share, disposition, flags};
  if (char letter = volumeLetter(request.path)) {
    auto be = dev::backend();
    if (!be) {
      SetLastError(kErrorFileNotFound);
      return kInvalidHandleValue;
    }
    // Preset in case the backend returns null without writing an error; a 0 written there is
    // replaced below too.
    uint32_t error = kErrorFileNotFound;
    std::shared_ptr<dev::Volume> volume = be->OpenVolume(letter, access, share, &error);
    if (!volume) {
      SetLastError(error ? error : kErrorFileNotFound);
      return kInvalidHandleValue;
    }
    return AddHandle(MakeVolumeHandle(std::move(volume), letter, access, flags));
  }
  // Works on a copy because an opener may itself call AddHandle or SetOpener, which lock the same
  // mutex. An opener removed at this moment can therefore still run once more.
  std::vector<std::pair<std::string, Opener>> openers;
  {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    openers = t.openers;
  }
  for (auto& [name, opener] : openers) {
    std::shared_ptr<HandleObject> object;
    if (opener(request, object)) {
      // The path was claimed but the open failed, so the search ends here and the opener's last
      // error stands.
      if (!object) return kInvalidHandleValue;
      return AddHandle(std::move(object));
    }
  }
  if (isDrivePath(request.path)) {
    std::shared_ptr<HandleObject> file = OpenDriveFile(request);
    return file ? AddHandle(std::move(file)) : kInvalidHandleValue;
  }
  // Stops device names nobody claimed; otherwise HostPath would turn "\\.\HCD1" into "//./HCD1"
  // and the host's file system would be searched.
  if (isDeviceName(request.path)) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandleValue;
  }
  request.path = HostPath(request.path);
  std::shared_ptr<HandleObject> file = OpenHostFile(request);
  return file ? AddHandle(std::move(file)) : kInvalidHandleValue;
}

bool CloseHandle(HANDLE handle) {
  std::shared_ptr<HandleObject> object;
  {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.m);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) return fail(kErrorInvalidHandle);
    // Moved out before the erase, since a destructor that closed another handle under this lock
    // would deadlock.
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // The object is destroyed here, outside the table's lock.
  return true;
}

// Declares `object` in the calling function and returns false from it on an unknown handle, so it
// fits only functions that return bool.
#define FT_WITH_OBJECT(handle)                             \
  std::shared_ptr<HandleObject> object = ObjectOf(handle); \
  if (!object) return fail(kErrorInvalidHandle)

bool DeviceIoControl(HANDLE handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                     uint32_t outSize, uint32_t* returned) {
  // Cleared before the lookup, so a bad handle also reports 0 bytes.
  if (returned) *returned = 0;
  FT_WITH_OBJECT(handle);
  return object->DeviceIoControl(code, in, inSize, out, outSize, returned);
}

bool ReadFile(HANDLE handle, void* buffer, uint32_t length, uint32_t* done) {
  if (done) *done = 0;
  FT_WITH_OBJECT(handle);
  return object->Read(buffer, length, done);
}

bool WriteFile(HANDLE handle, const void* buffer, uint32_t length, uint32_t* done) {
  if (done) *done = 0;
  FT_WITH_OBJECT(handle);
  return object->Write(buffer, length, done);
}

uint32_t SetFilePointer(HANDLE handle, int32_t low, int32_t* high, uint32_t method) {
  // With `high` the halves form one signed 64-bit distance; the unsigned cast keeps a low half
  // with its top bit set from overwriting the high one. High 1 and low 0 give 4294967296. Without
  // `high`, low is signed by itself, so -6 moves back six bytes.
  int64_t distance = high ? (static_cast<int64_t>(*high) << 32) | static_cast<uint32_t>(low)
                          : static_cast<int64_t>(low);
  uint64_t position = 0;
  if (!SetFilePointerEx(handle, distance, &position, method)) return kInvalidSetFilePointer;
  if (high) *high = static_cast<int32_t>(position >> 32);
  // A valid position can have a low half equal to kInvalidSetFilePointer; the cleared last error
  // shows callers that the call succeeded.
  SetLastError(kErrorSuccess);
  return static_cast<uint32_t>(position);
}

bool SetFilePointerEx(HANDLE handle, int64_t distance, uint64_t* newPosition, uint32_t method) {
  FT_WITH_OBJECT(handle);
  // Seek gets a real pointer even if the caller passed null, and the caller's value stays
  // untouched on failure.
  uint64_t position = 0;
  if (!object->Seek(distance, method, &position)) return false;
  if (newPosition) *newPosition = position;
  return true;
}

bool FlushFileBuffers(HANDLE handle) {
  FT_WITH_OBJECT(handle);
  return object->Flush();
}

bool GetFileSizeEx(HANDLE handle, uint64_t* size) {
  FT_WITH_OBJECT(handle);
  return object->Size(size);
}

#undef FT_WITH_OBJECT

}  // namespace plat
