// The files a rig device keeps in its state folder, and their removal when
// the rig replaces the device by a fresh one.
#pragma once

#include <string>

namespace sim {

// True for a file name a rig device writes into its state folder: unit and
// card images ("*.img"), the flash controller's state, page store and
// firmware copies, and the temporary files of their atomic writes.
bool IsDeviceStateFile(const std::string& name);

// Removes the device state files directly inside `folder` and then the folder
// when that left it empty. Anything else there (other files, sub-folders,
// links to elsewhere) stays, so a state folder that points at someone's
// files loses nothing the rig did not make.
void RemoveDeviceState(const std::string& folder);

}  // namespace sim
