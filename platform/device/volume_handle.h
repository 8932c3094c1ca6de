// The handle object of an opened "\\.\X:": the volume's I/O controls (SCSI
// pass-through, lock and dismount, storage and disk queries) and positioned
// whole-sector reads and writes.
#pragma once

#include <memory>

#include "platform/device/handle.h"
#include "platform/device/volume.h"

namespace plat {

std::shared_ptr<HandleObject> MakeVolumeHandle(std::shared_ptr<dev::Volume> volume, char letter,
                                               uint32_t access, uint32_t flags);

}  // namespace plat
