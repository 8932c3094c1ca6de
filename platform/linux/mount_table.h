// Where a block device is mounted, from a mount table in the format of
// /proc/self/mounts (the path is a parameter so tests can give their own).
#pragma once

#include <string>

namespace plat::lnx {

inline constexpr const char* kProcMounts = "/proc/self/mounts";

// The first mount point of `node` in the table; "" when it is not mounted.
// A source names the node as it stands, through a link to it ("/dev/disk/
// by-uuid/..."), or as another block node of the same device number.
std::string MountPointOf(const std::string& node, const std::string& mountsPath = kProcMounts);

// A field of the table with its octal escapes ("\040" for a blank) undone.
std::string UnescapeMountField(const std::string& field);

}  // namespace plat::lnx
