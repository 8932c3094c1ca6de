/*
 * Tells a medium eject from its command bytes and sends an allow of medium removal ahead of it;
 * the command itself then goes through `send` unchanged, eject or not.
 */
#include "platform/linux/medium_eject.h"

namespace plat::lnx {

namespace {

constexpr uint8_t kStartStopUnit = 0x1B;
constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;

}  // namespace

bool IsMediumEject(const dev::ScsiCommand& command) {
  // The mask keeps the two lowest bits: 0x02 and 0x06 match, 0x03 (load) does not.
  return command.cdb[0] == kStartStopUnit && (command.cdb[4] & 0x03) == 0x02;
}

dev::ScsiReply SendUnlockingEject(
    const dev::ScsiCommand& command,
    const std::function<dev::ScsiReply(const dev::ScsiCommand&)>& send) {
  if (IsMediumEject(command)) {
    dev::ScsiCommand allow;
    allow.cdb[0] = kPreventAllowMediumRemoval;
    allow.cdbLength = 6;
    allow.direction = dev::kDataUnspecified;
    allow.lun = command.lun;
    allow.timeoutSeconds = command.timeoutSeconds;
    send(allow);
  }
  return send(command);
}

}  // namespace plat::lnx
