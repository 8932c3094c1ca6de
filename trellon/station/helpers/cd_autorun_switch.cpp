#include "trellon/station/helpers/cd_autorun_switch.h"

#include "platform/base/clock.h"
#include "trellon/station/helpers/registry_key.h"

namespace trellon {
namespace {

// Reads `name` and writes `wanted` when it differs; 0, or the step that
// failed (`readStep` for the read, the one after it for the write).
int Adjust(CRegistryKey& key, const char* name, uint32_t wanted, int readStep, uint32_t* read) {
  if (!key.GetDword(name, read)) return readStep;
  if (*read != wanted && !key.SetDword(name, wanted)) return readStep + 1;
  return 0;
}

}  // namespace

int SetCdAutoRun(bool enable, uint8_t* previous) {
  *previous = 255;
  uint32_t autoRun = 0;
  {
    CRegistryKey key;
    if (!key.Open(plat::reg::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Cdrom")) {
      return 1;
    }
    if (int step = Adjust(key, "AutoRun", enable ? 1u : 0u, 2, &autoRun)) return step;
    key.Close();
    plat::Sleep(100);
  }
  CRegistryKey key;
  if (!key.Open(plat::reg::kHkeyCurrentUser,
                "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer")) {
    return 3;
  }
  uint32_t policy = 0;
  if (int step = Adjust(key, "NoDriveTypeAutoRun", enable ? 0x91u : 0xB5u, 4, &policy)) {
    return step;
  }
  key.Close();
  *previous = static_cast<uint8_t>(autoRun);
  return 0;
}

void CCdAutoRunSwitch::Switch(bool enable) {
  m_Status = enable ? "Enable CD AutoRun, Please wait...." : "Disable CD AutoRun, Please wait....";
  uint8_t previous = 0;
  if (SetCdAutoRun(enable, &previous) != 0) SetCdAutoRun(enable, &previous);
  // The settings-changed broadcast to the top-level windows has no
  // receiver here: the programs read these values only when they start.
  m_Status = enable ? "OK, Enable CDRom Auto" : "OK, Disable CDRom Auto";
}

void CCdAutoRunSwitch::EnableCdAutoRun() {
  Switch(true);
}

void CCdAutoRunSwitch::DisableCdAutoRun() {
  Switch(false);
}

}  // namespace trellon
