// The helpers no command reaches: the ECO list lookup, the CD AutoRun
// switch over the registry, and the model names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/message_box.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings_store.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/test_support.h"
#include "trellon/station/files/eco_number_list.h"
#include "trellon/station/files/model_names.h"
#include "trellon/station/helpers/cd_autorun_switch.h"
#include "trellon/station/helpers/registry_key.h"

namespace trellon {
namespace {

using testing::ReadAll;
using testing::ScratchFolder;
using testing::WriteAll;

// Collects the text of message boxes in place of showing them and answers OK, so lookups run
// without a user. The handler captures this fixture, so the destructor must remove it before the
// object is gone.
class EcoListTest : public ::testing::Test {
 protected:
  EcoListTest() {
    plat::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return static_cast<int>(plat::kIdOk);
    });
  }
  ~EcoListTest() override { plat::SetMessageBoxHandler({}); }
  std::string List(const std::string& text) {
    WriteAll(folder.File("KV9-MP.ini"), text);
    return folder.File("KV9-MP.ini");
  }

  ScratchFolder folder;
  std::vector<std::string> boxes;
};

// The match ignores case, and the blank line in the list is passed over. The caller gets the
// number as the list spells it, "eco-200" for a search for "ECO-200", and the file name with a
// current-folder prefix.
TEST_F(EcoListTest, FoundIgnoringCaseAndBlanksAroundTheComma) {
  const std::string list = List("ECO-100,first.ini\r\n\r\neco-200  ,   second.ini\r\n");
  std::string found;
  EXPECT_EQ(LookUpEcoNumber(list, "ECO-200", &found), ".\\second.ini");
  EXPECT_EQ(found, "eco-200");
  EXPECT_EQ(LookUpEcoNumber(list, "eco-100"), ".\\first.ini");
  EXPECT_TRUE(boxes.empty());
}

// Splitting at the last comma lets a number contain commas itself: "A,B , c.ini" gives the number
// "A,B" and the file "c.ini", with the blanks around the comma removed. A search for "A" alone
// therefore finds nothing.
TEST_F(EcoListTest, LineIsSplitAtItsLastComma) {
  EcoLine parts;
  ASSERT_TRUE(SplitEcoLine("A,B , c.ini", &parts));
  EXPECT_EQ(parts.number, "A,B");
  EXPECT_EQ(parts.fileName, "c.ini");
  EXPECT_FALSE(SplitEcoLine("no comma", &parts));
  const std::string list = List("A,B , c.ini\n");
  EXPECT_EQ(LookUpEcoNumber(list, "a,b"), ".\\c.ini");
  EXPECT_EQ(LookUpEcoNumber(list, "A"), "");
}

TEST_F(EcoListTest, NotFoundAndMalformedLinesGiveAnEmptyResultWithTheMessage) {
  // The second case searches for the whole text of a line without a comma, to show that such a
  // line never counts as an entry. In the later ones the number does match, but the file name is
  // refused.
  const struct {
    const char* list;
    const char* number;
  } cases[] = {
      {"ECO-1,one.ini\n", "ECO-2"},             // not in the list
      {"ECO-1 one.ini\n", "ECO-1 one.ini"},     // no comma
      {"ECO-1,\n", "ECO-1"},                    // no file name
      {"ECO-1,..\\..\\secret.ini\n", "ECO-1"},  // leaves the folder
      {"ECO-1,/etc/passwd\n", "ECO-1"},         // a path of its own
      {"ECO-1,C:x.ini\n", "ECO-1"},             // a drive
      {"", "ECO-1"},                            // empty list
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison below demands exactly one message per failed
    // lookup.
    boxes.clear();
    EXPECT_EQ(LookUpEcoNumber(List(c.list), c.number), "") << c.list;
    EXPECT_EQ(boxes, (std::vector<std::string>{"EcoNumber not found!"})) << c.list;
  }
  // A long line is read whole.
  const std::string number(150, 'N');
  EXPECT_EQ(LookUpEcoNumber(List(number + ",long.ini\n"), number), ".\\long.ini");
}

// A missing list counts as an empty one: the lookup fails as usual but leaves a new file of zero
// length behind.
TEST_F(EcoListTest, MissingListIsCreatedEmpty) {
  const std::string list = folder.File("KV9-QC.ini");
  EXPECT_EQ(LookUpEcoNumber(list, "ECO-1"), "");
  EXPECT_TRUE(std::filesystem::exists(list));
  EXPECT_EQ(ReadAll(list), "");
}

