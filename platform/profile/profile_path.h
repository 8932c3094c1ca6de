// Where a private-profile file name leads. Both '\\' and '/' separate folders.
// A name with a folder ("x\\y.ini", ".\\x.ini", "/etc/x.ini") is used as a
// path, relative ones against the current directory. A bare name ("x.ini")
// lives in the profile folder, as on Windows it would in the Windows folder:
//   $FT_PROFILE_DIR when set and not empty, else $XDG_CONFIG_HOME/flashtools,
//   else $HOME/.config/flashtools.
// The profile folder is created by the first write into it.
#pragma once

#include <string>

namespace plat {

std::string ProfileFolder();

// The path to open for `fileName`; `inProfileFolder` tells whether it is a
// bare name placed in the profile folder. Empty for a null or empty name.
std::string ResolveProfilePath(const char* fileName, bool* inProfileFolder = nullptr);

}  // namespace plat
