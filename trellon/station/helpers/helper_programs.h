// The station's helper programs for ejecting a drive, built in: a cache
// flush ("sync.exe <letter>"), a volume unmount ("unmount.exe <letter>:")
// and a USB device eject ("deveject.exe -EjectDrive:<letter>:"). Each is run
// by its fixed name with its arguments as separate words, never through a
// shell, and an argument that is not exactly the expected form (one drive
// letter) is refused. They reach the drive through the device layer, so
// they work on the simulated rig as on real drives.
#pragma once

#include <string>
#include <vector>

namespace trellon {

// Exit codes: 0 success; the device eject reports failure with 10 or more.
constexpr int kHelperFailed = 1;
constexpr int kHelperBadArguments = 2;
constexpr int kHelperUnknownProgram = 9009;  // as a command interpreter reports it
constexpr int kEjectFailed = 10;
constexpr int kEjectBadArguments = 11;

// Runs the helper called `program` (its file name, any letter case) with
// `args`; its exit code.
int RunHelperProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace trellon
