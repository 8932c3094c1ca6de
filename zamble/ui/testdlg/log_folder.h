// The folder into which the device tests write their log files: "Log Dest:"
// in section "Param" of the profile; empty or missing means the program's
// own folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/app_profile.h"

inline constexpr const char kLogFolderSection[] = "Param";
inline constexpr const char kLogFolderEntry[] = "Log Dest:";

// The folder as stored, possibly empty.
std::string ReadStoredLogFolder(const plat::reg::AppProfile& profile);
bool WriteLogFolder(const plat::reg::AppProfile& profile, std::string_view folder);
// `programPath` cut at its last path separator, the separator removed; the
// root folder stays "/".
std::string FolderOfProgram(std::string_view programPath);
// The folder shown when none is stored: the running program's folder.
std::string DefaultLogFolder();
