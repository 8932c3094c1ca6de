// The station's record of one found drive. The scan fills it; every slot job
// copies it into its device object (CSlotDevice::LoadDriveRecord) and the
// device layer never writes it.
#pragma once

#include <cstdint>

#include "trellon/device/drive_holder.h"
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
  uint32_t optionFlag = 0;

  // The drive scan's bookkeeping: how the record stands among the found
  // drives and in the station's slots, and the parameters the station keeps
  // for its own use.
  uint8_t primary = 0;      // 1 while no second LUN was merged into the record
  uint8_t pairedLun = 0;    // an older page describes a drive with a secure second LUN
  uint8_t modeClass = 0;    // 1 secure-LUN layout, 2, 5 or 0
  uint8_t pageByte245 = 0;  // system page byte 245 where the page defines it
  uint8_t hasSlot = 0;      // the slot mapping gave the record a slot
  uint8_t slotMapped = 0;   // the slot came from the hub and port
  uint8_t makeReport = 1;   // [Misc] "Make Report" is not 0
  int32_t slotIndex = 0;    // UI slot, 0 to 15
  uint32_t startTime = 0;   // start time of the run that works on the drive
  int32_t error = -257;     // the drive's result code
  uint8_t erased = 0;       // the erase phase erased the whole flash
  int32_t busy = 0;         // a job runs on the drive
  char letterChar = 0;      // 'A' + head.letter
  // The device behind the letter when the run mapped the drive, and
  // whether the mapping put the drive beyond the station's slots.
  DriveHolder holder;
  uint8_t outsideSlots = 0;
  // MP parameters of the station's own reading of the parameter file.
  char basicProductId[20] = {};
  uint16_t customVid = 0;
  uint16_t customPid = 0;
  char manufacturerName[12] = {};
  char productName[20] = {};
  char inquiryVersion[8] = {};
  uint8_t pdSlot1 = 0;
  uint8_t pdSlot2 = 0;
  uint8_t pd2in1 = 0;
  int32_t totalSlots = 0;
};

}  // namespace trellon
