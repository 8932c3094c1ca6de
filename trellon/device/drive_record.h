// The station's record of one found drive. The scan fills it; every slot job
// copies it into its device object (CSlotDevice::LoadDriveRecord) and the
// device layer never writes it.
#pragma once

#include <cstdint>

#include "trellon/device/drive_identity.h"

namespace trellon {

constexpr int kModelTableWords = 32;  // count, then up to 31 model words

struct DriveRecord {
  DriveIdentity head;
  uint8_t firmware[8] = {};   // major, minor, build, year-2000, month, day, build, build
  uint8_t qcVersion[8] = {};  // [QC] expectations compared by the information check
  uint16_t modelTable[kModelTableWords] = {};
  char inquiryRevision[8] = {};
  char inquiryVendor[12] = {};
  char inquiryProduct[20] = {};
  char iniPath[260] = {};
  // Expectations the station read from the parameter file.
  char qcInquiryVendor[12] = {};
  char qcInquiryProduct[20] = {};
  char qcInquiryRevision[8] = {};
  char qcManufacturer[12] = {};
  char qcProduct[20] = {};
  uint16_t qcVid = 0;
  uint16_t qcPid = 0;
  char volumeLabel[12] = {};
  char privacyLabel[12] = {};
  char fddImage[260] = {};
  uint32_t expectedFlashSize = 0;
  uint32_t expectedFlashCount = 0;
  uint32_t partitionBoundary = 0;
  uint8_t expectedClusterSize = 0;
  uint8_t iniMode = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint32_t pcIndex = 0;
  uint8_t qcFlag = 0;
  uint8_t paramFileMissing = 1;
  uint8_t altEncoding = 0;
  uint8_t preformatOption = 0;
  uint8_t repartitionPending[260] = {};
  uint32_t optionFlag = 0;  // the busy flag: 1 once a slot job works on the drive
  // The station's bookkeeping of the drive; the device layer does not copy it.
  int32_t uiSlot = 0;        // slot edit and label of the main dialog, 0-15
  uint8_t slotAssigned = 0;  // the slot mapping gave the drive a slot
  uint8_t makeReport = 1;    // [Misc] "Make Report" of the drive's parameter file
  int64_t startTimeMs = 0;   // job start, Unix milliseconds (set by the slot mapping)
  int32_t error = -257;      // result of the drive: -257 none yet, 0 pass, else first error
  uint8_t erased = 0;        // the erase phase erased the whole flash
  uint32_t totalSlots = 0;   // [Configuration] "Total Slots"
};

}  // namespace trellon
