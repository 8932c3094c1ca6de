// Whether a folder or file the user chose lies on the card a task works on,
// where what the task writes would overwrite what it reads.
#pragma once

#include <string>

#include "pelloria/device/card_device.h"

namespace pelloria {

// True when `folder` lies on the file system of `card` (its mount point on
// this machine), where recovered files would overwrite what they are
// recovered from.
bool FolderIsOnCard(const CardDevice& card, const std::string& folder);

// True when the file `path` would be written to `card`: a path on its drive
// letter ("X:\..."), or a file in a folder under its mount point.
bool PathIsOnCard(const CardDevice& card, const std::string& path);

}  // namespace pelloria
