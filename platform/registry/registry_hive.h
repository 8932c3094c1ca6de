// Saving a key's tree of the settings store to a file and bringing it back,
// in the store's own text form (store_file.h) under a first line that marks
// the file as a saved tree:
//
//   ; Saved key tree of the flashtools settings store.
//   [KEY]                     (the saved key's own values)
//   [KEY\Sub\Deeper]          (the keys below it, by their paths below it)
//
// A file without that first line, or with any line that cannot be read, is
// refused with kErrorBadDb and changes nothing. File names are host paths.
#pragma once

#include <cstdint>

#include "platform/registry/registry.h"

namespace plat::reg {

// Writes the tree of `key` (its values and all keys below it) to a new file;
// kErrorAlreadyExists when the file is there already.
uint32_t RegSaveKey(Hkey key, const char* file, const void* securityAttributes);
// Replaces the values and subkeys of `key` by the tree in the file. `flags`
// are accepted as Windows takes them; the tree always replaces the key's.
uint32_t RegRestoreKey(Hkey key, const char* file, uint32_t flags);
// Creates `subKey` below `key` and fills it with the tree in the file;
// kErrorAlreadyExists when the subkey is there already.
uint32_t RegLoadKey(Hkey key, const char* subKey, const char* file);

}  // namespace plat::reg
