/*
 * Keeps a card record's volume handle either open or at the invalid value that HasVolume tests,
 * through closing and reopening.
 */
#include "pelloria/device/card_device.h"

#include "platform/base/format.h"

namespace pelloria {
namespace {
// FILE_FLAG_SEQUENTIAL_SCAN: the tools read and write their cards front to back.
constexpr uint32_t kFileFlagSequentialScan = 0x08000000u;
}  // namespace

void CloseCardVolume(CardDevice& device) {
  if (device.HasVolume()) plat::CloseHandle(device.volume);
  // Without this reset a second call would close the same handle again.
  device.volume = plat::kInvalidHandleValue;
}

plat::HANDLE OpenCardVolume(int driveIndex) {
  // Index 3 gives "\\.\D:".
  std::string path = plat::Format("\\\\.\\%c:", static_cast<char>('A' + driveIndex));
  return plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                          plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting,
                          kFileFlagSequentialScan);
}

void ReopenCardVolume(CardDevice& device) {
  if (device.HasVolume()) plat::FlushFileBuffers(device.volume);
  CloseCardVolume(device);
  // Nothing is returned on failure; HasVolume then tells whether the reopen worked.
  device.volume = OpenCardVolume(device.driveIndex);
}

}  // namespace pelloria
