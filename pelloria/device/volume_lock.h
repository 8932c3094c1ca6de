// Takes a card's file system out of the way before a task overwrites the
// card: the volume is locked and dismounted through its handle, and unlocked
// again afterwards so the system mounts whatever the card then holds.
#pragma once

#include <cstdint>

#include "platform/device/handle.h"

namespace pelloria {

// Locks (10 tries 500 ms apart) and dismounts the volume. 0 on success,
// otherwise the Windows error of the lock or the dismount; the volume is
// left unlocked then.
uint32_t LockAndDismountVolume(plat::HANDLE volume);
void UnlockVolume(plat::HANDLE volume);

// Holds the lock for a scope; Release() unlocks early.
class ScopedVolumeLock {
 public:
  explicit ScopedVolumeLock(plat::HANDLE volume)
      : volume_(volume), error_(LockAndDismountVolume(volume)) {}
  ~ScopedVolumeLock() { Release(); }
  ScopedVolumeLock(const ScopedVolumeLock&) = delete;
  ScopedVolumeLock& operator=(const ScopedVolumeLock&) = delete;

  bool ok() const { return error_ == 0; }
  uint32_t error() const { return error_; }
  void Release() {
    if (error_ == 0 && !released_) UnlockVolume(volume_);
    released_ = true;
  }

 private:
  plat::HANDLE volume_;
  uint32_t error_;
  bool released_ = false;
};

}  // namespace pelloria
