// What each program does before it touches a device: make both backends
// known (the real devices and the simulated rig with its emulations), open
// the device names of the views and of the vendor USB driver, and install the
// backend SIM_RIG selects.
#pragma once

#include <string>

namespace sim {

// False with a message when the selected backend cannot start (a rig file
// that does not load, say).
bool InstallProgramBackend(std::string* error);

// Lets the backend go while the services it leans on still exist: call it
// before main returns.
void ReleaseProgramBackend();

}  // namespace sim
