/*
 * Runs IniDocument on in-memory text and checks the result, without touching a file. The
 * table-driven test makes one edit per case and compares the whole text afterwards, so a lost line
 * ending or a moved comment fails as surely as a wrong value. The two tests at the end cover the
 * listings and names given with blanks around them.
 */
#include "platform/profile/ini_document.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

// The null fields choose the operation: a null key is tested first, so `value` plays no part in a
// section delete.
struct EditCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;    // null: delete the section
  const char* value;  // null: delete the key
  const char* after;
};

class IniDocumentEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniDocumentEdit, ChangesOnlyWhatItConcerns) {
  const EditCase& c = GetParam();
  IniDocument doc(c.before);
  if (!c.key) {
    doc.DeleteSection(c.section);
  } else if (!c.value) {
    doc.DeleteKey(c.section, c.key);
  } else {
    doc.SetValue(c.section, c.key, c.value);
  }
  EXPECT_EQ(doc.Text(), c.after);
}

// The line-ending cases differ on purpose. A key added after an unended "a=1" gives that line the
// file's CRLF and stays unended itself, while an added section ends its own lines. Blank lines
// belong to the section above them, so deleting [A] also takes the blank before [B].
const EditCase kEdits[] = {
    {"ReplacesFirstMatchKeepingLayout", "; head\r\n[A]\r\n  Key =  old  \r\nkey=second\r\n", "a",
     "KEY", "new", "; head\r\n[A]\r\n  Key =  new\r\nkey=second\r\n"},
    {"ReplacesEmptyValue", "[A]\nk=\n", "A", "k", "v", "[A]\nk=v\n"},
    {"AddsAfterLastEntryBeforeBlanksAndComments", "[A]\r\na=1\r\n\r\n; about B\r\n[B]\r\nb=2\r\n",
     "A", "n", "x", "[A]\r\na=1\r\nn=x\r\n\r\n; about B\r\n[B]\r\nb=2\r\n"},
    {"AddsToEmptySectionAfterHeader", "[A]\n\n[B]\n", "a", "k", "v", "[A]\nk=v\n\n[B]\n"},
    {"AddsSectionAtEndInFileStyle", "[A]\na=1\n", "B", "k", "v", "[A]\na=1\n[B]\nk=v\n"},
    {"AddsSectionToFileWithoutFinalNewline", "[A]\r\na=1", "B", "k", "v",
     "[A]\r\na=1\r\n[B]\r\nk=v\r\n"},
    {"AddsKeyToLastLineWithoutFinalNewline", "[A]\r\na=1", "A", "k", "v", "[A]\r\na=1\r\nk=v"},
    {"NewFileUsesCrLf", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"KeepsMixedLineEndings", "[A]\r\na=1\nb=2\r\n", "A", "b", "3", "[A]\r\na=1\nb=3\r\n"},
    {"LineWithoutEqualsIsNotAKey", "[A]\nk\n", "A", "k", "v", "[A]\nk\nk=v\n"},
    {"CommentIsNotAKey", "[A]\nk=1\n;k=2\n", "A", "k", "v", "[A]\nk=v\n;k=2\n"},
    {"AddsBeforeClosingComment", "[A]\n;k=1\n", "A", "k", "v", "[A]\nk=v\n;k=1\n"},
    {"SecondSectionOfSameNameUntouched", "[A]\na=1\n[a]\nk=2\n", "A", "k", "3",
     "[A]\na=1\nk=3\n[a]\nk=2\n"},
    {"DeletesFirstMatchingKey", "[A]\n; c\nk=1\nk=2\n", "a", "K", nullptr, "[A]\n; c\nk=2\n"},
    {"DeletesMissingKeyChangesNothing", "[A]\nk=1\n", "A", "x", nullptr, "[A]\nk=1\n"},
    {"DeletesEverySectionOfTheName", "top=1\n[A]\na=1\n\n[B]\nb=1\n[a]\nc=1\n", "A", nullptr,
     nullptr, "top=1\n[B]\nb=1\n"},
    {"KeepsUtf8ByteOrderMark", "\xEF\xBB\xBF[A]\na=1\n", "A", "a", "2", "\xEF\xBB\xBF[A]\na=2\n"},
    {"PassesBytesThrough", "[\xB2\xCE\xCA\xFD]\n\xC3\xFB=\xD6\xB5\n", "\xB2\xCE\xCA\xFD",
     "\xC3\xFB", "\xE6\x96\xB0", "[\xB2\xCE\xCA\xFD]\n\xC3\xFB=\xE6\x96\xB0\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniDocumentEdit, testing::ValuesIn(kEdits),
                         [](const testing::TestParamInfo<EditCase>& param) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and hold only letters and digits.
                           return std::string(param.param.name);
                         });

TEST(IniDocument, ListsSectionsAndKeys) {
  // "noequals", the comment and the nameless "[]" must not be listed. KeyNames("a") stops at the
  // first [A], so `z` from the later [a] is absent.
  IniDocument doc("k0=1\n[A]\na=1\n;c=2\nnoequals\nb = 2\n[]\n[B]\n[a]\nz=1\n");
  EXPECT_EQ(doc.SectionNames(), (std::vector<std::string>{"A", "B", "a"}));
  EXPECT_EQ(doc.KeyNames("a"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(doc.KeyNames("B").empty());
  EXPECT_TRUE(doc.HasSection("b"));
  EXPECT_FALSE(doc.FindValue("", "k0"));  // keys before the first section belong to none
}

TEST(IniDocument, FindsKeyNamedWithBlanks) {
  IniDocument doc("[A]\nk=1\n");
  // The blank after `n` must not reach the stored name, or the plain "n" below would not match it.
  doc.SetValue("A", "n ", "2");
  ASSERT_TRUE(doc.FindValue(" a ", "k\t"));
  EXPECT_EQ(*doc.FindValue(" a ", "k\t"), "1");
  ASSERT_TRUE(doc.FindValue("A", "n"));
  EXPECT_EQ(*doc.FindValue("A", "n"), "2");
  EXPECT_EQ(doc.KeyNames("A"), (std::vector<std::string>{"k", "n"}));
}

}  // namespace
}  // namespace plat
