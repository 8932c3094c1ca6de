// The station-wide phase flags that a drive scan and its parameter load
// raise for the coming Start: which phases the found drives and the
// parameter file call for. The scanner sets the same flags in the station's
// SlotStatusTable, which the start procedure initialises at every Start and
// the jobs and the device layer read; this is the scanner's own copy, which
// a scan only raises (the load sets or clears its parameter-file flags).
#pragma once

#include <cstdint>

namespace trellon {

struct ScanPhaseFlags {
  uint8_t ispSwitchMode3 = 0;  // a QX7140 needs the boot-ROM switch in mode 3
  uint8_t infoUpdateA = 0;
  uint8_t infoUpdateB = 0;
  uint8_t eraseBlocks = 0;  // [Misc] "Erase block" holds the erase code
  uint8_t preformatAll = 0;
  uint8_t hwLockTest = 0;      // [TestItemOption] "Do HW Lock Test"
  uint8_t makeReportFlag = 0;  // [Misc] "Make Report"
  uint8_t f2Merged = 0;        // [Configuration] "F2 Merged"
};

}  // namespace trellon
