/*
 * Reads and writes the log folder entry of a given profile, and works out the program's folder for
 * use when that entry is empty.
 */
#include "zamble/ui/testdlg/log_folder.h"

#include "platform/base/dynamic_library.h"

std::string ReadStoredLogFolder(const plat::reg::AppProfile& profile) {
  return profile.GetProfileString(kLogFolderSection, kLogFolderEntry, "");
}

bool WriteLogFolder(const plat::reg::AppProfile& profile, std::string_view folder) {
  return profile.WriteProfileString(kLogFolderSection, kLogFolderEntry, folder);
}

std::string FolderOfProgram(std::string_view programPath) {
  size_t cut = programPath.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(programPath);
  // A separator at index 0 is the root: "/zamble" gives "/", where the plain cut would leave
  // nothing.
  if (cut == 0) return std::string(programPath.substr(0, 1));
  return std::string(programPath.substr(0, cut));
}

std::string DefaultLogFolder() {
  // ProgramFolder() ends in '/'; anything after it stands for the program.
  return FolderOfProgram(plat::ProgramFolder() + "zamble");
}
