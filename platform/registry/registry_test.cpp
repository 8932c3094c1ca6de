/*
 * Exercises the registry calls against a temporary settings store and a fake source of device
 * keys. Keys under Software are kept in the store, while SYSTEM and HARDWARE of the local machine
 * are answered by FakeProvider, which the fixture installs before a test and removes after it.
 * Handles, access rights, enumeration and the size arguments are checked through the public calls.
 * Those sizes are read and written by the calls, so the tests set them again before they reuse
 * them.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "platform/registry/settings_store.h"
#include "platform/registry/store_file.h"
#include "platform/registry/temp_store_for_test.h"

namespace plat::reg {
namespace {
namespace fs = std::filesystem;

// A handful of device keys, as the USB model would supply them.
class FakeProvider : public DeviceKeyProvider {
 public:
  // Subkeys are listed by name here but exist only when they have an entry of their own in `keys`.
  // USBSTOR thus lists its disks, though no key was added for them.
  struct Key {
    std::vector<std::string> subKeys;
    std::vector<std::pair<std::string, Value>> values;
  };
  std::map<std::string, Key> keys;  // by KeyId of the path
  // Records the paths KeyExists was asked for, as they were spelled. It is mutable because the
  // interface's queries are const.
  mutable std::vector<std::string> asked;

  // A second Add for the same path replaces the first entry. The path has no root name, since
  // device paths start below HKEY_LOCAL_MACHINE.
  void Add(const std::string& path, std::vector<std::string> subKeys = {},
           std::vector<std::pair<std::string, Value>> values = {}) {
    keys[KeyId(path)] = Key{std::move(subKeys), std::move(values)};
  }
  bool KeyExists(const std::string& path) const override {
    asked.push_back(path);
    return keys.count(KeyId(path)) != 0;
  }
  std::vector<std::string> SubKeys(const std::string& path) const override {
    auto it = keys.find(KeyId(path));
    return it == keys.end() ? std::vector<std::string>() : it->second.subKeys;
  }
  std::vector<std::string> ValueNames(const std::string& path) const override {
    std::vector<std::string> names;
    auto it = keys.find(KeyId(path));
    if (it != keys.end()) {
      for (const auto& [name, value] : it->second.values) names.push_back(name);
    }
    return names;
  }
  bool QueryValue(const std::string& path, const std::string& name, Value& out) const override {
    auto it = keys.find(KeyId(path));
    if (it == keys.end()) return false;
    for (const auto& [n, value] : it->second.values) {
      // Both names pass through KeyId, so a query for "count" finds "Count". `out` is left alone
      // when nothing matches.
      if (KeyId(n) == KeyId(name)) {
        out = value;
        return true;
      }
    }
    return false;
  }
};

// String data carries its NUL, hence the + 1: "usbstor" becomes 8 bytes.
Value Text(const char* s) {
  Value v{kRegSz, {}};
  v.data.assign(s, s + std::strlen(s) + 1);
  return v;
}

// Adds the device keys to the temporary store of the base class. The tests keep access to the
// provider and can add or erase keys while handles are open.
class RegistryTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    // A fatal failure in the base's SetUp returns only from that function, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    provider_ = std::make_shared<FakeProvider>();
    provider_->Add("SYSTEM", {"CurrentControlSet", "MountedDevices"});
    provider_->Add("SYSTEM\\CurrentControlSet", {"Enum"});
    provider_->Add("SYSTEM\\CurrentControlSet\\Enum", {"USBSTOR"});
    // The disks are listed with Z before A on purpose, so that a sorted result would be noticed.
    // {2, 0, 0, 0} is the number 2 with its low byte first.
    provider_->Add("SYSTEM\\CurrentControlSet\\Enum\\USBSTOR",
                   {"Disk&Ven_Z&Prod_B&Rev_1.00", "Disk&Ven_A&Prod_C&Rev_2.00"},
                   {{"Count", Value{kRegDword, {2, 0, 0, 0}}}, {"Name", Text("usbstor")}});
    // The backslashes belong to the value's name; they do not separate keys.
    provider_->Add("SYSTEM\\MountedDevices", {},
                   {{"\\DosDevices\\E:", Value{kRegBinary, {'_', 0, '?', 0}}}});
    SetDeviceKeyProvider(provider_);
  }
  void TearDown() override {
    // The provider is set for the whole process, so it must be taken out or the next test would
    // still see it.
    SetDeviceKeyProvider(nullptr);
    TempStoreTest::TearDown();
  }
  std::shared_ptr<FakeProvider> provider_;
};

// The settings of the card utility: created at exit, read at the next start.
TEST_F(RegistryTest, StoreKeysWriteAndReadBack) {
  Hkey key = kHkeyNull;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "Software\\Pelloria", 0, nullptr,
                           kRegOptionNonVolatile, kKeyAllAccess, nullptr, &key, &disposition),
            kErrorSuccess);
  EXPECT_EQ(disposition, kRegCreatedNewKey);
  uint32_t speed = 150;
  ASSERT_EQ(RegSetValueEx(key, "Maximum Speed", 0, kRegDword, &speed, 4), kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, "Label", 0, kRegSz, "card", 5), kErrorSuccess);
  ASSERT_EQ(RegCloseKey(key), kErrorSuccess);
  // Closing ends the handle for good; a second close is reported and not ignored.
  EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);

  // Different letter case in both parts of the path must reach the same key, so the disposition
  // says opened and not created.
  ASSERT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SOFTWARE\\pelloria", 0, nullptr, 0, kKeyAllAccess,
                           nullptr, &key, &disposition),
            kErrorSuccess);
  EXPECT_EQ(disposition, kRegOpenedExistingKey);
  RegCloseKey(key);

  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "Software\\Pelloria", 0, kKeyAllAccess, &key),
            kErrorSuccess);
  uint32_t value = 0, type = 0, size = 4;
  ASSERT_EQ(RegQueryValueEx(key, "maximum speed", nullptr, &type, &value, &size), kErrorSuccess);
  EXPECT_EQ(value, 150u);
  EXPECT_EQ(type, static_cast<uint32_t>(kRegDword));
  EXPECT_EQ(size, 4u);

  // A longer value does not fit four bytes: kErrorMoreData with the size needed.
  value = 0xAAAAAAAA;
  size = 4;
  // The buffer's pattern must survive: a value that does not fit is not written in part. `size`
  // changes from 4 to 5, the length of "card" with its NUL.
  EXPECT_EQ(RegQueryValueEx(key, "Label", nullptr, &type, &value, &size), kErrorMoreData);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(value, 0xAAAAAAAAu);
  // Size query without data; REG_SZ data holds its NUL.
  size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "Label", nullptr, &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(type, static_cast<uint32_t>(kRegSz));
  char text[16] = {};
  size = sizeof text;
  EXPECT_EQ(RegQueryValueEx(key, "Label", nullptr, nullptr, text, &size), kErrorSuccess);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(text, "card");
  EXPECT_EQ(RegQueryValueEx(key, "Passes", nullptr, &type, &value, &size), kErrorFileNotFound);
  // A data buffer without a size is refused, since the call could not know how much it may write.
  EXPECT_EQ(RegQueryValueEx(key, "Label", nullptr, nullptr, text, nullptr), kErrorInvalidParameter);
  RegCloseKey(key);

  // Looks past the handles into the store itself, where the value lies under the full root name.
  EXPECT_EQ(store_->GetDword("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pelloria", "Maximum Speed", 0), 150u);
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "Software\\Missing", 0, kKeyRead, &key),
            kErrorFileNotFound);
  // A failed open also clears the handle variable, which still held the closed handle.
  EXPECT_EQ(key, kHkeyNull);
}

TEST_F(RegistryTest, EnumeratesKeysAndValues) {
  Hkey app = kHkeyNull;
  const char* path = "Software\\Local AppWizard-Generated Applications\\Orlendt Zamble Test";
  // The keys above the last one are created on the way, and the disposition may be null when the
  // caller does not need it.
  ASSERT_EQ(
      RegCreateKeyEx(kHkeyCurrentUser, path, 0, nullptr, 0, kKeyAllAccess, nullptr, &app, nullptr),
      kErrorSuccess);
  Hkey section = kHkeyNull;
  // "Param" is created before "Option", so the order found below comes from sorting and not from
  // creation.
  ASSERT_EQ(RegCreateKeyEx(app, "Param", 0, nullptr, 0, kKeyAllAccess, nullptr, &section, nullptr),
            kErrorSuccess);
  RegCloseKey(section);
  ASSERT_EQ(RegCreateKeyEx(app, "Option", 0, nullptr, 0, kKeyAllAccess, nullptr, &section, nullptr),
            kErrorSuccess);
  // The pairs are copied into `v`, an unsigned int with an address that can be passed as four
  // bytes of data.
  for (auto [name, v] :
       {std::pair{"AutoRefresh", 1u}, std::pair{"ConfigDesc", 1u}, std::pair{"RawData", 0u}}) {
    ASSERT_EQ(RegSetValueEx(section, name, 0, kRegDword, &v, 4), kErrorSuccess);
  }

  char name[32];
  uint32_t nameSize = sizeof name;
  // Filled with values other than zero, to show that the call overwrites the class length and the
  // time stamp with zero.
  uint32_t classSize = 7;
  FileTime stamp{1, 1};
  ASSERT_EQ(RegEnumKeyEx(app, 0, name, &nameSize, nullptr, nullptr, &classSize, &stamp),
            kErrorSuccess);
  EXPECT_STREQ(name, "Option");
  EXPECT_EQ(nameSize, 6u);
  EXPECT_EQ(classSize, 0u);
  EXPECT_EQ(stamp.lowDateTime, 0u);
  // The call before left 6 here, the length of "Option" without its NUL, which would be too small
  // a buffer for the next name that needs 7.
  nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(app, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorSuccess);
  EXPECT_STREQ(name, "Param");
  nameSize = sizeof name;
  // Two subkeys exist, so index 2 is the first one past the end.
  EXPECT_EQ(RegEnumKeyEx(app, 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorNoMoreItems);
  nameSize = 6;  // "Option" needs 7 with its NUL
  EXPECT_EQ(RegEnumKeyEx(app, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorMoreData);

  std::vector<std::string> names;
  // The usual form of such a loop: name and data sizes are set anew each round, and
  // kErrorNoMoreItems is the normal way out. ASSERT ends the test at any other error, which would
  // otherwise repeat without end.
  for (uint32_t i = 0;; ++i) {
    uint32_t type = 0, data = 0, dataSize = 4;
    nameSize = sizeof name;
    uint32_t r = RegEnumValue(section, i, name, &nameSize, nullptr, &type, &data, &dataSize);
    if (r == kErrorNoMoreItems) break;
    ASSERT_EQ(r, kErrorSuccess);
    EXPECT_EQ(type, static_cast<uint32_t>(kRegDword));
    EXPECT_EQ(nameSize, std::strlen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"AutoRefresh", "ConfigDesc", "RawData"}));
  nameSize = 3;
  EXPECT_EQ(RegEnumValue(section, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorMoreData);
  // Without a data buffer the call succeeds and gives the size needed, 4 for a DWORD. With a
  // buffer of 2 bytes it fails below but reports the same size.
  uint32_t dataSize = 0;
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValue(section, 0, name, &nameSize, nullptr, nullptr, nullptr, &dataSize),
            kErrorSuccess);
  EXPECT_EQ(dataSize, 4u);
  uint8_t small[2];
  dataSize = sizeof small;
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValue(section, 0, name, &nameSize, nullptr, nullptr, small, &dataSize),
            kErrorMoreData);
  EXPECT_EQ(dataSize, 4u);

  EXPECT_EQ(RegDeleteValue(section, "RawData"), kErrorSuccess);
  EXPECT_EQ(RegDeleteValue(section, "RawData"), kErrorFileNotFound);
  RegCloseKey(section);
  // "Orlendt Zamble Test" still lies below this key. Deleting is not recursive, so keys have to go
  // from the bottom up.
  EXPECT_EQ(RegDeleteKey(kHkeyCurrentUser, "Software\\Local AppWizard-Generated Applications"),
            kErrorAccessDenied);  // it has subkeys
  EXPECT_EQ(RegDeleteKey(app, "Param"), kErrorSuccess);
  EXPECT_EQ(RegDeleteKey(app, "Param"), kErrorFileNotFound);
  RegCloseKey(app);

  // The user's root lists its "Software" key even before anything is stored below it.
  Hkey root = kHkeyNull;
  // A null subkey name opens the key itself, here the predefined root.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, nullptr, 0, kKeyRead, &root), kErrorSuccess);
  nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(root, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorSuccess);
  EXPECT_STREQ(name, "Software");
  RegCloseKey(root);
}

// Follows device keys from opening to their disappearance: reading, the other name of the control
// set, refused changes, and handles that outlive their key.
TEST_F(RegistryTest, DeviceKeysComeFromTheProviderAndAreReadOnly) {
  Hkey usbstor = kHkeyNull;
  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR", 0, kKeyRead,
                         &usbstor),
            kErrorSuccess);
  char name[64];
  uint32_t nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(usbstor, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorSuccess);
  EXPECT_STREQ(name, "Disk&Ven_Z&Prod_B&Rev_1.00");  // the provider's order stands
  uint32_t count = 0, size = 4, type = 0;
  EXPECT_EQ(RegQueryValueEx(usbstor, "count", nullptr, &type, &count, &size), kErrorSuccess);
  EXPECT_EQ(count, 2u);

  // ControlSet001 reaches the same keys, asked for under the current control set's name.
  Hkey same = kHkeyNull;
  // Forgets the earlier questions, so the last entry below comes from the next open.
  provider_->asked.clear();
  ASSERT_EQ(
      RegOpenKeyEx(kHkeyLocalMachine, "system\\ControlSet001\\enum\\usbstor", 0, kKeyRead, &same),
      kErrorSuccess);
  // back() on an empty vector is undefined, so the test must stop here if the provider was not
  // asked.
  ASSERT_FALSE(provider_->asked.empty());
  // Only the control set's name is replaced; "system", "enum" and "usbstor" keep the caller's
  // spelling.
  EXPECT_EQ(provider_->asked.back(), "system\\CurrentControlSet\\enum\\usbstor");
  RegCloseKey(same);
  Hkey system = kHkeyNull;
  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SYSTEM", 0, kKeyRead, &system), kErrorSuccess);
  // The same renaming must work when the path starts at an open SYSTEM handle and not at the root.
  ASSERT_EQ(RegOpenKeyEx(system, "ControlSet001\\Enum", 0, kKeyRead, &same), kErrorSuccess);
  RegCloseKey(same);
  RegCloseKey(system);

  Hkey mounted = kHkeyNull;
  // Opening a device key with full access is allowed; the refusal comes with the change itself, as
  // the calls below show.
  ASSERT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SYSTEM\\MountedDevices", 0, kKeyAllAccess, &mounted),
            kErrorSuccess);
  uint8_t buffer[512] = {};
  // Goes in as the room in the buffer and comes back as 4, the bytes the value really has.
  size = 510;
  ASSERT_EQ(RegQueryValueEx(mounted, "\\DosDevices\\E:", nullptr, &type, buffer, &size),
            kErrorSuccess);
  EXPECT_EQ(type, static_cast<uint32_t>(kRegBinary));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegQueryValueEx(mounted, "\\DosDevices\\F:", nullptr, &type, buffer, &size),
            kErrorFileNotFound);

  // Every change of a device key is refused.
  uint32_t one = 1;
  EXPECT_EQ(RegSetValueEx(mounted, "\\DosDevices\\F:", 0, kRegDword, &one, 4), kErrorAccessDenied);
  EXPECT_EQ(RegDeleteValue(mounted, "\\DosDevices\\E:"), kErrorAccessDenied);
  Hkey created = kHkeyNull;
  EXPECT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom", 0,
                           nullptr, 0, kKeyAllAccess, nullptr, &created, nullptr),
            kErrorAccessDenied);
  // Creating is refused even where the device key exists already and a create call would otherwise
  // just open it.
  EXPECT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SYSTEM\\MountedDevices", 0, nullptr, 0,
                           kKeyAllAccess, nullptr, &created, nullptr),
            kErrorAccessDenied);
  EXPECT_EQ(RegDeleteKey(kHkeyLocalMachine, "SYSTEM\\MountedDevices"), kErrorAccessDenied);
  // SAM belongs neither to the store nor to the provider's keys. Creating below it is denied,
  // while opening it reports that it is missing.
  EXPECT_EQ(RegCreateKeyEx(kHkeyLocalMachine, "SAM\\x", 0, nullptr, 0, kKeyAllAccess, nullptr,
                           &created, nullptr),
            kErrorAccessDenied);
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SAM", 0, kKeyRead, &created), kErrorFileNotFound);
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\USB", 0, kKeyRead,
                         &created),
            kErrorFileNotFound);

  // The device goes: its open key reports that it is gone.
  provider_->keys.erase(KeyId("SYSTEM\\MountedDevices"));
  // The handle stays valid, so the answer is that the key was deleted and not that the handle is
  // bad.
  EXPECT_EQ(RegQueryValueEx(mounted, "\\DosDevices\\E:", nullptr, &type, buffer, &size),
            kErrorKeyDeleted);
  RegCloseKey(mounted);

  // Without a provider there are no device keys.
  SetDeviceKeyProvider(nullptr);
  // Removing the provider affects handles opened earlier in the same way as erasing a single key.
  EXPECT_EQ(RegQueryValueEx(usbstor, "Count", nullptr, &type, &count, &size), kErrorKeyDeleted);
  EXPECT_EQ(RegOpenKeyEx(kHkeyLocalMachine, "SYSTEM", 0, kKeyRead, &created), kErrorFileNotFound);
  RegCloseKey(usbstor);
}

// The list joins two sources: HARDWARE and SYSTEM come from the provider, and SOFTWARE appears
// although this test stores nothing. The predefined root is enumerated without being opened first.
TEST_F(RegistryTest, LocalMachineRootListsItsParts) {
  provider_->Add("HARDWARE");
  std::vector<std::string> names;
  char name[32];
  for (uint32_t i = 0;; ++i) {
    uint32_t nameSize = sizeof name;
    if (RegEnumKeyEx(kHkeyLocalMachine, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        kErrorSuccess) {
      break;
    }
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"HARDWARE", "SOFTWARE", "SYSTEM"}));
}

// Rights are those asked for at opening, not those the key would allow, so the same key is opened
// several times with different rights.
TEST_F(RegistryTest, AccessIsCheckedAsAsked) {
  Hkey key = kHkeyNull;
  ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, "Software\\Acc", 0, nullptr, 0, kKeyAllAccess, nullptr,
                           &key, nullptr),
            kErrorSuccess);
  RegCloseKey(key);
  uint32_t v = 5, size = 4;
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\Acc", 0, kKeyRead, &key), kErrorSuccess);
  EXPECT_EQ(RegSetValueEx(key, "v", 0, kRegDword, &v, 4), kErrorAccessDenied);
  EXPECT_EQ(RegDeleteValue(key, "v"), kErrorAccessDenied);
  Hkey sub = kHkeyNull;
  // Creating a subkey needs more than read access on the parent handle.
  EXPECT_EQ(RegCreateKeyEx(key, "Sub", 0, nullptr, 0, kKeyAllAccess, nullptr, &sub, nullptr),
            kErrorAccessDenied);
  RegCloseKey(key);
  // Write access does not include reading: setting works, while querying and enumerating are
  // denied.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\Acc", 0, kKeySetValue, &key), kErrorSuccess);
  EXPECT_EQ(RegSetValueEx(key, "v", 0, kRegDword, &v, 4), kErrorSuccess);
  EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, &v, &size), kErrorAccessDenied);
  char name[8];
  uint32_t nameSize = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            kErrorAccessDenied);
  // Three bytes are promised but no data is given, so the call is refused and the stored value
  // keeps its contents.
  EXPECT_EQ(RegSetValueEx(key, "v", 0, kRegBinary, nullptr, 3), kErrorInvalidParameter);
  RegCloseKey(key);

  // A key deleted behind an open handle.
  ASSERT_EQ(RegOpenKeyEx(kHkeyCurrentUser, "Software\\Acc", 0, kKeyAllAccess, &key), kErrorSuccess);
  ASSERT_EQ(RegDeleteKey(kHkeyCurrentUser, "Software\\Acc"), kErrorSuccess);
  // Setting a value through the stale handle must not bring the deleted key back.
  EXPECT_EQ(RegSetValueEx(key, "v", 0, kRegDword, &v, 4), kErrorKeyDeleted);
  RegCloseKey(key);

  // A number that was never handed out as a handle, and the null handle below, are both reported
  // as invalid.
  EXPECT_EQ(RegQueryValueEx(Hkey{12345}, "v", nullptr, nullptr, nullptr, nullptr),
            kErrorInvalidHandle);
  EXPECT_EQ(RegOpenKeyEx(kHkeyNull, "Software", 0, kKeyRead, &key), kErrorInvalidHandle);
  // Flushing works on a predefined root, without an opened key.
  EXPECT_EQ(RegFlushKey(kHkeyCurrentUser), kErrorSuccess);
}

TEST_F(RegistryTest, DefaultValueAndUnterminatedStrings) {
  Hkey key = kHkeyNull;
  ASSERT_EQ(RegCreateKeyEx(kHkeyCurrentUser, "Software\\Strings", 0, nullptr, 0, kKeyAllAccess,
                           nullptr, &key, nullptr),
            kErrorSuccess);
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, kRegSz, "dflt", 5), kErrorSuccess);
  // Written with the text's length only, as some callers do: stored as given.
  ASSERT_EQ(RegSetValueEx(key, "Bare", 0, kRegSz, "abc", 3), kErrorSuccess);
  char text[8];
  uint32_t size = sizeof text, type = 0;
  // An empty name reads what was written with a null name: both stand for the key's default value.
  ASSERT_EQ(RegQueryValueEx(key, "", nullptr, &type, text, &size), kErrorSuccess);
  EXPECT_STREQ(text, "dflt");
  size = sizeof text;
  ASSERT_EQ(RegQueryValueEx(key, "Bare", nullptr, &type, text, &size), kErrorSuccess);
  EXPECT_EQ(size, 3u);
  // Built with the length, because no NUL was stored: after the three bytes the buffer may still
  // hold the "t" of "dflt".
  EXPECT_EQ(std::string(text, size), "abc");
  RegCloseKey(key);
}

}  // namespace
}  // namespace plat::reg
