/*
 * Reads the stored log folder from the Zamble profile on every call.
 */
#include "zamble/ui/log_destination.h"

#include "zamble/ui/log_folder.h"
#include "zamble/ui/zamble_profile.h"

namespace zamble {

std::string ReadLogDestination() {
  return ReadStoredLogFolder(ZambleProfile());
}

}  // namespace zamble
