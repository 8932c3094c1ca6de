// FindFirstFile / FindNextFile / FindClose over drive roots ("X:\dir\*.txt")
// and host folders, with the Windows wildcard rules. Names match by their long
// or their short name, without regard to case.
#pragma once

#include "platform/fs/file_types.h"

namespace plat {

struct FindState;
using FindHandle = FindState*;
inline const FindHandle kInvalidFindHandle = nullptr;

// kInvalidFindHandle on failure: kErrorPathNotFound when the folder is
// missing, kErrorFileNotFound when nothing matches.
FindHandle FindFirstFile(const char* pattern, FindData* data);
FindHandle FindFirstFileW(const char16_t* pattern, FindDataW* data);
// False with kErrorNoMoreFiles after the last match.
bool FindNextFile(FindHandle handle, FindData* data);
bool FindNextFileW(FindHandle handle, FindDataW* data);
bool FindClose(FindHandle handle);

}  // namespace plat
