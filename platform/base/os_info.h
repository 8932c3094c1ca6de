// Operating-system version questions. The programs' Windows-version checks
// get the answers of Windows XP, so they take their XP paths; a page that
// shows the operating system asks for the real description.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

struct OsVersion {
  uint32_t major = 5;
  uint32_t minor = 1;
  uint32_t build = 2600;
  uint32_t platformId = 2;  // VER_PLATFORM_WIN32_NT
  std::string servicePack = "Service Pack 3";
};

OsVersion GetVersionEx();
// The real system, such as "Linux 6.1.0-18-amd64 x86_64".
std::string RealOsDescription();

}  // namespace plat
