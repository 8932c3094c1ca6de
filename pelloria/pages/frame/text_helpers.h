// Small texts the tool pages share: sizes, times, trimmed copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelloria {

// "1 KB" for 1..1023 bytes, "%lld KB" below 1,024,000, then "%.1f MB" up
// to 100 MB and "%.0f MB" above.
std::string FormatSizeText(int64_t bytes);
// Copies `source` into `dest` (room for `length` characters) and clears
// the trailing blanks from position length - 1 down; returns `dest`.
char* TrimRightCopy(const char* source, char* dest, int length);
// "%d:%02d" of the minutes and seconds in `ms`.
std::string MinutesSecondsText(uint64_t ms);
// The time still to go when `elapsedMs` brought `perMille` of the work:
// "-:--" while nothing measurable is done.
std::string RemainingText(uint64_t elapsedMs, uint64_t perMille);
// "%.1f MB/sec" for `sectors` moved in `ms`; 0.0 when no time has passed.
std::string SpeedText(uint64_t sectors, uint64_t ms);
// The characters of UTF-8 text (each byte that is not a continuation byte
// starts one).
size_t Utf8CharacterCount(const std::string& text);
// The first `maxChars` characters of UTF-8 `text`, fewer where they would
// take more than `maxBytes` bytes; never cut inside a character.
std::string CutUtf8(const std::string& text, size_t maxChars, size_t maxBytes);

}  // namespace pelloria
