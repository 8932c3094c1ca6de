/*
 * Looks up the log folder in the program's own profile through ReadStoredLogFolder.
 */
#include "zamble/ui/testdlg/log_destination.h"

#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/log_folder.h"

namespace zamble {

std::string ReadLogDestination() {
  return ReadStoredLogFolder(ZambleProfile());
}

}  // namespace zamble
