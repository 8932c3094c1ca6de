/*
 * Checks the name rules that FAT folders depend on: turning a long name into an 8.3 plan, numeric
 * tails, 8.3 names back to text, valid long names, UTF conversion and file patterns. The two large
 * tables run through parameterized tests, one row per case. Names are written as UTF-8 and
 * converted first, so a broken conversion would make those tests fail too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fs/fat_short_name.h"
#include "platform/fs/unicode_text.h"
#include "platform/fs/wildcard.h"

namespace plat::fs {
namespace {

std::u16string U(const std::string& utf8) {
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16(utf8, out)) << utf8;
  return out;
}

std::string Bytes(const ShortName& n) {
  return std::string(n.begin(), n.end());
}

// One long name with the plan expected for it. Non-ASCII letters are given as bytes, in UTF-8 on
// the left and in the 8.3 code page on the right.
struct PlanCase {
  const char* longName;
  const char* shortName;  // 11 bytes
  uint8_t caseFlags;
  bool needsLfn;
  bool needsTail;
};

class PlanNameTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanNameTest, StoresNameAsWindowsDoes) {
  const PlanCase& c = GetParam();
  NamePlan plan = PlanName(U(c.longName));
  // The length is given so that a comparison always covers 11 bytes, padding included.
  EXPECT_EQ(Bytes(plan.shortName), std::string(c.shortName, 11));
  EXPECT_EQ(plan.caseFlags, c.caseFlags);
  EXPECT_EQ(plan.needsLfn, c.needsLfn);
  EXPECT_EQ(plan.needsTail, c.needsTail);
}

// An all-lower part needs only a case flag, while mixed case needs a long name. A tail is needed
// only when something is lost: "long file name" loses spaces and letters, "a+b" its plus sign. The
// accented letter has a code page byte of its own, 0x90, so nothing is lost and no tail follows.
INSTANTIATE_TEST_SUITE_P(
    Names, PlanNameTest,
    testing::Values(PlanCase{"README.TXT", "README  TXT", 0, false, false},
                    PlanCase{"readme.txt", "README  TXT", kCaseLowerBase | kCaseLowerExt, false,
                             false},
                    PlanCase{"readme.TXT", "README  TXT", kCaseLowerBase, false, false},
                    PlanCase{"NOEXT", "NOEXT      ", 0, false, false},
                    PlanCase{"ReadMe.txt", "README  TXT", 0, true, false},
                    PlanCase{"long file name.txt", "LONGFILETXT", 0, true, true},
                    PlanCase{"archive.tar.gz", "ARCHIVE GZ ", 0, true, true},
                    PlanCase{".bashrc", "BASHRC     ", 0, true, true},
                    PlanCase{"caf\xC3\xA9.txt", "CAF\x90    TXT", 0, true, false},
                    PlanCase{"a+b.txt", "A_B     TXT", 0, true, true},
                    PlanCase{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__      TXT", 0, true, true},
                    PlanCase{"abcdefghi", "ABCDEFGH   ", 0, true, true}));

// The tilde and digits must fit in the eight name bytes: ~1 leaves six of LONGFILE, ~10 leaves
// five. After a shorter name the tail follows directly, and the extension is untouched.
TEST(ShortNameTest, NumericTailShortensTheNamePart) {
  ShortName basis;
  std::string b = "LONGFILETXT";
  std::copy(b.begin(), b.end(), basis.begin());
  EXPECT_EQ(Bytes(WithNumericTail(basis, 1)), "LONGFI~1TXT");
  EXPECT_EQ(Bytes(WithNumericTail(basis, 10)), "LONGF~10TXT");
  std::string s = "AB      C  ";
  std::copy(s.begin(), s.end(), basis.begin());
  EXPECT_EQ(Bytes(WithNumericTail(basis, 2)), "AB~2    C  ");
}

TEST(ShortNameTest, TextAppliesCaseFlagsAndDeletedMarkerEscape) {
  ShortName n;
  std::string s = "README  TXT";
  std::copy(s.begin(), s.end(), n.begin());
  EXPECT_EQ(ShortNameToText(n, 0), u"README.TXT");
  EXPECT_EQ(ShortNameToText(n, kCaseLowerBase | kCaseLowerExt), u"readme.txt");
  // 0xE5 in the first byte would mark the entry as deleted. Read back as 0xE5, it is a small sigma
  // in code page 437.
  n[0] = 0x05;  // a first byte 0xE5 is stored as 0x05
  EXPECT_EQ(ShortNameToText(n, 0)[0], char16_t{0x03C3});
}

// Characters such as ; , = and [ are allowed in long names, and 255 units is the longest length
// accepted.
TEST(ShortNameTest, LongNameValidity) {
  EXPECT_TRUE(IsValidLongName(u"a b;c,d=e[f].txt"));
  EXPECT_FALSE(IsValidLongName(u""));
  EXPECT_FALSE(IsValidLongName(u"a:b"));
  EXPECT_FALSE(IsValidLongName(u"a*b"));
  EXPECT_FALSE(IsValidLongName(u".."));
  EXPECT_FALSE(IsValidLongName(std::u16string(256, u'x')));
  EXPECT_TRUE(IsValidLongName(std::u16string(255, u'x')));
}

TEST(UnicodeTextTest, RejectsMalformedUtf8AndKeepsSurrogatePairs) {
  std::u16string out;
  EXPECT_FALSE(Utf8ToUtf16("\xC0\x80", out));      // overlong
  EXPECT_FALSE(Utf8ToUtf16("\xED\xA0\x80", out));  // surrogate
  EXPECT_FALSE(Utf8ToUtf16("\xE2\x82", out));      // cut short
  EXPECT_FALSE(Utf8ToUtf16("\xFF", out));
  ASSERT_TRUE(Utf8ToUtf16("\xF0\x9F\x98\x80", out));
  // The character lies above U+FFFF, so it takes two UTF-16 units.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(out), "\xF0\x9F\x98\x80");
  EXPECT_TRUE(EqualNoCase(U("\xC3\xA9t\xC3\xA9"), U("\xC3\x89T\xC3\x89")));
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class WildcardTest : public testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, FollowsWindowsRules) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchesFilePattern(U(c.pattern), U(c.name)), c.matches)
      << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTest,
    testing::Values(MatchCase{"*", "abc", true}, MatchCase{"*.*", "noext", true},
                    MatchCase{"*.txt", "a.txt", true}, MatchCase{"*.txt", "A.TXT", true},
                    MatchCase{"*.txt", "a.txt.bak", false}, MatchCase{"*.txt", "a.b.txt", true},
                    MatchCase{"*.", "noext", true}, MatchCase{"*.", "a.b", false},
                    MatchCase{"?.txt", "a.txt", true}, MatchCase{"?.txt", "ab.txt", false},
                    MatchCase{"a?", "a", true}, MatchCase{"a??.txt", "a.txt", true},
                    MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
                    MatchCase{"TEST*", "testfile.tmp", true}, MatchCase{"*a*", "banana", true},
                    MatchCase{"x*y", "xa", false}, MatchCase{"*.t?t", "a.txt", true},
                    MatchCase{"abc", "ABC", true}, MatchCase{"abc", "abcd", false}));

}  // namespace
}  // namespace plat::fs
