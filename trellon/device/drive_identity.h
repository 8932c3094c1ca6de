// The identification of one found drive as the drive scan leaves it: the
// leading block of a DriveRecord and, field for field, the identification
// members of the slot device object, which copies it as one block.
#pragma once

#include <cstdint>

#include "trellon/device/flash_id_record.h"

namespace trellon {

constexpr int kPageSize528 = 528;
constexpr uint8_t kNoLetter = 0xFF;

struct DriveIdentity {
  // Disk geometry from the identification page.
  uint32_t cylinders = 0;
  uint8_t heads = 0;
  uint8_t sectorsPerTrack = 0;
  uint8_t secondLunLetter = kNoLetter;  // letter index of the second LUN
  uint8_t letter = 0;                   // slot letter index, 0 = drive A
  uint8_t secondLunPass = 0;            // 1 while the job works on the second LUN
  uint8_t lunKind = 0;                  // page class of the flash type byte
  uint8_t lunSubkind = 0;
  uint8_t deviceType = 0;  // 19: capacity from the flash-ID reply; 8 + link word: link controller
  uint8_t usbLevel = 0;    // 0x20 USB 2.0 controller, 0x11 the USB 1.1 models
  uint8_t state = 0;       // 5: no tests for this logical unit
  uint8_t deviceMode = 0;  // the mode the drive reports
  uint8_t configuredMode = 0;         // [Extra] "Mode"
  uint8_t clusterPreset = 0;          // sectors per cluster, 0 automatic
  uint8_t align4k = 0;                // set when the LUN kind is 5
  char usbSerial[36] = {};            // USB serial number as the registry names it
  uint8_t idPage[kPageSize528] = {};  // identification page (named-page read without a name)
  FlashIdRecord flashId;
  uint32_t totalSectors = 0;
  uint16_t modelWord = 0;
  uint16_t linkWord = 0;     // identification word after the model word
  uint16_t pageVersion = 0;  // 0 = old identification page
  uint8_t flashLun = 0;      // the LUN is the controller's flash disk unit
  uint8_t cdromLun = 0;      // the LUN is mounted as a USB CD-ROM
  uint8_t drivePreformat = 0;
  int32_t sectorUnit = 1;
  int32_t alignMask = static_cast<int32_t>(0xFFFFFC00u);
  uint8_t infoPage[kPageSize528] = {};
  uint8_t rdPage[kPageSize528] = {};
};

}  // namespace trellon
