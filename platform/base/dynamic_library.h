// A shared library loaded by absolute path. A bare or relative name is
// refused: a library is never searched for along a path.
#pragma once

#include <string>

namespace plat {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // False with a reason in `error` when the path is not absolute or the
  // library cannot be loaded.
  bool Open(const std::string& absolutePath, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of an export, or null.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

}  // namespace plat
