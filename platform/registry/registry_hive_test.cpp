/*
 * Checks saving, restoring and loading of key trees against a temporary store. Fill builds a tree
 * with awkward data through the registry calls, and Dump turns the store's state into text, so
 * that a test can compare the state before and after an operation. Files that are no saved trees
 * must leave that text unchanged.
 */
#include "platform/registry/registry_hive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/registry/settings_store.h"
#include "platform/registry/temp_store_for_test.h"

namespace plat::reg {
namespace {
namespace fs = std::filesystem;

constexpr char kBase[] = "HKEY_CURRENT_USER\\Software\\Station";

class RegistryHiveTest : public TempStoreTest {
 protected:
  // Creates the key with the keys above it when missing, otherwise opens it; the caller closes the
  // handle. EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
  // value.
  Hkey Open(const char* subKey) {
    Hkey key = kHkeyNull;
    uint32_t disposition = 0;
    EXPECT_EQ(RegCreateKeyEx(kHkeyCurrentUser, subKey, 0, nullptr, kRegOptionNonVolatile,
                             kKeyAllAccess, nullptr, &key, &disposition),
              kErrorSuccess);
    return key;
  }
  // Every key below `path` with its values, one line each, for comparison.
  std::string Dump(const std::string& path, const std::string& shown = "") {
    // `shown` starts empty and grows by the subkey names only, so two equal trees give the same
    // text wherever they lie in the store.
    std::string out = "[" + shown + "]\n";
    for (const std::string& name : store_->ValueNames(path)) {
      Value v;
      EXPECT_TRUE(store_->QueryValue(path, name, v));
      out += name + "=" + std::to_string(v.type) + ":";
      for (uint8_t b : v.data) out += std::to_string(b) + ",";
      out += "\n";
    }
    for (const std::string& sub : store_->SubKeys(path)) {
      out += Dump(path + "\\" + sub, shown + "\\" + sub);
    }
    return out;
  }
  std::string File(const char* name) const { return (dir_ / name).string(); }
  void Write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
};

// Gives the key a number, a string, a default value and subkeys. It has fatal assertions, which
// leave only this function and not the calling test.
void Fill(Hkey key) {
  uint32_t count = 7;
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, kRegDword, &count, 4), kErrorSuccess);
  // Line break, quotes, backslash and bytes above 0x7F are what a line-based text form has to
  // escape or keep. sizeof includes the NUL, so the terminator is stored too.
  const char text[] = "line\r\n\"quoted\" \\ \xD6\xD0";
  ASSERT_EQ(RegSetValueEx(key, "Text", 0, kRegSz, text, sizeof text), kErrorSuccess);
  const uint8_t bytes[] = {0, 1, 0xFF};
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, kRegBinary, bytes, sizeof bytes), kErrorSuccess);
  Hkey sub = kHkeyNull;
  uint32_t disposition = 0;
  // Creates "Slots" on the way to "Slot 1", so the saved tree has a key that holds no values but
  // has a subkey.
  ASSERT_EQ(RegCreateKeyEx(key, "Slots\\Slot 1", 0, nullptr, 0, kKeyAllAccess, nullptr, &sub,
                           &disposition),
            kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(sub, "Port", 0, kRegSz, "3-1", 4), kErrorSuccess);
  RegCloseKey(sub);
  // A key with neither values nor subkeys must come back as well.
  ASSERT_EQ(RegCreateKeyEx(key, "Empty", 0, nullptr, 0, kKeyAllAccess, nullptr, &sub, &disposition),
            kErrorSuccess);
  RegCloseKey(sub);
}

