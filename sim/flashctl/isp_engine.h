// In-system programming of the controller's code over the mass-storage
// link: the jump into ISP mode, the status byte, header and body transfers
// (program, verify, read back), and the switch of the running code.
//
// States: normal operation -> (jump) ISP mode in the boot ROM, where the
// transfers load the burner -> (switch, mode 0, burner verified) the burner
// runs in program RAM -> (jump) ISP mode in the burner, where the transfers
// program firmware copy 0 (modes 1/0) and copy 1 (modes 3/2) -> (switch,
// any other case) the drive restarts into normal operation and re-enumerates.
// The jump itself keeps the drive on the bus, so a command sequence that
// jumps and reads the status at once works; only a restart re-enumerates.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/flashctl/flash_faults.h"

namespace sim::flashctl {

class IspEngine {
 public:
  enum class State : uint8_t { kNormal, kIspRom, kBurnerRunning, kIspBurner };
  static constexpr uint32_t kMaxImage = 131072;

  State state() const { return state_; }
  bool InIspMode() const { return state_ == State::kIspRom || state_ == State::kIspBurner; }
  // The burner runs (in ISP mode or not): the system page carries the
  // program-RAM tag.
  bool ProgramRam() const { return state_ == State::kBurnerRunning || state_ == State::kIspBurner; }
  uint8_t status() const { return status_; }

  // 06 BF.
  void Jump(FlashFaults& faults);
  // 06 B1 / 06 B2 with the CDB's mode, offset and count; `data` holds
  // count x 512 bytes (out, or filled for a read-back). False: not in ISP
  // mode or a transfer the protocol does not know (ILLEGAL REQUEST).
  bool Transfer(bool verify, uint8_t mode, uint32_t offset, uint32_t count, uint8_t* data,
                FlashFaults& faults);
  // 06 B3. True when the drive restarts into normal operation (the caller
  // re-enumerates it).
  bool Switch(uint8_t mode);
  // Restart without the ISP commands (a replug): back to normal operation.
  void Reset();

  // Firmware copies programmed and verified in the burner, and the burner.
  bool CopyComplete(int copy) const { return copies_[copy].verified; }
  const std::vector<uint8_t>& CopyImage(int copy) const { return copies_[copy].body; }
  bool BurnerLoaded() const { return burner_.verified; }

 private:
  struct Image {
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
    bool headerOk = false;
    bool verified = false;
  };
  Image& Target(uint8_t mode);
  void SetStatus(IspStage stage, uint8_t value, FlashFaults& faults);

  State state_ = State::kNormal;
  uint8_t status_ = 0;
  Image burner_;
  Image copies_[2];
};

}  // namespace sim::flashctl
