// Faults of an emulated flash controller, set from the rig file or by a test.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <tuple>

namespace sim::flashctl {

// The points of the ISP protocol whose status a fault can replace.
enum class IspStage : uint8_t {
  kJump,           // status after the jump (0x9C)
  kHeaderProgram,  // after a header transfer (0x55)
  kBodyProgram,    // after a body transfer (0xA5)
  kHeaderVerify,   // after a header verify (0x55)
  kBodyVerify,     // after a body verify (0x5A)
};

struct FlashFaults {
  // The status the stage reports instead of its own, and how many times
  // (-1: always).
  struct WrongStatus {
    uint8_t status = 0;
    int remaining = -1;
  };
  std::map<IspStage, WrongStatus> ispStatus;
  // The next N flash-ID (06 56) and controller status (06 A0) reads fail
  // with CHECK CONDITION (HARDWARE ERROR); -1: every one.
  int flashIdFailures = 0;
  int statusFailures = 0;
  // Physical pages (zone, block, page) that do not read back: MEDIUM ERROR.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> unreadablePages;
  // The security state never settles: byte 1 stays 0xB0.
  bool passwordNeverSettles = false;
  // The lock switch is on: every unit is write-protected.
  bool lockSwitch = false;
  // The drive drops off the bus in the middle of the next vendor command
  // with this sub-function (06 xx); -1: never.
  int dropOnVendorCommand = -1;
  // The bad-block table has reached the reserve block.
  bool badBlockTableFull = false;
  // Preformat reports failure in the status reply (byte 1 = 1).
  bool preformatFails = false;
  // The next N commands of a kind fail with CHECK CONDITION; -1: every one.
  // TEST UNIT READY answers NOT READY (02/04/00), MODE SENSE(10) and the
  // security status (0D) HARDWARE ERROR, the INFO write (06 06) a write
  // error (03/0C/00).
  int testUnitReadyFailures = 0;
  int modeSenseFailures = 0;
  int securityFailures = 0;
  int infoWriteFailures = 0;
  // After an INFO write, the named-page reads (06 05) fail until the next
  // plug: the block cannot be read back.
  bool infoReadBackFails = false;
  // The burner runs but refuses every firmware transfer (06 B1 / B2).
  bool burnerRefuses = false;
};

}  // namespace sim::flashctl
