// SCSI pass-through requests as the programs send them, for the rig's tests:
// SCSI_PASS_THROUGH_DIRECT followed by filler and a 32-byte sense area.
#pragma once

#include <cstring>
#include <initializer_list>

#include "platform/device/handle.h"
#include "platform/device/scsi_pass_through.h"

namespace sim::testing {

// Request and sense area lie in one buffer because SenseInfoOffset counts from the start of the
// request.
struct SptdWithSense {
  plat::SCSI_PASS_THROUGH_DIRECT sptd;
  uint32_t filler;
  uint8_t sense[32];
};

// ok speaks for the call alone: a command that the device refused can still have it true, with
// Status nonzero and the reason in the sense bytes.
struct DirectResult {
  bool ok = false;  // DeviceIoControl succeeded
  SptdWithSense record{};
  uint8_t Status() const { return record.sptd.ScsiStatus; }
  // Fixed-format sense: the key is the low four bits of byte 2, so 0x26 gives 6; the additional
  // codes are in bytes 12 and 13.
  uint8_t Key() const { return record.sense[2] & 0x0F; }
  uint8_t Asc() const { return record.sense[12]; }
  uint8_t Ascq() const { return record.sense[13]; }
};

inline DirectResult SendDirect(plat::HANDLE h, std::initializer_list<uint8_t> cdb, uint8_t dataIn,
                               void* buffer, uint32_t length, uint8_t cdbLength = 0) {
  DirectResult r;
  std::memset(&r.record, 0, sizeof r.record);
  plat::SCSI_PASS_THROUGH_DIRECT& s = r.record.sptd;
  s.Length = sizeof(plat::SCSI_PASS_THROUGH_DIRECT);
  s.TargetId = 1;
  // A nonzero cdbLength overrides the list's size, so a test can state a length that differs from
  // the bytes given.
  s.CdbLength = cdbLength ? cdbLength : static_cast<uint8_t>(cdb.size());
  s.SenseInfoLength = 24;
  s.DataIn = dataIn;
  s.DataTransferLength = length;
  s.TimeOutValue = 10;
  s.DataBuffer = buffer;
  s.SenseInfoOffset = offsetof(SptdWithSense, sense);
  std::copy(cdb.begin(), cdb.end(), s.Cdb);
  uint32_t returned = 0;
  r.ok = plat::DeviceIoControl(h, plat::kIoctlScsiPassThroughDirect, &r.record, sizeof r.record,
                               &r.record, sizeof r.record, &returned);
  return r;
}

}  // namespace sim::testing
