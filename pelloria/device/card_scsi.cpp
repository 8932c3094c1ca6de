#include "pelloria/device/card_scsi.h"

#include <cstddef>
#include <cstring>

#include "pelloria/device/scsi_direction.h"
#include "platform/device/scsi_pass_through.h"

namespace pelloria {
namespace {

// The request block of the direct pass-through with its sense area behind
// it. Sizes and offsets come from the structure as this platform lays it out
// (pointer-sized data buffer field), not from fixed byte counts.
struct DirectRequest {
  plat::SCSI_PASS_THROUGH_DIRECT sptd;
  uint8_t sense[32];
};

}  // namespace

int ScsiPassThrough(plat::HANDLE volume, const uint8_t* cdb, void* data, uint32_t length,
                    uint32_t timeoutSeconds) {
  uint32_t transfer = length & 0xFFFF;
  if (transfer && data) std::memset(data, 0, transfer);
  DirectRequest r{};
  r.sptd.Length = sizeof(plat::SCSI_PASS_THROUGH_DIRECT);
  r.sptd.CdbLength = 12;
  r.sptd.SenseInfoLength = sizeof r.sense;
  r.sptd.DataIn =
      ScsiDirectionOf(cdb[0]) == kScsiDataOut ? plat::kScsiIoctlDataOut : plat::kScsiIoctlDataIn;
  r.sptd.DataTransferLength = data ? transfer : 0;
  r.sptd.TimeOutValue = timeoutSeconds;
  r.sptd.DataBuffer = data;
  r.sptd.SenseInfoOffset = offsetof(DirectRequest, sense);
  size_t cdbBytes = cdb[0] < 0x20 ? 6 : cdb[0] < 0x60 ? 10 : 12;
  std::memcpy(r.sptd.Cdb, cdb, cdbBytes);
  uint32_t returned = 0;
  if (!plat::DeviceIoControl(volume, plat::kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r,
                             &returned)) {
    return -1;
  }
  return r.sptd.ScsiStatus == 0 ? 1 : r.sptd.ScsiStatus;
}

int ScsiTestUnitReady(plat::HANDLE volume) {
  const uint8_t cdb[12] = {};
  return ScsiPassThrough(volume, cdb, nullptr, 0, kStatusTimeout);
}

uint32_t ScsiReadCapacity(plat::HANDLE volume) {
  const uint8_t cdb[12] = {0x25};
  uint8_t data[8];
  if (ScsiPassThrough(volume, cdb, data, sizeof data, kStatusTimeout) != 1) return 0;
  uint32_t last =
      (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
  // A last block address of FFFFFFFF means the card is too big for the
  // 10-byte command; the tools count sectors in 32 bits, so it is no card.
  if (last == 0xFFFFFFFFu) return 0;
  return last + 1;
}

bool ScsiInquiry(CardDevice& device) {
  const uint8_t cdb[12] = {0x12, 0, 0, 0, 64, 0};
  uint8_t data[64];
  if (ScsiPassThrough(device.volume, cdb, data, sizeof data, kStatusTimeout) != 1) return false;
  std::memcpy(device.productText, data + 8, 24);
  device.productText[24] = 0;
  for (int i = 23; i >= 0 && device.productText[i] == ' '; --i) device.productText[i] = 0;
  std::memcpy(device.revision, data + 32, 4);
  device.revision[4] = 0;
  if (data[0] != 0 || !(data[1] & 0x80)) return false;
  device.sectorCount = ScsiReadCapacity(device.volume);
  return true;
}

bool IsRemovableDisk(CardDevice& device) {
  return device.HasVolume() && ScsiInquiry(device);
}

}  // namespace pelloria
