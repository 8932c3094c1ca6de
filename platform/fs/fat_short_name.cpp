/*
 * Translates between the names users see and the 11 bytes a FAT directory entry stores. PlanName
 * decides whether a name fits the short entry alone or needs long-name entries as well, and
 * whether its short form must be made unique; WithNumericTail then produces the candidates.
 * ShortNameToText goes the other way, and LfnChecksum yields the value that binds long-name
 * entries to their short entry. The functions keep no state between calls.
 */
#include "platform/fs/fat_short_name.h"

#include <algorithm>
#include <string_view>

#include "platform/fs/code_page_437.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {

namespace {

// Punctuation allowed in a short name besides letters and digits. Space and period are absent, so
// PlanName has to treat them separately.
constexpr std::u16string_view kShortPunctuation = u"$%'-_@~`!(){}^#&";

bool IsShortAsciiChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         kShortPunctuation.find(c) != std::u16string_view::npos;
}

// Characters without a case pair, such as digits, do not count as letters and so have no influence
// on CaseOf.
bool IsLetter(char16_t c) {
  return UpperCase(c) != LowerCase(c);
}

// Case of a run of characters: 0 none or upper, 1 all lower, 2 mixed.
int CaseOf(std::u16string_view s) {
  // "readme1" gives 1, "ReadMe" gives 2 and "123" gives 0.
  bool upper = false, lower = false;
  for (char16_t c : s) {
    if (!IsLetter(c)) continue;
    if (c == UpperCase(c)) {
      upper = true;
    } else {
      lower = true;
    }
  }
  if (upper && lower) return 2;
  return lower ? 1 : 0;
}

// The OEM byte of an upper-cased name character; '_' marks a lossy mapping.
uint8_t OemByte(char16_t c, bool& lossy) {
  if (c < 0x80) {
    if (IsShortAsciiChar(c)) return static_cast<uint8_t>(UpperCase(c));
    lossy = true;
    return '_';
  }
  int b = UnicodeToCp437(UpperCase(c));
  // Covers both a character without a code page byte, which comes back negative, and one that
  // lands in the ASCII range.
  if (b < 0x80) {
    lossy = true;
    return '_';
  }
  return static_cast<uint8_t>(b);
}

}  // namespace

// Rotates the sum right by one bit and adds the next byte, modulo 256. After 'A' the sum is 0x41;
// a blank then makes it 0x80 + 0x20 + 0x20 = 0xC0.
uint8_t LfnChecksum(const ShortName& name) {
  uint8_t sum = 0;
  for (uint8_t b : name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + b);
  return sum;
}

// Cuts the blank padding off both parts, so "README  TXT" with both flags set becomes
// "readme.txt". A blank extension brings no period.
std::u16string ShortNameToText(const ShortName& name, uint8_t caseFlags) {
  auto part = [&](int from, int len, bool lower) {
    int end = from + len;
    while (end > from && name[end - 1] == ' ') --end;
    std::u16string out;
    for (int i = from; i < end; ++i) {
      // A first byte of 0xE5 marks a deleted entry, so a name that really begins with it is stored
      // with 0x05.
      uint8_t b = (i == 0 && name[0] == 0x05) ? 0xE5 : name[i];
      char16_t c = Cp437ToUnicode(b);
      out.push_back(lower ? LowerCase(c) : c);
    }
    return out;
  };
  std::u16string text = part(0, 8, (caseFlags & kCaseLowerBase) != 0);
  std::u16string ext = part(8, 3, (caseFlags & kCaseLowerExt) != 0);
  if (!ext.empty()) text += u"." + ext;
  return text;
}

ShortName LabelBytes(const std::u16string& text) {
  ShortName out;
  out.fill(' ');
  for (size_t i = 0; i < text.size() && i < out.size(); ++i) {
    int b = UnicodeToCp437(UpperCase(text[i]));
    out[i] = b < 0 ? '_' : static_cast<uint8_t>(b);
  }
  return out;
}

