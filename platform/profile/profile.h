// The Windows private-profile (INI file) functions, with the semantics the
// parameter files of the programs rely on:
// - sections and keys match without regard to case, the first match wins;
//   blanks around names and values are ignored, and one pair of surrounding
//   quotes (' or ") is removed from a value; ';' starts a comment line; a line
//   without '=' is not a key; CRLF, LF and a missing final newline read alike;
// - bytes pass unchanged (GBK or UTF-8 text alike);
// - a write changes only the line it concerns, keeps the file's line endings,
//   and replaces the file atomically; writes from several threads are safe.
// File names are resolved as profile_path.h describes. A missing file reads
// as empty and is created by the first write.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// The value of the key as an integer, read as Windows reads it: optional sign,
// decimal or "0x" hexadecimal, the leading digits only ("4K" is 4), wrapping at
// 32 bits; text without leading digits is 0. A missing key, or an empty value,
// gives `defaultValue`. Returned as UINT, as Windows does; callers cast.
uint32_t GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* file);

// Copies the value of the key into `buffer` (at most size - 1 bytes and a
// NUL) and returns the number of bytes copied without the NUL. A missing key
// gives `defaultValue` (null reads as empty) without its trailing blanks.
// With a null `section`: the names of all sections; with a null `key`: the key
// names of the section (the default when it has none). A list holds each name
// followed by a NUL and ends with a further NUL; when it does not fit, the
// last name is cut and followed by two NULs, and size - 2 is returned.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file);

// The same without a length limit. For the list forms the result holds each
// name followed by a NUL (without the final extra NUL).
std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const char* file);

// Sets the key's value. A null `value` deletes the key, a null `key` deletes
// the section. False (with the last error set) when the file cannot be
// written, or when a section, key or value holds a line break, which would
// change other keys of the file.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

}  // namespace plat
