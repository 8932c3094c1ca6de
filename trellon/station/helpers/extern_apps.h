// The helper programs the station carries as resources of type "ExternApp",
// by resource id, and the files the work folder gets them as. A build
// registers the programs it carries; this station carries none, since its
// eject procedure runs built-in helpers (helper_programs.h), so the lookup
// finds nothing unless a program was registered.
#pragma once

#include <string>

namespace trellon {

struct ExternApp {
  int id;
  const char* fileName;  // appended to the work folder
};
// In the order they are written.
inline constexpr ExternApp kExternApps[] = {{142, "\\sync.exe"},
                                            {145, "\\UNMOUNT.EXE"},
                                            {146, "\\deveject.exe"},
                                            {147, "\\TEjectWinappMsg.exe"},
                                            {148, "\\MNT.exe"}};

// Copies the bytes of resource `id`; false when the build carries none.
bool FindExternApp(int id, std::string* bytes);
// Adds or replaces a carried program; empty bytes remove it.
void RegisterExternApp(int id, const std::string& bytes);

}  // namespace trellon
