// The Win32 registry functions the programs call, ANSI forms (the programs
// are non-Unicode builds), with Windows' parameters, value types and error
// numbers (win_types.h).
//
// Where the keys live:
// - HKEY_CURRENT_USER\... and HKEY_LOCAL_MACHINE\SOFTWARE\... are read-write
//   and kept in the settings store (settings_store.h);
// - HKEY_LOCAL_MACHINE\SYSTEM\... and \HARDWARE\... are the read-only device
//   keys of the installed DeviceKeyProvider (device_keys.h); "ControlSet001"
//   reaches the same keys as "CurrentControlSet". Every change of them fails
//   with kErrorAccessDenied;
// - nothing else exists below HKEY_LOCAL_MACHINE.
// Key paths are '\\'-separated and match without regard to case. The access
// asked for when a key is opened is checked as Windows checks it: a value can
// be read only through a handle opened with kKeyQueryValue, set or deleted
// only with kKeySetValue, subkeys listed only with kKeyEnumerateSubKeys.
// All functions may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"
#include "platform/registry/device_keys.h"

namespace plat::reg {

enum class Hkey : uintptr_t {};
inline constexpr Hkey kHkeyNull{};
inline constexpr Hkey kHkeyCurrentUser{0x80000001u};
inline constexpr Hkey kHkeyLocalMachine{0x80000002u};

// Access rights.
constexpr uint32_t kKeyQueryValue = 0x0001;
constexpr uint32_t kKeySetValue = 0x0002;
constexpr uint32_t kKeyCreateSubKey = 0x0004;
constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
constexpr uint32_t kKeyNotify = 0x0010;
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint32_t kKeyWrite = 0x20006;
constexpr uint32_t kKeyAllAccess = 0xF003F;

constexpr uint32_t kRegOptionNonVolatile = 0;
// RegCreateKeyEx dispositions.
constexpr uint32_t kRegCreatedNewKey = 1;
constexpr uint32_t kRegOpenedExistingKey = 2;


struct FileTime {
  uint32_t lowDateTime = 0;
  uint32_t highDateTime = 0;
};

// `subKey` null or empty opens a further handle to `key` itself.
uint32_t RegOpenKeyEx(Hkey key, const char* subKey, uint32_t options, uint32_t samDesired,
                      Hkey* result);
// Opens the key, creating it and the keys above it when missing.
uint32_t RegCreateKeyEx(Hkey key, const char* subKey, uint32_t reserved, const char* className,
                        uint32_t options, uint32_t samDesired, const void* securityAttributes,
                        Hkey* result, uint32_t* disposition);
uint32_t RegCloseKey(Hkey key);

// `valueName` null or empty names the key's default value. With `data` null
// and `dataSize` given, only the size is returned; a buffer of fewer than
// *dataSize bytes gives kErrorMoreData with the size needed in *dataSize.
// REG_SZ data includes its terminating NUL as it was set.
uint32_t RegQueryValueEx(Hkey key, const char* valueName, uint32_t* reserved, uint32_t* type,
                         void* data, uint32_t* dataSize);
uint32_t RegSetValueEx(Hkey key, const char* valueName, uint32_t reserved, uint32_t type,
                       const void* data, uint32_t dataSize);

// Subkeys in enumeration order: sorted without regard to case in the store,
// the provider's order for device keys. `nameSize` holds the buffer's size in
// characters with the NUL and returns the name's length without it; a name
// that does not fit gives kErrorMoreData. kErrorNoMoreItems past the last.
uint32_t RegEnumKeyEx(Hkey key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* reserved,
                      char* className, uint32_t* classSize, FileTime* lastWriteTime);
// Values in enumeration order, with name sizes as RegEnumKeyEx and data as
// RegQueryValueEx.
uint32_t RegEnumValue(Hkey key, uint32_t index, char* valueName, uint32_t* valueNameSize,
                      uint32_t* reserved, uint32_t* type, void* data, uint32_t* dataSize);
uint32_t RegDeleteValue(Hkey key, const char* valueName);
// Deletes a subkey that has no subkeys of its own (kErrorAccessDenied otherwise).
uint32_t RegDeleteKey(Hkey key, const char* subKey);
// Changes are on disk when the changing call returns; this only checks the handle.
uint32_t RegFlushKey(Hkey key);

}  // namespace plat::reg
