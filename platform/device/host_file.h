// A file of the host system behind a handle.
#pragma once

#include <memory>

#include "platform/device/handle.h"

namespace plat {

// Opens `request.path` (already in host form) with the Windows dispositions;
// null with the last error set on failure.
std::shared_ptr<HandleObject> OpenHostFile(const OpenRequest& request);

// "C:\a\b" and ".\x" style names in host form: backslashes become slashes.
std::string HostPath(const std::string& path);

}  // namespace plat
