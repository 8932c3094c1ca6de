// Stand-ins for the format layer's steps that the information block builder
// calls, so the device layer's tests link on their own.
#include "trellon/device/slot_device.h"

namespace trellon {

int CSlotDevice::ComputePartitionBoundary(int) {
  return 0;
}
bool CSlotDevice::CanRepartition(int) {
  return true;
}
int CSlotDevice::CheckFormat(int) {
  return 0;
}

}  // namespace trellon
