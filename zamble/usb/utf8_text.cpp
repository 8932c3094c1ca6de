#include "zamble/usb/utf8_text.h"

#include "platform/fs/unicode_text.h"

namespace zamble {

std::string Utf16LeToUtf8(const uint8_t* utf16, size_t units, bool stopAtZero) {
  std::u16string wide;
  wide.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const auto c = static_cast<char16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
    if (c == 0 && stopAtZero) break;
    wide.push_back(c);
  }
  return plat::fs::Utf16ToUtf8(wide);
}

std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Back over continuation bytes to the start of the character cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace zamble
