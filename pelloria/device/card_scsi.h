// The SCSI commands the card tools send through the volume handle: the
// direct pass-through and TEST UNIT READY, INQUIRY and READ CAPACITY(10).
#pragma once

#include <cstdint>

#include "pelloria/device/card_device.h"
#include "platform/device/handle.h"

namespace pelloria {

// Seconds a pass-through command may take: a slow reader is not cut short.
constexpr uint32_t kPassThroughTimeout = 108000;
// Seconds a status question (TEST UNIT READY, READ CAPACITY, INQUIRY) may
// take: the window asks them and must not hang on a reader that stalls.
constexpr uint32_t kStatusTimeout = 5;

// -1 when the I/O control fails (also when the device did not answer within
// `timeoutSeconds`), 1 for GOOD status, otherwise the SCSI status byte
// (2 = CHECK CONDITION). The low 16 bits of `length` bytes of `data` are
// cleared first and are what moves.
int ScsiPassThrough(plat::HANDLE volume, const uint8_t* cdb, void* data, uint32_t length,
                    uint32_t timeoutSeconds = kPassThroughTimeout);
// The status questions, each with kStatusTimeout.
int ScsiTestUnitReady(plat::HANDLE volume);
// Capacity in 512-byte sectors; 0 on any failure.
uint32_t ScsiReadCapacity(plat::HANDLE volume);
// True for a removable direct-access device; fills productText, revision
// (also when false) and sectorCount.
bool ScsiInquiry(CardDevice& device);
// True when the record's volume is open and INQUIRY calls it removable.
bool IsRemovableDisk(CardDevice& device);

}  // namespace pelloria
