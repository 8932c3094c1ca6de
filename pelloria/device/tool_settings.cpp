/*
 * Loads and stores the tool choices as registry DWORDs, opening and closing the key for each
 * value. Reads go through ReadSettingDword, and its callers turn a failed read into a default or
 * into 0. Writes go through WriteSettingDword, which creates the key on first use.
 */
#include "pelloria/device/tool_settings.h"

#include <string>

#include "pelloria/device/settings_key.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/string_table.h"

namespace pelloria {
namespace {

// The key path, taken from the string table before each access.
std::string keyPath() {
  // The strings must be registered before the path can be loaded from the table.
  RegisterPelloriaStrings();
  return plat::LoadString(kIdsSettingsKey);
}

// Both ends are allowed values.
struct Range {
  uint32_t low;
  uint32_t high;
};

// The stored value when it was read and lies in its range, else the default.
uint32_t loadOne(const char* name, uint32_t defaultValue, Range range) {
  uint32_t v = 0;
  if (!ReadSettingDword(&v, name) || v < range.low || v > range.high) return defaultValue;
  return v;
}

uint32_t readSwitch(const char* name) {
  uint32_t v = 0;
  // The result has to be tested: after a failed read the variable holds all ones, which would
  // count as switched on.
  return ReadSettingDword(&v, name) ? v : 0;
}

}  // namespace

bool ReadSettingDword(uint32_t* out, const char* name) {
  *out = 0xFFFFFFFFu;
  CSettingsKey key(plat::reg::kHkeyLocalMachine);
  // The value is read only if the key opened; a missing key and a missing value both end as false.
  bool ok = key.Open(plat::reg::kHkeyLocalMachine, keyPath()) && key.ReadDword(name, out) == 1;
  key.Close();
  return ok;
}

uint32_t WriteSettingDword(uint32_t value, const char* name) {
  CSettingsKey key(plat::reg::kHkeyLocalMachine);
  // If the key cannot be created nothing is written, and the caller gets the status of the
  // creation.
  uint32_t status = key.Create(plat::reg::kHkeyLocalMachine, keyPath())
                        ? key.WriteDword(name, value)
                        : key.lastError();
  key.Close();
  return status;
}

void LoadSettings(ToolSettings& s) {
  // A fresh object supplies the defaults, so they are kept in one place, the struct's
  // initializers.
  const ToolSettings d;
  // For example, a stored 0 or 100001 gives 150, while 100000 is kept.
  s.maximumSpeed = loadOne("Maximum Speed", d.maximumSpeed, {1, 100000});
  s.testType = loadOne("Test Type", d.testType, {0, 3});
  s.eraseType = loadOne("Erase Type", d.eraseType, {0, 1});
  s.scanTestType = loadOne("Scan Test Type", d.scanTestType, {0, 3});
  s.passes = loadOne("Passes", d.passes, {1, 100000});
  // The stored value is not consulted, though SaveSettings writes one.
  s.recoverType = d.recoverType;
}

void SaveSettings(const ToolSettings& s) {
  // The statuses are dropped, so one failed write does not keep the later values from being
  // stored.
  WriteSettingDword(s.maximumSpeed, "Maximum Speed");
  WriteSettingDword(s.testType, "Test Type");
  WriteSettingDword(s.eraseType, "Erase Type");
  WriteSettingDword(s.scanTestType, "Scan Test Type");
  WriteSettingDword(s.passes, "Passes");
  WriteSettingDword(s.recoverType, "Recover Type");
}

uint32_t IsDeviceScanDisabled() {
  return readSwitch("Disable Device Scan");
}

uint32_t IsUsbScanDisabled() {
  return readSwitch("Disable USB Scan");
}

}  // namespace pelloria
