/*
 * Turns sizes, durations, speeds and UTF-8 strings into short display texts. RemainingText formats
 * through MinutesSecondsText, and both UTF-8 functions find characters through StartsCharacter. No
 * state is kept between calls.
 */
#include "pelloria/pages/frame/text_helpers.h"

#include <cstring>

#include "platform/base/format.h"

namespace pelloria {

std::string FormatSizeText(int64_t b) {
  if (b >= 1 && b <= 1023) return "1 KB";
  // Kilobytes are cut, not rounded: 2047 bytes give "1 KB", and 0 gives "0 KB".
  if (b < 1024000) return plat::Format("%lld KB", static_cast<long long>(b >> 10));
  double mb = static_cast<double>(b) / 1048576.0;
  if (mb <= 100.0) return plat::Format("%.1f MB", mb);
  return plat::Format("%.0f MB", mb);
}

char* TrimRightCopy(const char* source, char* dest, int length) {
  std::strcpy(dest, source);
  for (int i = length - 1; i >= 0 && dest[i] == ' '; --i) dest[i] = 0;
  return dest;
}

std::string MinutesSecondsText(uint64_t ms) {
  return plat::Format("%llu:%02llu", static_cast<unsigned long long>(ms / 60000),
                      static_cast<unsigned long long>(ms / 1000 % 60));
}

std::string RemainingText(uint64_t elapsedMs, uint64_t perMille) {
  if (perMille == 0) return "-:--";
  // 30000 ms at 250 per mille make a total of 120000, so 90000 remain: "1:30". Above 1000 per
  // mille the total falls below the elapsed time, and the 0 keeps the unsigned difference from
  // wrapping.
  uint64_t total = elapsedMs * 1000 / perMille;
  return MinutesSecondsText(total > elapsedMs ? total - elapsedMs : 0);
}

std::string SpeedText(uint64_t sectors, uint64_t ms) {
  double speed = ms ? static_cast<double>(sectors) * 1000.0 / static_cast<double>(ms) / 2048.0 : 0;
  return plat::Format("%.1f MB/sec", speed);
}

namespace {
bool StartsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}
}  // namespace

size_t Utf8CharacterCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += StartsCharacter(c) ? 1 : 0;
  return n;
}

std::string CutUtf8(const std::string& text, size_t maxChars, size_t maxBytes) {
  // `end` moves to each character boundary that stays inside both limits.
  size_t end = 0, chars = 0;
  // Runs up to text.size() itself, so the end of the text counts as the last character's boundary.
  for (size_t i = 1; i <= text.size() && chars < maxChars; ++i) {
    if (i < text.size() && !StartsCharacter(text[i])) continue;
    if (i > maxBytes) break;
    end = i;
    ++chars;
  }
  return text.substr(0, end);
}

}  // namespace pelloria
