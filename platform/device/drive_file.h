// Files on a drive root ("E:\dir\file") behind a handle, through the file
// layer: the drive's mount point or our FAT over its sectors.
#pragma once

#include <memory>

#include "platform/device/handle.h"

namespace plat {

// Null with the last error set when the file cannot be opened.
std::shared_ptr<HandleObject> OpenDriveFile(const OpenRequest& request);

}  // namespace plat
