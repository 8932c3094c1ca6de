/*
 * Locks a volume with repeated tries, then dismounts it, and reports the outcome as a Windows
 * error code with 0 for success. A failed dismount gives the lock back, so the caller has to
 * unlock only after a 0.
 */
#include "pelloria/device/volume_lock.h"

#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/scsi_pass_through.h"

namespace pelloria {
namespace {
constexpr int kLockTries = 10;
constexpr uint32_t kLockRetryMs = 500;
}  // namespace

uint32_t LockAndDismountVolume(plat::HANDLE volume) {
  uint32_t returned = 0;
  uint32_t error = plat::kErrorGenFailure;
  bool locked = false;
  for (int i = 0; i < kLockTries && !locked; ++i) {
    // No wait before the first try, so ten tries sleep nine times, 4.5 seconds at most.
    if (i > 0) plat::Sleep(kLockRetryMs);
    locked =
        plat::DeviceIoControl(volume, plat::kFsctlLockVolume, nullptr, 0, nullptr, 0, &returned);
    if (!locked) {
      error = plat::GetLastError();
      // A handle that is gone or a card that is gone will not lock later.
      if (error == plat::kErrorInvalidHandle || error == plat::kErrorNotReady ||
          error == plat::kErrorDeviceNotConnected) {
        break;
      }
    }
  }
  // A last error of 0 would read as success to the caller, so it is replaced by a general failure.
  if (!locked) return error ? error : plat::kErrorGenFailure;
  if (!plat::DeviceIoControl(volume, plat::kFsctlDismountVolume, nullptr, 0, nullptr, 0,
                             &returned)) {
    // Fetched before the unlock, whose own call may change the last error.
    error = plat::GetLastError();
    UnlockVolume(volume);
    return error ? error : plat::kErrorGenFailure;
  }
  return 0;
}

void UnlockVolume(plat::HANDLE volume) {
  uint32_t returned = 0;
  plat::DeviceIoControl(volume, plat::kFsctlUnlockVolume, nullptr, 0, nullptr, 0, &returned);
}

}  // namespace pelloria
