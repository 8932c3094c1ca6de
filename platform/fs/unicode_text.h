// UTF-8 / UTF-16 conversion and the case folding FAT names compare under.
#pragma once

#include <string>

namespace plat::fs {

// False for malformed UTF-8 (bad sequences, overlong forms, surrogates).
bool Utf8ToUtf16(const std::string& in, std::u16string& out);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in);

// Simple upper-case mapping of the Latin, Greek and Cyrillic letters, as the
// case-insensitive name compare of the file system uses it.
char16_t UpperCase(char16_t c);
char16_t LowerCase(char16_t c);
bool EqualNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace plat::fs
