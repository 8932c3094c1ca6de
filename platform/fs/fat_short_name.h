// 8.3 short names: their text, the checksum that ties long-name entries to
// them, and the short name a new long name is stored under.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace plat::fs {

using ShortName = std::array<uint8_t, 11>;  // 8 name and 3 extension bytes, blank padded

// Bits of a directory entry's byte 12 that show a short name in lower case.
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;

uint8_t LfnChecksum(const ShortName& name);

// "NAME.EXT" as the entry shows it, with the lower-case flags applied.
std::u16string ShortNameToText(const ShortName& name, uint8_t caseFlags);

// The 11 bytes of a text of at most 11 OEM characters (a volume label),
// blank padded; characters outside code page 437 become '_'.
ShortName LabelBytes(const std::u16string& text);

// True when `name` may name a file: 1 to 255 UTF-16 units, no control
// characters and none of \ / : * ? " < > |, and not "." or "..".
bool IsValidLongName(const std::u16string& name);

// How a long name is stored. With needsLfn clear the short entry holds the
// name alone (maybe lower-cased through caseFlags); with needsTail set the
// short name is only a basis that still needs a unique "~N" tail.
struct NamePlan {
  ShortName shortName{};
  uint8_t caseFlags = 0;
  bool needsLfn = false;
  bool needsTail = false;
};
NamePlan PlanName(const std::u16string& longName);

// `basis` with the numeric tail "~n" cut into its name part.
ShortName WithNumericTail(const ShortName& basis, unsigned n);

}  // namespace plat::fs
