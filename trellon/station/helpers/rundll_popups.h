// The system's "remove hardware" pop-ups that a drive eject can leave open
// run as "Rundll32.exe" processes; the start procedure ends them on the
// systems that show them.
#pragma once

namespace trellon {

// Ends every running process whose executable is "Rundll32.exe" (any case).
void KillRundllPopups();

// The start procedure's pop-up kill: only on Windows 2000 (version 5.0),
// between its two trace lines; nothing elsewhere.
void KillPopupsOnWindows2000();

}  // namespace trellon
