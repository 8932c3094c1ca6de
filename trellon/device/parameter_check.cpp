/*
 * Decides whether a parameter file can be used before its values are loaded. CheckParameterValues
 * runs the range table first, then the checks for mode, cluster size, PC index and labels, and
 * stops at the first message. The checks read the text of a key rather than its converted number,
 * so a value that would wrap in 32 bits is still seen as written. CheckVolumeLabel and
 * CutOnCharacter are also open to other callers.
 */
#include "trellon/device/parameter_check.h"

#include <cstring>
#include <string_view>

#include "platform/base/format.h"
#include "platform/fs/unicode_text.h"
#include "platform/profile/profile.h"
#include "trellon/device/slot_parameters.h"
#include "trellon/device/station_context.h"

namespace trellon {
namespace {

constexpr int64_t kMaxU31 = 0x7FFFFFFF;

enum class Use { kAlways, kMp, kQc };

// Both limits are inclusive. For the key in MB the largest value, 2097151, gives 2147482624 KB,
// still below 2^31; one more would reach 2^31.
struct IntRange {
  const char* section;
  const char* key;
  int64_t min;
  int64_t max;
  Use use;
};

// Keys whose numbers would wrap or be cut where they are used.
constexpr IntRange kRanges[] = {
    {"Configuration", "Flash", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Flash Pieces", 0, 255, Use::kAlways},
    // Sectors are KB x 2 in 32 bits: the hidden size and the boundary stay
    // below 2^31 KB; "Hidden Size" counts MB and is multiplied by 1024.
    {"Configuration", "Hidden Size KB", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Hidden Size", 0, kMaxU31 / 1024, Use::kAlways},
    {"Configuration", "Partition Boundary", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Minimum capacity of LUN 0", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Maximum capacity of LUN 0", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Minimum capacity of LUN 1", 0, kMaxU31, Use::kAlways},
    {"Configuration", "Maximum capacity of LUN 1", 0, kMaxU31, Use::kAlways},
    {"Customize Info", "PC Number", 0, 255, Use::kAlways},
    {"Customize Info", "USB VID", 0, 0xFFFF, Use::kMp},
    {"Customize Info", "USB PID", 0, 0xFFFF, Use::kMp},
    {"QC", "USB VID", 0, 0xFFFF, Use::kQc},
    {"QC", "USB PID", 0, 0xFFFF, Use::kQc},
    {"QC", "Year", 0, 255, Use::kQc},
    {"QC", "Month", 0, 255, Use::kQc},
    {"QC", "Day", 0, 255, Use::kQc},
};

// The modes the station knows (the mode groups 0 to 5).
constexpr uint8_t kModes[] = {3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 255};

// A missing key comes back as the empty default. Each check takes empty text as nothing to refuse,
// which leaves the loader free to apply its own default.
std::string raw(const char* section, const char* key, const std::string& ini) {
  char buffer[512];
  uint32_t n = plat::GetPrivateProfileString(section, key, "", buffer, sizeof buffer, ini.c_str());
  return std::string(buffer, n);
}

// The number the profile reader takes from `text` (leading blanks, a sign,
// decimal or 0x hexadecimal digits up to the first other character), without
// its 32-bit wrap; false when the digits do not fit 64 bits.
bool readNumber(std::string_view text, int64_t* value, size_t* end) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Text without digits leaves 0 here and is not a failure; it is then judged as the number 0.
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    // The test comes before the multiplication, so v stays below 2^45 and neither this step nor
    // the signed conversion can overflow. 99999999999999 is given up at its fourteenth digit,
    // because the thirteen before it already exceed 2^40.
    if (v > (uint64_t{1} << 40)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (end) *end = i;
  return true;
}

std::string rangeMessage(const char* section, const char* key, const std::string& text,
                         const std::string& allowed) {
  return plat::Format("Parameter file: [%s] \"%s\" = %s is out of range; allowed: %s.", section,
                      key, text.c_str(), allowed.c_str());
}

std::string checkRange(const IntRange& r, const std::string& ini) {
  const std::string text = raw(r.section, r.key, ini);
  if (text.empty()) return {};
  int64_t v = 0;
  // A number too long to read and one outside the limits end in the same message, which quotes the
  // text as the file holds it.
  if (readNumber(text, &v, nullptr) && v >= r.min && v <= r.max) return {};
  return rangeMessage(
      r.section, r.key, text,
      plat::Format("%lld to %lld", static_cast<long long>(r.min), static_cast<long long>(r.max)));
}

// The modes are not a continuous range, so the value must equal an entry of kModes, and a refusal
// lists them all.
std::string checkMode(const std::string& ini) {
  const std::string text = raw("Extra", "Mode", ini);
  if (text.empty()) return {};
  int64_t v = 0;
  if (readNumber(text, &v, nullptr)) {
    for (uint8_t m : kModes) {
      if (v == m) return {};
    }
  }
  std::string modes;
  for (uint8_t m : kModes) modes += (modes.empty() ? "" : ", ") + std::to_string(m);
  return rangeMessage("Extra", "Mode", text, "one of the modes " + modes);
}

std::string checkClusterSize(const std::string& ini) {
  const std::string text = raw("Configuration", "Cluster Size", ini);
  if (text.empty()) return {};
  int64_t v = 0;
  size_t end = 0;
  // When readNumber fails, v and end are not used: the short circuit leaves ok false and skips the
  // suffix.
  bool ok = readNumber(text, &v, &end) && v >= 0;
  if (ok) {
    while (end < text.size() && text[end] == ' ') ++end;
    const bool kb = end < text.size() && (text[end] == 'k' || text[end] == 'K');
    // A K suffix means kilobytes, two sectors each: 32K is 64 sectors and passes, 64K is 128 and
    // is refused. The size need not be a power of two, since ReadParameterFile rounds it up.
    ok = (kb ? v * 2 : v) <= kMaxClusterSectors;
  }
  if (ok) return {};
  return rangeMessage(
      "Configuration", "Cluster Size", text,
      plat::Format("0 to %u sectors, or 0K to %uK", kMaxClusterSectors, kMaxClusterSectors / 2));
}

std::string checkPcIndex(const std::string& ini) {
  // The key is built from this station's names, such as LAB(PC1), so entries for other stations in
  // the same file are not looked at.
  const std::string key =
      plat::Format("%s(%s)", StationWorkgroupName().c_str(), StationComputerName().c_str());
  const std::string text = raw("PC Index", key.c_str(), ini);
  if (text.empty()) return {};
  int64_t v = 0;
  if (readNumber(text, &v, nullptr) && v >= 0 && v <= 255) return {};
  return rangeMessage("PC Index", key.c_str(), text, "0 to 255");
}

std::string checkLabels(const std::string& ini) {
  for (const char* key : {"Volume Label", "Privacy Volume Label"}) {
    const std::string text = raw("Misc", key, ini);
    // kNoLabel stands for no label at all, so its text is not held to the label rules.
    if (text.empty() || text == kNoLabel) continue;
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    // Trailing blanks are dropped first, so padding does not count toward the 11 bytes. A label of
    // blanks alone becomes empty and passes.
    std::string why = CheckVolumeLabel(trimmed);
    if (!why.empty()) {
      return plat::Format("Parameter file: [Misc] \"%s\" = %s cannot name a FAT volume: %s.", key,
                          text.c_str(), why.c_str());
    }
  }
  return {};
}

}  // namespace

std::string CheckVolumeLabel(const std::string& label) {
  if (label.size() > 11) return "at most 11 bytes";
  if (!label.empty() && label[0] == ' ') return "it cannot begin with a blank";
  // The characters every FAT implementation takes in a label: the printable
  // ASCII part of the OEM code page without the ones names cannot hold.
  for (unsigned char c : label) {
    // The unsigned type makes UTF-8 bytes such as C3 compare as 0x7F or more and fail. The range
    // tests must come before strchr, which would also find a zero byte, the end of its own string.
    if (c < 0x20 || c >= 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr) {
      return "allowed are the letters A-Z and a-z, digits, blanks and ! # $ % & ' ( ) - @ ^ _ ` "
             "{ } ~";
    }
  }
  return {};
}

std::string CutOnCharacter(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::u16string wide;
  // Only the success of the conversion matters here; the wide text is not used.
  if (!plat::fs::Utf8ToUtf16(text, wide)) return text.substr(0, maxBytes);
  // text[n] is the first byte to be dropped and exists because the text is longer than maxBytes.
  // If it continues a character, the cut would split that character: with four ASCII bytes, a
  // three-byte character and a limit of 6, n moves back to 4.
  size_t n = maxBytes;
  // Back over continuation bytes (10xxxxxx) to the start of the character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string CheckParameterValues(const std::string& iniPath, bool qc) {
  for (const IntRange& r : kRanges) {
    // The USB VID and USB PID keys exist in two sections; this skips the section that belongs to
    // the other kind of run.
    if ((r.use == Use::kMp && qc) || (r.use == Use::kQc && !qc)) continue;
    std::string why = checkRange(r, iniPath);
    if (!why.empty()) return why;
  }
  for (auto check : {checkMode, checkClusterSize, checkPcIndex, checkLabels}) {
    std::string why = check(iniPath);
    if (!why.empty()) return why;
  }
  return {};
}

}  // namespace trellon
