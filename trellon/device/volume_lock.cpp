// Lock, dismount and unlock of a volume while the station works below its
// file system.
#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/scsi_pass_through.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

// Returns 0 on success, else the error of the last try. A sleep follows each failed try, the last
// included, so ten failures take 5 seconds; a single try never sleeps.
int control(plat::HANDLE handle, uint32_t code, int tries) {
  uint32_t error = 0;
  for (int i = 0; i < tries; ++i) {
    uint32_t returned = 0;
    if (plat::DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, &returned)) return 0;
    error = plat::GetLastError();
    // A failure without an error code must not return 0, which callers read as success.
    if (!error) error = plat::kErrorGenFailure;
    if (tries > 1) plat::Sleep(500);
  }
  return static_cast<int>(error);
}

}  // namespace

int LockVolume(plat::HANDLE handle) {
  return control(handle, plat::kFsctlLockVolume, 10);
}
int DismountVolume(plat::HANDLE handle) {
  return control(handle, plat::kFsctlDismountVolume, 1);
}
int UnlockVolume(plat::HANDLE handle) {
  return control(handle, plat::kFsctlUnlockVolume, 10);
}

}  // namespace trellon