// The CD-ROM service key is a read-only device key; the Explorer policy
// lives in the settings store.
class CdromKeys : public plat::reg::DeviceKeyProvider {
 public:
  // The value handed in is what the service key reports as AutoRun, so a test chooses the starting
  // state.
  explicit CdromKeys(uint32_t autoRun) : autoRun_(autoRun) {}
  // The parent keys are listed too, so a caller that opens the path step by step finds each level.
  // Names are compared without regard to case, as registry names are.
  bool KeyExists(const std::string& path) const override {
    for (const char* k :
         {"SYSTEM", "SYSTEM\\CurrentControlSet", "SYSTEM\\CurrentControlSet\\Services",
          "SYSTEM\\CurrentControlSet\\Services\\Cdrom"}) {
      if (strcasecmp(path.c_str(), k) == 0) return true;
    }
    return false;
  }
  std::vector<std::string> SubKeys(const std::string&) const override { return {}; }
  std::vector<std::string> ValueNames(const std::string&) const override { return {"AutoRun"}; }
  bool QueryValue(const std::string& path, const std::string& name,
                  plat::reg::Value& out) const override {
    if (strcasecmp(path.c_str(), "SYSTEM\\CurrentControlSet\\Services\\Cdrom") != 0 ||
        strcasecmp(name.c_str(), "AutoRun") != 0) {
      return false;
    }
    out.type = plat::reg::kRegDword;
    out.data.resize(4);
    // A registry DWORD is passed on as its four raw bytes in the machine's own order.
    std::memcpy(out.data.data(), &autoRun_, 4);
    return true;
  }

 private:
  uint32_t autoRun_;
};

// Puts the settings store into a file in a scratch folder, so the tests work on their own registry
// data. The store and the device key provider are set for the whole process, so the destructor
// takes both out again. No provider is set here; a test that needs the CD-ROM key installs one
// itself.
class CdAutoRunTest : public ::testing::Test {
 protected:
  CdAutoRunTest() {
    store = std::make_shared<plat::reg::SettingsStore>(folder.File("registry.ini"));
    plat::reg::SetSettingsStore(store);
  }
  ~CdAutoRunTest() override {
    plat::reg::SetDeviceKeyProvider(nullptr);
    plat::reg::SetSettingsStore(nullptr);
  }
  static constexpr const char* kPolicy =
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

  plat::ScopedFakeClock clock;
  ScratchFolder folder;
  std::shared_ptr<plat::reg::SettingsStore> store;
};

// Both values are already what enabling asks for, so the call succeeds and the store's file must
// stay the same byte for byte. The previous service value, 1, is still reported.
TEST_F(CdAutoRunTest, ValuesAlreadySetAreLeftAlone) {
  plat::reg::SetDeviceKeyProvider(std::make_shared<CdromKeys>(1));
  store->SetDword(kPolicy, "NoDriveTypeAutoRun", 0x91);
  const std::string before = ReadAll(store->FilePath());
  uint8_t previous = 0;
  EXPECT_EQ(SetCdAutoRun(true, &previous), 0);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(ReadAll(store->FilePath()), before);
}

// Supplies the missing pieces one at a time, so the order of the steps matters: the result goes
// from 1 without the service key to 3 without the policy key, 4 without the policy value and
// finally 0.
TEST_F(CdAutoRunTest, EachFailedStepIsReported) {
  uint8_t previous = 0;
  EXPECT_EQ(SetCdAutoRun(true, &previous), 1);  // no CD-ROM service key
  // 255 is what the caller gets when there was no service value to read.
  EXPECT_EQ(previous, 255);
  plat::reg::SetDeviceKeyProvider(std::make_shared<CdromKeys>(1));
  // Disabling needs a write of the read-only service value.
  EXPECT_EQ(SetCdAutoRun(false, &previous), 3);
  EXPECT_EQ(SetCdAutoRun(true, &previous), 3);  // no policy key yet
  store->CreateKey(kPolicy);
  EXPECT_EQ(SetCdAutoRun(true, &previous), 4);  // no policy value
  // Starts from a different value, so that the successful call has to write: 0xB5 becomes 0x91.
  store->SetDword(kPolicy, "NoDriveTypeAutoRun", 0xB5);
  EXPECT_EQ(SetCdAutoRun(true, &previous), 0);
  EXPECT_EQ(store->GetDword(kPolicy, "NoDriveTypeAutoRun", 0), 0x91u);
  CCdAutoRunSwitch autoRun;
  // The status text stays empty until the first enable or disable call.
  EXPECT_EQ(autoRun.Status(), "");
  autoRun.EnableCdAutoRun();
  EXPECT_EQ(autoRun.Status(), "OK, Enable CDRom Auto");
  autoRun.DisableCdAutoRun();  // fails twice on the service value, says OK anyway
  EXPECT_EQ(autoRun.Status(), "OK, Disable CDRom Auto");
}

