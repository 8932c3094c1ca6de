// printf-style formatting into std::string, checked by the compiler.
#pragma once

#include <cstdarg>
#include <string>

namespace plat {

// Formats like printf. The format string is checked against the arguments at
// compile time, so a "%02X %02X" with the wrong argument types does not build.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Appends to an existing string.
void AppendFormat(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace plat
