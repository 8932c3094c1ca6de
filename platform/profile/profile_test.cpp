/*
 * Tests the private-profile functions against real files, each test in a temporary folder of its
 * own. The fixture makes that folder the current directory and points the profile folder below it,
 * so "./x.ini" and the bare "x.ini" lead to different places. Tables cover the reading rules,
 * truncation and integers; the remaining tests write and then compare the file's bytes, its mode
 * or the last error. Since the fixture changes the current directory and the environment, both
 * shared by the whole process, these tests cannot run side by side in threads.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/profile/profile_path.h"

namespace plat {
namespace {
namespace fs = std::filesystem;

// A fresh folder per test, used as the current directory and as the profile folder.
class ProfileTest : public testing::Test {
 protected:
  // mkdtemp replaces the X's in the string itself, so `pattern` holds the real name afterwards.
  // The old directory is saved before the change for TearDown. The "profiles" folder is named but
  // not created, which lets a test see the first write create it.
  void SetUp() override {
    std::string pattern = testing::TempDir() + "profile_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    setenv("FT_PROFILE_DIR", (dir_ / "profiles").c_str(), 1);
  }
  // Goes back to the old directory before removing the temporary one, so the process is not left
  // in a deleted folder.
  void TearDown() override {
    unsetenv("FT_PROFILE_DIR");
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
  }
  // Binary mode keeps CRLF and LF as given. The unnamed stream closes at the end of the statement,
  // so the text is in the file before the code under test opens it.
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, so tests about absence ask fs::exists
  // instead.
  std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
  fs::path oldCwd_;
};

// A null `text` means that no file is written. `expected` is a string_view because the name lists
// hold NULs, where a plain C string would end early.
struct ReadCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* defaultValue;
  std::string_view expected;
};

// Joins the file fixture with the table parameter, so each row starts in an empty folder and no
// p.ini is left over from another row.
class ProfileRead : public ProfileTest, public testing::WithParamInterface<ReadCase> {};

// Reads each case through both overloads, and through both spellings of the separator. One
// expected text serves both, because neither length counts the extra NUL that closes a list.
TEST_P(ProfileRead, ReadsAsWindowsDoes) {
  const ReadCase& c = GetParam();
  if (c.text) Put("p.ini", c.text);
  char buffer[256];
  uint32_t n =
      GetPrivateProfileString(c.section, c.key, c.defaultValue, buffer, sizeof buffer, ".\\p.ini");
  EXPECT_EQ(std::string(buffer, n), c.expected);
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultValue, "./p.ini"), c.expected);
}

// In "FirstSectionWins" the key stands only in the second [a], which is never searched, so the
// default comes back. "EmptyValueIsNotDefault" holds for strings only; the integer reader does
// give its default for an empty value. The list rows state their length, 6, so that the NULs
// between names are compared too.
const ReadCase kReads[] = {
    {"Plain", "[Misc]\r\nMake Report=1\r\n", "Misc", "Make Report", "x", "1"},
    {"SectionAndKeyIgnoreCase", "[Customize Info]\nUSB VID=0x1234\n", "customize INFO", "usb vid",
     "", "0x1234"},
    {"FirstKeyWins", "[A]\nk=1\nK=2\n", "A", "k", "", "1"},
    {"FirstSectionWins", "[A]\nx=1\n[a]\nk=2\n", "A", "k", "d", "d"},
    {"BlanksAroundNamesAndValue", "  [ A ]  \n\t k \t=\t v w \t\n", "A", "k", "", "v w"},
    {"DoubleQuotesRemoved", "[A]\nk=\" padded \"\n", "A", "k", "", " padded "},
    {"SingleQuotesRemoved", "[A]\nk='x'\n", "A", "k", "", "x"},
    {"OnlyOnePairOfQuotesRemoved", "[A]\nk=\"\"x\"\"\n", "A", "k", "", "\"x\""},
    {"MismatchedQuotesKept", "[A]\nk=\"x'\n", "A", "k", "", "\"x'"},
    {"LoneQuoteKept", "[A]\nk=\"\n", "A", "k", "", "\""},
    {"EmptyValueIsNotDefault", "[A]\nk=\n", "A", "k", "d", ""},
    {"MissingKeyGivesDefault", "[A]\nk=1\n", "A", "other", "dflt", "dflt"},
    {"DefaultLosesTrailingBlanks", "", "A", "k", "  d e  ", "  d e"},
    {"NullDefaultIsEmpty", "", "A", "k", nullptr, ""},
    {"MissingFileGivesDefault", nullptr, "A", "k", "d", "d"},
    {"LineWithoutEqualsIsNotAKey", "[A]\nk\n", "A", "k", "d", "d"},
    {"CommentIsNotAKey", "[A]\n;k=1\n  ; k=2\n", "A", "k", "d", "d"},
    {"SemicolonInsideValueKept", "[A]\nk=1 ; note\n", "A", "k", "", "1 ; note"},
    {"MissingFinalNewline", "[A]\nk=v", "A", "k", "", "v"},
    {"CrLfLine", "[A]\r\nk=v\r\n", "A", "k", "", "v"},
    {"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "", "a=b"},
    {"HeaderWithTrailingText", "[A] ; the A part\nk=v\n", "A", "k", "", "v"},
    {"KeysBeforeFirstSectionIgnored", "k=1\n[A]\n", "A", "k", "d", "d"},
    {"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "", "v"},
    {"GbkBytesPassThrough", "[\xC5\xE4\xD6\xC3]\n\xC3\xFB\xB3\xC6=\xB2\xE2\xCA\xD4\n",
     "\xC5\xE4\xD6\xC3", "\xC3\xFB\xB3\xC6", "", "\xB2\xE2\xCA\xD4"},
    {"Utf8BytesPassThrough", "[A]\nlabel=\xE6\xB5\x8B\xE8\xAF\x95\n", "A", "label", "",
     "\xE6\xB5\x8B\xE8\xAF\x95"},
    {"EmptyKeyNameGivesDefault", "[A]\n=v\n", "A", "", "d", "d"},
    {"SectionNames", "top=1\n[A]\n[B]\nk=1\n[a]\n", nullptr, nullptr, "d",
     std::string_view("A\0B\0a\0", 6)},
    {"KeyNames", "[A]\nk1=1\n;c=1\nnoeq\nk2=\n[B]\nk3=1\n", "a", nullptr, "d",
     std::string_view("k1\0k2\0", 6)},
    {"KeyNamesOfMissingSectionGiveDefault", "[A]\n", "Z", nullptr, "d", "d"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& param) {
                           // Test names must be unique and made of letters and digits, so a new
                           // row needs such a name.
                           return std::string(param.param.name);
                         });

TEST_F(ProfileTest, ListsHoldEmbeddedNuls) {
  Put("p.ini", "[A]\nk1=1\nk2=2\n[B]\n");
  char buffer[64];
  // Filled with 'x' so that a NUL found later must have been written by the call.
  memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, "./p.ini"), 4u);
  // Compares one byte more than the returned 4, to include the NUL that closes the list.
  EXPECT_EQ(std::string(buffer, 5), std::string("A\0B\0\0", 5));
  ASSERT_EQ(GetPrivateProfileString("A", nullptr, "", buffer, sizeof buffer, "./p.ini"), 6u);
  EXPECT_EQ(std::string(buffer, 7), std::string("k1\0k2\0\0", 7));
}

struct TruncCase {
  const char* section;
  const char* key;
  uint32_t size;
  uint32_t expectedReturn;
  std::string_view expectedBytes;  // the first `size` bytes of the buffer
};

// The key names "key" and "key2" take 9 bytes with their NULs and need 10 with the closing one. A
// buffer of 9 therefore keeps 7 bytes, "key", NUL, "key", and ends with two NULs. A cut name can
// thus look like a complete one, and only the returned size - 2 hints at it.
TEST_F(ProfileTest, TruncatesToTheBuffer) {
  Put("p.ini", "[Section]\nkey=abcdef\nkey2=1\n[S2]\n");
  const TruncCase cases[] = {
      {"Section", "key", 7, 6, std::string_view("abcdef\0", 7)},
      {"Section", "key", 4, 3, std::string_view("abc\0", 4)},
      {"Section", "key", 1, 0, std::string_view("\0", 1)},
      // Lists: the last name cut, two NULs, size - 2.
      {nullptr, nullptr, 12, 11, std::string_view("Section\0S2\0\0", 12)},
      {nullptr, nullptr, 11, 9, std::string_view("Section\0S\0\0", 11)},
      {nullptr, nullptr, 6, 4, std::string_view("Sect\0\0", 6)},
      {nullptr, nullptr, 1, 0, std::string_view("\0", 1)},
      {"Section", nullptr, 9, 7, std::string_view("key\0key\0\0", 9)},
  };
  for (const TruncCase& c : cases) {
    char buffer[32];
    memset(buffer, 'x', sizeof buffer);
    uint32_t n = GetPrivateProfileString(c.section, c.key, "", buffer, c.size, "./p.ini");
    EXPECT_EQ(n, c.expectedReturn) << c.size;
    EXPECT_EQ(std::string_view(buffer, c.size), c.expectedBytes) << c.size;
    // The byte just past the stated size must still hold the fill. A new case must stay below 32,
    // the real size of the array, for this read to be valid.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer, size " << c.size;
  }
  char untouched = 'x';
  // With size 0 there is no room even for a NUL, so the buffer must stay as it was.
  EXPECT_EQ(GetPrivateProfileString("Section", "key", "", &untouched, 0, "./p.ini"), 0u);
  EXPECT_EQ(untouched, 'x');
}

// `expected` is unsigned like the return value, so negative results are written as casts.
struct IntCase {
  const char* value;  // null: key missing
  int defaultValue;
  uint32_t expected;
};

// "0x1FFFFFFFF" has nine hex digits, and the top one is lost at 32 bits, which leaves 0xFFFFFFFF.
// The last row is 28 zeros and "1234": the 29 characters that count end with the 1.
TEST_F(ProfileTest, ReadsIntegersAsWindows) {
  const IntCase cases[] = {
      {"123", 7, 123},
      {"+45", 7, 45},
      {"-5", 7, static_cast<uint32_t>(-5)},
      {"0x1F", 7, 31},
      {"0XfF", 7, 255},
      {"-0x10", 7, static_cast<uint32_t>(-16)},
      {"4K", 7, 4},
      {"12 34", 7, 12},
      {"abc", 7, 0},
      {"0x", 7, 0},
      {"0xG", 7, 0},
      {"4294967297", 7, 1},  // wraps at 32 bits
      {"0x1FFFFFFFF", 7, 0xFFFFFFFF},
      {"\"42\"", 7, 42},  // quotes go before the number is read
      {"'0x10'", 7, 16},
      {"", 7, 7},  // an empty value gives the default, as in Win32
      {"\"\"", 7, 7},
      {nullptr, 0xFACECAF, 0xFACECAF},
      {nullptr, -257, static_cast<uint32_t>(-257)},
      // Only the first 29 characters are read.
      {"00000000000000000000000000001234", 7, 1},
  };
  for (const IntCase& c : cases) {
    std::string text = "[A]\n";
    // For a null value the file holds just the section header, which is the missing-key case.
    if (c.value) text += std::string("k = ") + c.value + "\n";
    Put("i.ini", text);
    // Section and key are asked for in the other case than the file has, so each row also relies
    // on matching without regard to case.
    EXPECT_EQ(GetPrivateProfileInt("a", "K", c.defaultValue, "./i.ini"), c.expected)
        << (c.value ? c.value : "(missing)");
  }
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 99, "./does-not-exist.ini"), 99u);
}

// One file goes through its whole life here, and each step builds on what the previous one left.
TEST_F(ProfileTest, WriteCreatesReplacesAndDeletes) {
  const char* file = ".\\w.ini";
  ASSERT_TRUE(WritePrivateProfileString("Customize Info", "Serial Number", "0x120", file));
  // A new file has no line ending to copy, so its lines get CRLF.
  EXPECT_EQ(Get(dir_ / "w.ini"), "[Customize Info]\r\nSerial Number=0x120\r\n");
  ASSERT_TRUE(WritePrivateProfileString("Update", "timestamp", "1200000000", file));
  // The names differ in case from those in the file. The value is replaced in place and the file
  // keeps its own spelling, as the comparison below shows.
  ASSERT_TRUE(WritePrivateProfileString("customize info", "serial number", "0x121", file));
  EXPECT_EQ(GetPrivateProfileInt("Customize Info", "Serial Number", 0, file), 0x121u);
  EXPECT_EQ(Get(dir_ / "w.ini"),
            "[Customize Info]\r\nSerial Number=0x121\r\n[Update]\r\ntimestamp=1200000000\r\n");
  ASSERT_TRUE(WritePrivateProfileString("Update", "timestamp", nullptr, file));
  EXPECT_EQ(GetPrivateProfileString("Update", "timestamp", "gone", file), "gone");
  ASSERT_TRUE(WritePrivateProfileString("Customize Info", nullptr, nullptr, file));
  // Deleting the last key of [Update] left its header standing, while deleting the other section
  // took header and lines together.
  EXPECT_EQ(Get(dir_ / "w.ini"), "[Update]\r\n");
  // Deleting from a file that is not there creates nothing.
  ASSERT_TRUE(WritePrivateProfileString("A", "k", nullptr, "./none.ini"));
  EXPECT_FALSE(fs::exists(dir_ / "none.ini"));
}

// The file uses LF and has no final newline. The added "Flash=2" goes after the last entry and
// before the comment, with LF; the blanks after "= 1" survive because that line is not the one
// written; and the last line, though rewritten, still ends without a newline.
TEST_F(ProfileTest, WriteKeepsEveryOtherLine) {
  const std::string before =
      "; station parameters\n\n[Configuration]\nUSB port mapping = 1   \n; old: 0\n\n"
      "[Misc]\nMake Report=1";
  Put("k.ini", before);
  ASSERT_TRUE(WritePrivateProfileString("Configuration", "Flash", "2", "./k.ini"));
  ASSERT_TRUE(WritePrivateProfileString("Misc", "Make Report", "0", "./k.ini"));
  EXPECT_EQ(
      Get(dir_ / "k.ini"),
      "; station parameters\n\n[Configuration]\nUSB port mapping = 1   \nFlash=2\n; old: 0\n\n"
      "[Misc]\nMake Report=0");
}

TEST_F(ProfileTest, RejectsLineBreaksThatWouldAddKeys) {
  Put("r.ini", "[A]\nk=1\n");
  // Cleared first, so that the code checked below must come from this call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "2\r\n[Other]\nx=1", "./r.ini"));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  EXPECT_FALSE(WritePrivateProfileString("A\n", "k", "2", "./r.ini"));
  EXPECT_FALSE(WritePrivateProfileString("A", "k\n", "2", "./r.ini"));
  EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "2", "./r.ini"));
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", nullptr));
  // The flush form succeeds without doing anything, and the final comparison shows that none of
  // these calls changed the file.
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "./r.ini"));
  EXPECT_EQ(Get(dir_ / "r.ini"), "[A]\nk=1\n");
}

TEST_F(ProfileTest, ResolvesFileNames) {
  // The folder must exist for ".\\sub/..\\top.ini" too: the system looks up "sub" before it steps
  // back out of it.
  fs::create_directories(dir_ / "sub");
  Put("sub/x.ini", "[A]\nk=sub\n");
  Put("top.ini", "[A]\nk=top\n");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", "sub\\x.ini"), "sub");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", ".\\sub\\x.ini"), "sub");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", ".\\sub/..\\top.ini"), "top");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", (dir_ / "sub/x.ini").c_str()), "sub");
  // A bare name is not the file in the current directory but one in the profile folder,
  // which the first write creates.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "none", "top.ini"), "none");
  // Reading through a bare name must not create the profile folder.
  EXPECT_FALSE(fs::exists(dir_ / "profiles"));
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "profile", "top.ini"));
  EXPECT_EQ(Get(dir_ / "profiles/top.ini"), "[A]\r\nk=profile\r\n");
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", "top.ini"), "profile");
  // Both files named top.ini now exist, and the "./" alone decides which one is read.
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", "./top.ini"), "top");
  // A folder that does not exist is not created for a path with a folder.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", ".\\missing\\x.ini"));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

// Removes the variables one after another, so each check reaches the next fallback. The last check
// builds its expected path from HOME, which must be set where the tests run. No file is opened, so
// the /tmp paths need not exist.
TEST_F(ProfileTest, ProfileFolderFollowsTheEnvironment) {
  setenv("FT_PROFILE_DIR", "/tmp/a", 1);
  EXPECT_EQ(ResolveProfilePath("x.ini"), "/tmp/a/x.ini");
  unsetenv("FT_PROFILE_DIR");
  setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  EXPECT_EQ(ProfileFolder(), "/tmp/cfg/flashtools");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(ProfileFolder(), std::string(getenv("HOME")) + "/.config/flashtools");
  // Starts as true so that the check proves the call stored false.
  bool inFolder = true;
  EXPECT_EQ(ResolveProfilePath(".\\a\\b.ini", &inFolder), "./a/b.ini");
  EXPECT_FALSE(inFolder);
  EXPECT_EQ(ResolveProfilePath(nullptr), "");
}

TEST_F(ProfileTest, WriteReplacesTheFileAndKeepsItsMode) {
  Put("m.ini", "[A]\nk=1\n");
  // The mode is set explicitly, so that keeping it can be told apart from a new file's usual mode.
  ASSERT_EQ(chmod((dir_ / "m.ini").c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat((dir_ / "m.ini").c_str(), &before), 0);
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", "./m.ini"));
  struct stat after {};
  ASSERT_EQ(stat((dir_ / "m.ini").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file renamed into place
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  // The one entry is m.ini. The folder began empty, and a path with "./" does not create the
  // profile folder.
  EXPECT_EQ(files, 1);
}

// A rename onto the link's own name would put a plain file in its place. The write must therefore
// go to the target, leaving the link pointing at the changed file.
TEST_F(ProfileTest, WriteThroughSymlinkKeepsTheLink) {
  fs::create_directories(dir_ / "real");
  Put("real/t.ini", "[A]\nk=1\n");
  fs::create_symlink(dir_ / "real/t.ini", dir_ / "link.ini");
  ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", "./link.ini"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(Get(dir_ / "real/t.ini"), "[A]\nk=2\n");
}

// A directory is used as the unreadable file, since reading it as a file fails whatever rights the
// user has. A write must stop with the read's error, while a read just gives the default.
TEST_F(ProfileTest, UnreadableFileIsNotOverwritten) {
  fs::create_directories(dir_ / "adir");
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", "./adir"));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_TRUE(fs::is_directory(dir_ / "adir"));
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 5, "./adir"), 5u);
}

TEST_F(ProfileTest, ReadOnlyFolderFailsAndKeepsTheFile) {
  // Permission bits do not hold root back, so the write would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  fs::create_directories(dir_ / "ro");
  Put("ro/s.ini", "[A]\nk=1\n");
  // The file itself stays writable. The folder refuses new entries, which replacing a file by
  // rename needs.
  ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0555), 0);
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("A", "k", "2", "./ro/s.ini"));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  EXPECT_EQ(GetPrivateProfileInt("A", "k", 0, "./ro/s.ini"), 1u);
  // The write permission is given back so that TearDown can remove the file inside.
  chmod((dir_ / "ro").c_str(), 0755);
}

}  // namespace
}  // namespace plat
