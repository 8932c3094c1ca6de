// The SCSI commands the card tools send through the volume handle: the
// direct pass-through and TEST UNIT READY, INQUIRY and READ CAPACITY(10).
#pragma once

#include <cstdint>

#include "pelloria/device/card_device.h"
#include "platform/device/handle.h"

namespace pelloria {

// -1 when the I/O control fails, 1 for GOOD status, otherwise the SCSI
// status byte (2 = CHECK CONDITION). The low 16 bits of `length` bytes of
// `data` are cleared first and are what moves.
int ScsiPassThrough(plat::HANDLE volume, const uint8_t* cdb, void* data, uint32_t length);
int ScsiTestUnitReady(plat::HANDLE volume);
// Capacity in 512-byte sectors; 0 on any failure.
uint32_t ScsiReadCapacity(plat::HANDLE volume);
// True for a removable direct-access device; fills productText, revision
// (also when false) and sectorCount.
bool ScsiInquiry(CardDevice& device);
// True when the record's volume is open and INQUIRY calls it removable.
bool IsRemovableDisk(CardDevice& device);

}  // namespace pelloria
