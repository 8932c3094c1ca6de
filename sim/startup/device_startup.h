// What each program does before it touches a device: make both backends
// known (the real devices and the simulated rig with its emulations), open
// the device names of the views, and install the backend SIM_RIG selects.
#pragma once

#include <string>

namespace sim {

// False with a message when the selected backend cannot start (a rig file
// that does not load, say).
bool InstallProgramBackend(std::string* error);

}  // namespace sim
