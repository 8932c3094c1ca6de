// Turns the system's CD AutoRun on or off through two registry values: the
// CD-ROM service's "AutoRun" (1 on, 0 off) and the user's Explorer policy
// "NoDriveTypeAutoRun" (0x91 on, 0xB5 off). The main dialog holds one
// switch that no command uses.
#pragma once

#include <cstdint>
#include <string>

namespace trellon {

// 0 success, else the failed step: 1 the CD-ROM service key cannot be
// opened, 2 its "AutoRun" cannot be read, 3 it cannot be written or the
// Explorer policy key cannot be opened, 4 "NoDriveTypeAutoRun" cannot be
// read, 5 it cannot be written. Values written before a failure stay.
// *previous gets 255, and on success the "AutoRun" value read (one byte).
int SetCdAutoRun(bool enable, uint8_t* previous);

class CCdAutoRunSwitch {
 public:
  explicit CCdAutoRunSwitch(std::string status = {}) : m_Status(std::move(status)) {}

  // Each tries twice, tells the top-level windows that settings changed,
  // and leaves its last text in the status.
  void EnableCdAutoRun();
  void DisableCdAutoRun();
  const std::string& Status() const { return m_Status; }

 private:
  void Switch(bool enable);
  std::string m_Status;
};

}  // namespace trellon
