// The numeric choices of the tool pages, kept between runs under the
// program's key "Software\Pelloria" of HKEY_LOCAL_MACHINE, and the two
// switches an administrator may set there.
#pragma once

#include <cstdint>

namespace pelloria {

struct ToolSettings {
  uint32_t maximumSpeed = 150;  // top of the low-level benchmark's chart
  uint32_t testType = 1;        // low-level benchmark: bit 0 read, bit 1 write
  uint32_t eraseType = 0;       // eraser: 0 quick, 1 full
  uint32_t scanTestType = 1;    // error scan: bit value 2 write test, 1 read test
  uint32_t passes = 1;          // error scan passes, 1..100000
  uint32_t recoverType = 2;     // file recovery mode
};

// Sets *out to all ones, then reads the value; true when it was read.
bool ReadSettingDword(uint32_t* out, const char* name);
// Creates the key when needed and writes the value; the registry status.
uint32_t WriteSettingDword(uint32_t value, const char* name);

// Reads the stored values; a value that is missing, unreadable or out of
// its range gets its default. The recovery mode always starts at 2.
void LoadSettings(ToolSettings& settings);
// Writes all six values.
void SaveSettings(const ToolSettings& settings);

uint32_t IsDeviceScanDisabled();
uint32_t IsUsbScanDisabled();

}  // namespace pelloria
