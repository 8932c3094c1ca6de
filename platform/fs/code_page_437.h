// The OEM code page of short names and volume labels: code page 437.
#pragma once

#include <cstdint>

namespace plat::fs {

char16_t Cp437ToUnicode(uint8_t c);
// The byte for `c`, or -1 when code page 437 has no such character.
int UnicodeToCp437(char16_t c);

}  // namespace plat::fs