bool IsValidLongName(const std::u16string& name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

// "readme.TXT" fits the short entry with the lower-case base flag. "ReadMe.txt" needs long-name
// entries but no tail. "my file.tar.gz" becomes the basis "MYFILE  GZ " and needs both.
NamePlan PlanName(const std::u16string& longName) {
  NamePlan plan;
  plan.shortName.fill(' ');

  // A name that already is a valid 8.3 name in one case per part needs no
  // long-name entries.
  size_t dot = longName.find(u'.');
  bool oneDot = dot == std::u16string::npos || longName.find(u'.', dot + 1) == std::u16string::npos;
  std::u16string_view whole(longName);
  std::u16string_view base = whole.substr(0, dot);
  std::u16string_view ext =
      dot == std::u16string::npos ? std::u16string_view() : whole.substr(dot + 1);
  bool plain = oneDot && !base.empty() && base.size() <= 8 && ext.size() <= 3 &&
               (dot == std::u16string::npos || !ext.empty());
  for (char16_t c : longName) {
    if (c != u'.' && !IsShortAsciiChar(c)) plain = false;
  }
  if (plain) {
    bool lossy = false;
    for (size_t i = 0; i < base.size(); ++i) plan.shortName[i] = OemByte(base[i], lossy);
    for (size_t i = 0; i < ext.size(); ++i) plan.shortName[8 + i] = OemByte(ext[i], lossy);
    int baseCase = CaseOf(base), extCase = CaseOf(ext);
    // The flags describe a whole part, so mixed case can be kept in long-name entries alone. The
    // short name is still exact and needs no tail.
    if (baseCase == 2 || extCase == 2) {
      plan.needsLfn = true;
    } else {
      plan.caseFlags = static_cast<uint8_t>((baseCase == 1 ? kCaseLowerBase : 0) |
                                            (extCase == 1 ? kCaseLowerExt : 0));
    }
    return plan;
  }

  // Basis name: upper case in the OEM code page, spaces and leading periods
  // dropped, the name part up to the first period, the extension after the last.
  plan.needsLfn = true;
  bool lossy = false;
  std::u16string stripped;
  bool leading = true;
  for (char16_t c : longName) {
    if (c == u' ' || (leading && c == u'.')) {
      lossy = true;  // the name changes, so the short name needs a tail
      continue;
    }
    leading = false;
    stripped.push_back(c);
  }
  size_t last = stripped.rfind(u'.');
  size_t first = stripped.find(u'.');
  if (first != last) lossy = true;
  size_t n = 0;
  // Without a period `first` is npos, and the loop runs to the end or to the eighth character.
  for (size_t i = 0; i < stripped.size() && i != first; ++i) {
    if (n == 8) {
      lossy = true;
      break;
    }
    plan.shortName[n++] = OemByte(stripped[i], lossy);
  }
  // Happens when nothing is left, as with a name made of spaces. `lossy` is already set then.
  if (n == 0) plan.shortName[0] = '_';
  if (last != std::u16string::npos) {
    size_t e = 0;
    for (size_t i = last + 1; i < stripped.size(); ++i) {
      if (e == 3) {
        lossy = true;
        break;
      }
      plan.shortName[8 + e++] = OemByte(stripped[i], lossy);
    }
  }
  if (plan.shortName[0] == 0xE5) plan.shortName[0] = 0x05;
  plan.needsTail = lossy;
  return plan;
}

ShortName WithNumericTail(const ShortName& basis, unsigned n) {
  std::string tail = std::to_string(n);
  tail.insert(tail.begin(), '~');
  size_t len = 8;
  while (len > 0 && basis[len - 1] == ' ') --len;
  // The tail replaces the end of a full name but follows a shorter one directly: "LONGFILE" with
  // 12 becomes "LONGF~12", "MYFILE" with 1 becomes "MYFILE~1". At most seven places go to the
  // tail, so the first character of the basis stays.
  size_t keep = std::min(len, 8 - std::min<size_t>(tail.size(), 7));
  ShortName out = basis;
  for (size_t i = keep; i < 8; ++i) out[i] = ' ';
  for (size_t i = 0; i < tail.size() && keep + i < 8; ++i) {
    out[keep + i] = static_cast<uint8_t>(tail[i]);
  }
  return out;
}

}  // namespace plat::fs
