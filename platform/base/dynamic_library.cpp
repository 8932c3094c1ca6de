/*
 * Loads shared libraries by absolute path through dlopen, with one handle per object that is
 * closed on reopening or destruction, and finds the running program's folder.
 */
#include "platform/base/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace plat {

DynamicLibrary::~DynamicLibrary() {
  Close();
}

bool DynamicLibrary::Open(const std::string& absolutePath, std::string* error) {
  Close();
  if (absolutePath.empty() || absolutePath[0] != '/') {
    if (error) *error = "not an absolute path: " + absolutePath;
    return false;
  }
  // RTLD_NOW resolves all functions here, so a missing one fails Open and not a later call.
  handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    if (error) {
      // dlerror clears its message when read, so it is called once and kept.
      const char* e = dlerror();
      *error = e ? e : "cannot load " + absolutePath;
    }
    return false;
  }
  return true;
}

void DynamicLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string ProgramFolder() {
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminator, so its length is used; "/opt/x/app" then yields "/opt/x/".
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace plat
