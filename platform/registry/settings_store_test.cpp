/*
 * Exercises the settings store through its public calls, mostly on a registry file in a fresh
 * temporary folder for each test. Typed writes go through one store object and are often read back
 * through a second one on the same path, so that the answer must come from the file and not from
 * memory. Other tests compare the file's exact text, put text there behind the store's back, block
 * its folder, or write from many threads. The last test leaves that pattern and checks how the
 * default file name and the process-wide store follow the environment.
 */
#include "platform/registry/settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/format.h"
#include "platform/base/win_types.h"

namespace plat::reg {
namespace {
namespace fs = std::filesystem;

constexpr char kPelloria[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria";
constexpr char kOption[] =
    "HKEY_CURRENT_USER\\Software\\Local AppWizard-Generated Applications\\Orlendt Zamble "
    "Test\\Option";

class SettingsStoreTest : public testing::Test {
 protected:
  // mkdtemp replaces the six X's inside the buffer it is given, so the pattern is a modifiable
  // string and holds the real folder name afterwards. The "flashtools" folder below it is not made
  // here: the first successful write of a store has to create it.
  void SetUp() override {
    std::string pattern = testing::TempDir() + "settings_store_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "flashtools/registry.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Text() {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Writes the file directly, without the store's lock or rename, as a foreign program might. The
  // stream is a temporary that closes at the end of the statement, so the text is on file before
  // the next store call.
  void PutText(const std::string& text) {
    fs::create_directories(fs::path(file_).parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  fs::path dir_;
  std::string file_;
};

TEST_F(SettingsStoreTest, TypedValuesWithDefaultsAndTypeChecks) {
  SettingsStore store(file_);
  SettingStatus status = SettingStatus::kOk;
  EXPECT_EQ(store.GetDword(kPelloria, "Maximum Speed", 150, &status), 150u);
  EXPECT_EQ(status, SettingStatus::kMissing);
  EXPECT_FALSE(fs::exists(file_));  // reading creates nothing

  ASSERT_EQ(store.SetDword(kPelloria, "Maximum Speed", 300), kErrorSuccess);
  ASSERT_EQ(store.SetString(kOption, "Log Dest:", "D:\\logs"), kErrorSuccess);
  const uint8_t blob[] = {0, 1, 0xFF};
  ASSERT_EQ(store.SetBinary(kPelloria, "Blob", blob), kErrorSuccess);

  // The name differs from the one written only in case, and the stored 300 must win over the
  // default 150.
  EXPECT_EQ(store.GetDword(kPelloria, "maximum speed", 150, &status), 300u);
  EXPECT_EQ(status, SettingStatus::kOk);
  EXPECT_EQ(store.GetString(kOption, "LOG DEST:", "", &status), "D:\\logs");
  EXPECT_EQ(status, SettingStatus::kOk);
  EXPECT_EQ(store.GetBinary(kPelloria, "Blob", {}, &status), std::vector<uint8_t>(blob, blob + 3));

  // A value of another type is reported and gives the default.
  EXPECT_EQ(store.GetDword(kOption, "Log Dest:", 7, &status), 7u);
  EXPECT_EQ(status, SettingStatus::kWrongType);
  EXPECT_EQ(store.GetString(kPelloria, "Maximum Speed", "dflt", &status), "dflt");
  EXPECT_EQ(status, SettingStatus::kWrongType);
  // The type is right but two bytes are not a REG_DWORD, so a typed read must report the wrong
  // type and give the default, here 9, instead of a number built from part of the data.
  ASSERT_EQ(store.SetValue(kPelloria, "Short", Value{kRegDword, {1, 2}}), kErrorSuccess);
  EXPECT_EQ(store.GetDword(kPelloria, "Short", 9, &status), 9u);
  EXPECT_EQ(status, SettingStatus::kWrongType);

  // Another store on the same file, as in the next run, sees it all.
  SettingsStore later(file_);
  EXPECT_EQ(later.GetDword("hkey_local_machine\\software\\PELLORIA", "Maximum Speed", 0), 300u);
  EXPECT_EQ(later.GetString(kOption, "Log Dest:", ""), "D:\\logs");
}

TEST_F(SettingsStoreTest, FileFormIsReadableText) {
  SettingsStore store(file_);
  ASSERT_EQ(store.SetDword(kPelloria, "Passes", 1), kErrorSuccess);
  ASSERT_EQ(store.SetString(kPelloria, "Name \"q\"", "a\\b\n"), kErrorSuccess);
  ASSERT_EQ(store.SetValue(kPelloria, "", Value{kRegBinary, {0xAB}}), kErrorSuccess);
  ASSERT_EQ(store.SetValue(kPelloria, "Multi", Value{kRegMultiSz, {'a', 0, 0}}), kErrorSuccess);
  // Creating Pelloria also writes a section for SOFTWARE above it, but none for the root. Values
  // stand in the order they were set, the default value has an empty quoted name, and a type
  // without a form of its own, such as the multi-string, is written with its number, 7.
  EXPECT_EQ(Text(),
            "; Settings of the flashtools programs, in the shape of registry keys.\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
            "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria]\n"
            "\"Passes\"=dword:00000001\n"
            "\"Name \\\"q\\\"\"=sz:\"a\\\\b\\n\"\n"
            "\"\"=hex:ab\n"
            "\"Multi\"=hex(7):61,00,00\n");
}

TEST_F(SettingsStoreTest, EveryValueShapeRoundTrips) {
  // Each entry aims at one branch of the writer or parser: strings with no NUL or an inner one
  // cannot use the quoted form, empty data must stay empty, and names may hold control bytes,
  // non-ASCII bytes or the file's own punctuation.
  const std::vector<std::pair<std::string, Value>> values = {
      {"dword", Value{kRegDword, {1, 2, 3, 4}}},
      {"text", Value{kRegSz, {'h', 'i', 0}}},
      {"gbk \xB2\xE2", Value{kRegSz, {0xD6, 0xB5, 0}}},
      {"ctl\t\x01", Value{kRegSz, {'"', '\\', '\r', '\n', 0x7F, 0x02, 0}}},
      {"no nul", Value{kRegSz, {'a', 'b'}}},
      {"inner nul", Value{kRegSz, {'a', 0, 'b', 0}}},
      {"expand", Value{kRegExpandSz, {'%', 'T', '%', 0}}},
      {"empty sz", Value{kRegSz, {}}},
      {"binary", Value{kRegBinary, {}}},
      {"qword", Value{11, {1, 2, 3, 4, 5, 6, 7, 8}}},
      {"none", Value{kRegNone, {9}}},
      {"=[weird];", Value{kRegDword, {0, 0, 0, 0x80}}},
  };
  // The percent sign, the bracket and the control byte would break a section line if written raw.
  // In the file this path ends in "100%25 odd%5Dkey\%01".
  const std::string key = "HKEY_CURRENT_USER\\Software\\100% odd]key\\\x01";
  {
    // This store is gone before the reading starts, so the values below can only come from the
    // file.
    SettingsStore store(file_);
    for (const auto& [name, value] : values)
      ASSERT_EQ(store.SetValue(key, name, value), kErrorSuccess);
  }
  SettingsStore store(file_);
  ASSERT_TRUE(store.KeyExists(key));
  std::vector<std::string> names;
  for (const auto& [name, value] : values) {
    names.push_back(name);
    Value read;
    ASSERT_TRUE(store.QueryValue(key, name, read)) << name;
    EXPECT_EQ(read.type, value.type) << name;
    EXPECT_EQ(read.data, value.data) << name;
  }
  // Equal lists also prove that the order of setting survives the file, and that no extra value
  // appeared.
  EXPECT_EQ(store.ValueNames(key), names);
}

TEST_F(SettingsStoreTest, KeysValuesAndDeletion) {
  SettingsStore store(file_);
  bool created = false;
  ASSERT_EQ(store.CreateKey("HKEY_CURRENT_USER\\Software\\B\\x", &created), kErrorSuccess);
  EXPECT_TRUE(created);
  // The same key in other case is found, not added, so `created` must be set back to false from
  // the true of the call before.
  ASSERT_EQ(store.CreateKey("HKEY_CURRENT_USER\\software\\b\\X", &created), kErrorSuccess);
  EXPECT_FALSE(created);
  ASSERT_EQ(store.CreateKey("HKEY_CURRENT_USER\\Software\\a"), kErrorSuccess);
  ASSERT_EQ(store.CreateKey("HKEY_CURRENT_USER\\Software\\_c"), kErrorSuccess);
  ASSERT_EQ(store.CreateKey("HKEY_CURRENT_USER\\Software\\A b"), kErrorSuccess);
  // Sorted as Windows sorts, by upper case: "_" comes after the letters.
  EXPECT_EQ(store.SubKeys("HKEY_CURRENT_USER\\Software"),
            (std::vector<std::string>{"a", "A b", "B", "_c"}));
  // Doubled and trailing backslashes are ignored when a path is looked up.
  EXPECT_TRUE(store.KeyExists("HKEY_CURRENT_USER\\\\Software\\B\\"));
  EXPECT_FALSE(store.KeyExists("HKEY_CURRENT_USER\\Software\\Z"));

  ASSERT_EQ(store.SetDword("HKEY_CURRENT_USER\\Software\\a", "One", 1), kErrorSuccess);
  ASSERT_EQ(store.SetDword("HKEY_CURRENT_USER\\Software\\a", "Two", 2), kErrorSuccess);
  // Setting "ONE" changes the value first set as "One": the old spelling and place remain in the
  // list, while the number becomes 3.
  ASSERT_EQ(store.SetDword("HKEY_CURRENT_USER\\Software\\a", "ONE", 3), kErrorSuccess);
  EXPECT_EQ(store.ValueNames("HKEY_CURRENT_USER\\Software\\a"),
            (std::vector<std::string>{"One", "Two"}));
  EXPECT_EQ(store.GetDword("HKEY_CURRENT_USER\\Software\\a", "one", 0), 3u);

  EXPECT_EQ(store.DeleteValue("HKEY_CURRENT_USER\\Software\\a", "two"), kErrorSuccess);
  EXPECT_EQ(store.DeleteValue("HKEY_CURRENT_USER\\Software\\a", "two"), kErrorFileNotFound);
  EXPECT_EQ(store.DeleteValue("HKEY_CURRENT_USER\\Software\\none", "x"), kErrorFileNotFound);
  // B still holds x, so it cannot go until x has been deleted; the same call then succeeds once
  // and reports a missing key after that.
  EXPECT_EQ(store.DeleteKey("HKEY_CURRENT_USER\\Software\\B"), kErrorAccessDenied);
  EXPECT_EQ(store.DeleteKey("HKEY_CURRENT_USER\\Software\\B\\x"), kErrorSuccess);
  EXPECT_EQ(store.DeleteKey("HKEY_CURRENT_USER\\Software\\B"), kErrorSuccess);
  EXPECT_EQ(store.DeleteKey("HKEY_CURRENT_USER\\Software\\B"), kErrorFileNotFound);
  EXPECT_EQ(store.SubKeys("HKEY_CURRENT_USER\\Software"),
            (std::vector<std::string>{"a", "A b", "_c"}));
}

TEST_F(SettingsStoreTest, DamagedLinesAreKeptAndChangesFromOutsideAreSeen) {
  // Mixes carriage returns, a line before the first key, a dword with two digits instead of eight,
  // a line without a value and a repeated name. Only the first "Passes" is readable as a value.
  PutText(
      "garbage before\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria]\r\n"
      "\"Passes\"=dword:00000005\r\n\"Broken\"=dword:12\r\nno value here\r\n"
      "\"Passes\"=dword:00000006\r\n");
  SettingsStore store(file_);
  EXPECT_EQ(store.GetDword(kPelloria, "Passes", 0), 5u);  // the first of a repeated name
  ASSERT_EQ(store.SetDword(kPelloria, "Erase Type", 1), kErrorSuccess);
  std::string text = Text();
  // The write of "Erase Type" rebuilt the whole file, so these lines survive only because the
  // parser kept them. They now end in a bare newline, as the carriage returns are dropped on
  // reading.
  for (const char* kept : {"garbage before\n", "\"Broken\"=dword:12\n", "no value here\n",
                           "\"Passes\"=dword:00000006\n", "\"Erase Type\"=dword:00000001\n"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }
  // Another program rewrites the file: the next read sees its content.
  PutText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria]\n\"Passes\"=dword:00000063\n");
  // Hexadecimal 63 is 99. "Erase Type" is absent from the new text, so its default of 7 shows that
  // nothing of the earlier content lingers.
  EXPECT_EQ(store.GetDword(kPelloria, "Passes", 0), 99u);
  EXPECT_EQ(store.GetDword(kPelloria, "Erase Type", 7), 7u);
}

TEST_F(SettingsStoreTest, FailedWriteReportsAndChangesNothing) {
  SettingsStore store(file_);
  ASSERT_EQ(store.SetDword(kPelloria, "Passes", 1), kErrorSuccess);
  // The store's folder is replaced by a plain file: no write can succeed.
  fs::path folder = fs::path(file_).parent_path();
  // The folder moves away with the registry file in it, which lets the test put the same file back
  // later.
  fs::rename(folder, dir_ / "moved");
  std::ofstream(folder) << "x";
  EXPECT_NE(store.SetDword(kPelloria, "Passes", 2), kErrorSuccess);
  EXPECT_EQ(store.GetDword(kPelloria, "Passes", 0), 0u);  // the file is gone from its place
  fs::remove(folder);
  fs::rename(dir_ / "moved", folder);
  // The value is 1 and not 2: the failed write left its change neither in the file nor in the
  // store's memory.
  EXPECT_EQ(store.GetDword(kPelloria, "Passes", 0), 1u);
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
  // Two stores on one file stand for two programs; 16 threads write through them.
  SettingsStore first(file_);
  SettingsStore second(file_);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      // Odd threads use one store and even threads the other, while the key depends on t % 3, so
      // both stores change the same keys. Each store has its own mutex, so only the lock file
      // keeps their read-change-write steps apart.
      SettingsStore& store = t % 2 ? first : second;
      for (int i = 0; i < 10; ++i) {
        // Every pair of t and i has its own name and number: t = 7 and i = 3 writes 703 to "v7.3"
        // under T1.
        ASSERT_EQ(store.SetDword(Format("HKEY_CURRENT_USER\\Software\\T%d", t % 3),
                                 Format("v%d.%d", t, i), static_cast<uint32_t>(t * 100 + i)),
                  kErrorSuccess);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  SettingsStore check(file_);
  for (int t = 0; t < 16; ++t) {
    for (int i = 0; i < 10; ++i) {
      // The largest number written is 1509, so the default cannot be mistaken for a stored value;
      // it would appear if one writer had overwritten another's change.
      EXPECT_EQ(check.GetDword(Format("HKEY_CURRENT_USER\\Software\\T%d", t % 3),
                               Format("v%d.%d", t, i), 0xFFFFFFFF),
                static_cast<uint32_t>(t * 100 + i));
    }
  }
}

TEST_F(SettingsStoreTest, DefaultFileFollowsTheEnvironment) {
  // Both variables are set at first, to show that FT_CONFIG_DIR wins; they are then removed one by
  // one to reach the next choice.
  setenv("FT_CONFIG_DIR", dir_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_EQ(DefaultSettingsFile(), file_);
  EXPECT_EQ(GetSettingsStore()->FilePath(), file_);
  unsetenv("FT_CONFIG_DIR");
  EXPECT_EQ(DefaultSettingsFile(), "/elsewhere/flashtools/registry.ini");
  // The default store was already made for the former path, so this checks that it is replaced
  // when the name changes.
  EXPECT_EQ(GetSettingsStore()->FilePath(), "/elsewhere/flashtools/registry.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultSettingsFile(),
            std::string(getenv("HOME")) + "/.config/flashtools/registry.ini");
  auto mine = std::make_shared<SettingsStore>(file_);
  SetSettingsStore(mine);
  // Compares the pointers: the installed object itself is handed out, not another store on the
  // same file.
  EXPECT_EQ(GetSettingsStore(), mine);
  SetSettingsStore(nullptr);
  EXPECT_NE(GetSettingsStore(), mine);
}

}  // namespace
}  // namespace plat::reg