TEST_F(RegistryHiveTest, SavedTreeRestoresAndLoadsAsItWas) {
  Hkey key = Open("Software\\Station");
  Fill(key);
  const std::string before = Dump(kBase);
  const std::string hive = File("station.hive");
  ASSERT_EQ(RegSaveKey(key, hive.c_str(), nullptr), kErrorSuccess);
  // A saved file is never overwritten.
  EXPECT_EQ(RegSaveKey(key, hive.c_str(), nullptr), kErrorAlreadyExists);

  // Restore replaces whatever the key holds by the saved tree.
  uint32_t other = 1;
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, kRegDword, &other, 4), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, "Extra", 0, kRegSz, "x", 2), kErrorSuccess);
  // Adds two levels that the file does not have, so the restore has to delete recursively.
  Hkey sub = Open("Software\\Station\\Slots\\Slot 2\\Deep");
  RegCloseKey(sub);
  // Makes sure that the changes show in the dump; otherwise the comparison after the restore would
  // prove nothing.
  ASSERT_NE(Dump(kBase), before);
  ASSERT_EQ(RegRestoreKey(key, hive.c_str(), 0), kErrorSuccess);
  EXPECT_EQ(Dump(kBase), before);

  // Restored onto another, empty key, and loaded as a new subkey.
  Hkey copy = Open("Software\\Copy");
  ASSERT_EQ(RegRestoreKey(copy, hive.c_str(), 0), kErrorSuccess);
  RegCloseKey(copy);
  EXPECT_EQ(Dump("HKEY_CURRENT_USER\\Software\\Copy"), before);
  ASSERT_EQ(RegLoadKey(kHkeyCurrentUser, "Software\\Loaded", hive.c_str()), kErrorSuccess);
  EXPECT_EQ(Dump("HKEY_CURRENT_USER\\Software\\Loaded"), before);
  // The refused second load comes after the comparison with `before`, on the same subkey.
  EXPECT_EQ(RegLoadKey(kHkeyCurrentUser, "Software\\Loaded", hive.c_str()), kErrorAlreadyExists);
  RegCloseKey(key);
}

TEST_F(RegistryHiveTest, AFileThatIsNoSavedTreeChangesNothing) {
  Hkey key = Open("Software\\Station");
  Fill(key);
  const std::string before = Dump(kBase);
  const std::string saved = File("saved.hive");
  ASSERT_EQ(RegSaveKey(key, saved.c_str(), nullptr), kErrorSuccess);
  std::string good;
  {
    std::ifstream in(saved, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps the newline, so the "no key" case is a file with a valid first line and nothing after
  // it.
  const std::string signature = good.substr(0, good.find('\n') + 1);
  // Each case breaks one demand of the reader: the first line, readable lines, a root key, or
  // paths below that root. [ELSEWHERE] is well formed and fails only for its place. The binary
  // text is given its length of 7, because it starts with a NUL and would otherwise be taken as
  // empty.
  struct Case {
    const char* what;
    std::string text;
    uint32_t result;
  } cases[] = {
      {"empty", "", kErrorBadDb},
      {"other program's export",
       "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Station]\n"
       "\"Count\"=dword:00000001\n",
       kErrorBadDb},
      {"the settings file itself", good.substr(good.find('\n') + 1), kErrorBadDb},
      {"damaged line", good + "\"Broken\"=dword:zz\n", kErrorBadDb},
      {"key outside the tree", good + "\n[ELSEWHERE]\n\"A\"=dword:00000001\n", kErrorBadDb},
      {"binary", std::string("\0\1\2regf", 7), kErrorBadDb},
      {"no key", signature, kErrorBadDb},
  };
  for (const Case& c : cases) {
    // The same file name is written again for each case; opening the stream for output truncates
    // what the last case left.
    const std::string file = File("foreign");
    Write(file, c.text);
    EXPECT_EQ(RegRestoreKey(key, file.c_str(), 0), c.result) << c.what;
    EXPECT_EQ(Dump(kBase), before) << c.what;
    EXPECT_EQ(RegLoadKey(kHkeyCurrentUser, "Software\\Loaded", file.c_str()), c.result) << c.what;
    // Stronger than the error code alone: a refused load must not leave an empty subkey behind.
    EXPECT_FALSE(store_->KeyExists("HKEY_CURRENT_USER\\Software\\Loaded")) << c.what;
  }
  EXPECT_EQ(RegRestoreKey(key, File("missing").c_str(), 0), kErrorFileNotFound);
  EXPECT_EQ(Dump(kBase), before);

  // A handle that may only read cannot restore, and keeps what it had.
  Hkey reader = kHkeyNull;
  // The saved file is valid here, so the refusal comes from the handle. Reading the values is
  // allowed, and the first deletion is denied before anything is gone.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\Station", 0, kKeyRead, &reader),
            kErrorSuccess);
  EXPECT_EQ(RegRestoreKey(reader, saved.c_str(), 0), kErrorAccessDenied);
  EXPECT_EQ(Dump(kBase), before);
  RegCloseKey(reader);
  RegCloseKey(key);
}

}  // namespace
}  // namespace plat::reg
