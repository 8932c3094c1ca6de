// Writes a fresh FAT12, FAT16 or FAT32 volume sector by sector: an optional
// master boot record area with one partition, the boot area, two empty
// FATs and an empty root directory that may hold the volume label.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "trellon/format/fat_layout.h"
#include "trellon/format/sector_io.h"

namespace trellon {

// Format flags.
constexpr int kFormatMbr = 1;
constexpr int kFormatBootArea = 2;
constexpr int kFormatFatAndRoot = 4 | 8;
// Flag bit 2 clear: the build stops after the MBR area.
constexpr int kFormatNoBootArea = -32768;

struct FatFormatRequest {
  FatLayoutRequest layout;  // withMbr is taken from flag bit 0
  int flags = 14;
  std::string label;  // UTF-8; empty or the no-label text: the volume has none
  bool activatePartition = false;
  // "BS volume label". The boot sector always names the root's label (or
  // NO NAME without one), so the two never disagree.
  bool bootSectorLabel = true;
  std::array<char, 57> versionRecord{};  // GetVersionInfo's record, placed in MBR sector 1
  uint32_t serialSeed = 0;               // seeds the volume serial (seconds of the current time)
};

// The 11 bytes of a volume label in the OEM code page, upper case and blank
// padded; false when the text names no label (empty, or the no-label text).
bool MakeLabelField(const std::string& label, uint8_t field[11]);
// The label as a volume formatted with `label` reads it back (UTF-8,
// trailing blanks removed); "" when it has none.
std::string WrittenLabelText(const std::string& label);

// 0, the first failing device status, kFormatNoBootArea, or
// ERROR_INVALID_PARAMETER when no volume fits in the area. `layout` and
// `firstFreeHint` (2 for FAT12/16, 3 for FAT32) are set when the boot area
// was written.
int FormatFatVolume(SectorIo& io, const FatFormatRequest& request, FatLayout* layout,
                    uint32_t* firstFreeHint);

}  // namespace trellon