// Most of these calls return 1 for success and 0 for failure, but Close returns 0 when it
// succeeds. Open does not create a missing key and leaves the handle null; Create does make it.
TEST_F(CdAutoRunTest, RegistryKeyReadsWritesAndDeletes) {
  CRegistryKey key;
  EXPECT_EQ(key.Open(plat::reg::kHkeyCurrentUser, "Software\\Trellon"), 0);
  EXPECT_EQ(key.Handle(), plat::reg::kHkeyNull);
  ASSERT_EQ(key.Create(plat::reg::kHkeyCurrentUser, "Software\\Trellon"), 1);
  EXPECT_EQ(key.SetString("Name", "station"), 1);
  EXPECT_EQ(key.SetDword("Count", 7), 1);
  std::string text = "old";
  uint32_t number = 99;
  EXPECT_EQ(key.GetString("Name", &text), 1);
  EXPECT_EQ(text, "station");
  EXPECT_EQ(key.GetDword("Count", &number), 1);
  EXPECT_EQ(number, 7u);
  // A failed read overwrites the output instead of leaving the earlier result: "station" becomes
  // an empty string and 7 becomes 0.
  EXPECT_EQ(key.GetString("Missing", &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(key.GetDword("Missing", &number), 0);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(key.DeleteValue("Name"), 1);
  EXPECT_EQ(key.DeleteValue("Name"), 0);
  EXPECT_EQ(key.Close(), 0u);
  EXPECT_EQ(CRegistryKey::DeleteKey(plat::reg::kHkeyCurrentUser, "Software\\Trellon"), 1);
  // The key has been closed and deleted, so opening it again must fail as it did at the start.
  EXPECT_EQ(key.Open(plat::reg::kHkeyCurrentUser, "Software\\Trellon"), 0);
}

TEST_F(CdAutoRunTest, RegistryKeySavesRestoresAndLoadsItsTree) {
  CRegistryKey key;
  ASSERT_EQ(key.Create(plat::reg::kHkeyCurrentUser, "Software\\Trellon"), 1);
  EXPECT_EQ(key.SetString("Name", "station"), 1);
  EXPECT_EQ(key.SetDword("Count", 7), 1);
  const std::string hive = folder.File("trellon.hive");
  ASSERT_EQ(key.SaveKey(hive), 1);
  EXPECT_EQ(key.SaveKey(hive), 0);  // never over an existing file
  // One value is changed and the other deleted after the save, so the restore has to overwrite the
  // first and bring back the second.
  EXPECT_EQ(key.SetString("Name", "changed"), 1);
  EXPECT_EQ(key.DeleteValue("Count"), 1);
  ASSERT_EQ(key.RestoreKey(hive, 0), 1);
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(key.GetString("Name", &text), 1);
  EXPECT_EQ(text, "station");
  EXPECT_EQ(key.GetDword("Count", &number), 1);
  EXPECT_EQ(number, 7u);
  // The saved file can also be loaded under another name, which gives a second tree with the same
  // values.
  ASSERT_EQ(CRegistryKey::LoadKey(plat::reg::kHkeyCurrentUser, "Software\\Copy", hive), 1);
  CRegistryKey copy;
  ASSERT_EQ(copy.Open(plat::reg::kHkeyCurrentUser, "Software\\Copy"), 1);
  EXPECT_EQ(copy.GetString("Name", &text), 1);
  EXPECT_EQ(text, "station");
  // The settings file itself is no saved tree.
  EXPECT_EQ(key.RestoreKey(store->FilePath(), 0), 0);
  // A restore refused because of the file's format must leave the present values in place, so the
  // count can still be read.
  EXPECT_EQ(key.GetDword("Count", &number), 1);
}

// Which argument selects the suffix depends on the model: for the 7120 the third one does, for the
// 7140 the second. A value with no suffix of its own, such as 9 or 8 here, gives the bare number.
TEST(ModelNamesTest, NamesOfKnownAndUnknownWords) {
  CModelNameBuilder names;
  EXPECT_EQ(names.BuildModelName(controller::kQX7120, 0, 1), "7120AB");
  EXPECT_EQ(names.BuildModelName(controller::kQX7120, 0, 9), "7120");
  EXPECT_EQ(names.BuildModelName(controller::kQX7140, 7, 0), "7140CAS");
  EXPECT_EQ(names.BuildModelName(controller::kQX7140, 8, 0), "7140");
  EXPECT_EQ(names.BuildModelName(controller::kQX7150, 1, 0), "7150AA");
  EXPECT_EQ(names.BuildModelName(controller::kQX7170, 3, 5), "7170AA");
  // An unknown word is printed as hex digits with the low byte first, so 0x3412 becomes "1234".
  EXPECT_EQ(names.BuildModelName(0x3412, 0, 0), "1234");

  DriveIdentity record;
  record.modelWord = controller::kQX7130;
  EXPECT_TRUE(IsModelName(record, "7130"));
  // One model word can stand for several names: the 7130 word also accepts "7131AB", but not
  // another model, a name that is too short or an unknown number.
  EXPECT_TRUE(IsModelName(record, "7131AB"));
  EXPECT_FALSE(IsModelName(record, "7140"));
  EXPECT_FALSE(IsModelName(record, "71"));
  EXPECT_FALSE(IsModelName(record, "9999"));
  record.modelWord = controller::kQX7120;
  EXPECT_TRUE(IsModelName(record, "7120"));
}

}  // namespace
}  // namespace trellon
