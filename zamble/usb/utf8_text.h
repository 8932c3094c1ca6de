// Text of the descriptor views as UTF-8: the UTF-16LE characters of string
// descriptors and name records converted, and cuts to a byte count that
// never split a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zamble {

// `units` UTF-16LE code units from `utf16` as UTF-8; a surrogate without its
// partner becomes U+FFFD. With `stopAtZero` the text ends before a zero unit.
std::string Utf16LeToUtf8(const uint8_t* utf16, size_t units, bool stopAtZero = false);

// The longest start of `text` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

}  // namespace zamble
