/*
 * Returns the struct's default version numbers, but builds the real description from uname, or
 * "Linux" if that fails.
 */
#include "platform/base/os_info.h"

#include <sys/utsname.h>

namespace plat {

OsVersion GetVersionEx() {
  return OsVersion{};
}

std::string RealOsDescription() {
  struct utsname u {};
  if (uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

}  // namespace plat
