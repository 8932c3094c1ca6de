// A medium eject through SG_IO on Linux. The sd driver locks the medium of a
// removable disk (PREVENT ALLOW MEDIUM REMOVAL, prevent) while any node of
// the disk is open, and the node that carries the pass-through is one of
// them, so a device that honours the lock refuses the eject with ILLEGAL
// REQUEST, MEDIUM REMOVAL PREVENTED. The eject unlocks the medium first, as
// desktop eject tools do; callers see the eject as they would on a system
// that does not lock the medium on its own.
#pragma once

#include <functional>

#include "platform/device/volume.h"

namespace plat::lnx {

// START STOP UNIT with LoEj set and Start clear.
bool IsMediumEject(const dev::ScsiCommand& command);

// Sends `command` through `send`; an eject goes after an allow of medium
// removal, whose reply is not the caller's (a device without a lock refuses
// it as an unknown command). The reply is the one of `command`.
dev::ScsiReply SendUnlockingEject(
    const dev::ScsiCommand& command,
    const std::function<dev::ScsiReply(const dev::ScsiCommand&)>& send);

}  // namespace plat::lnx
