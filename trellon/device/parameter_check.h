// The values of a slot parameter file that the station and the slots may
// use: numbers inside the range their use allows, volume labels a FAT
// volume can hold. The file is refused as a whole when one value is not;
// nothing has been read from it into a drive by then.
#pragma once

#include <cstdint>
#include <string>

namespace trellon {

// Sectors per cluster a FAT volume of ours can have at most (32 KB).
constexpr uint32_t kMaxClusterSectors = 64;

// The first value of `iniPath` that cannot be used, as a message naming its
// section, key and allowed range; "" when every checked value can be used.
// `qc` selects the quality-check keys, else the production keys.
std::string CheckParameterValues(const std::string& iniPath, bool qc);

// Why `label` (as the file holds it) cannot name a FAT volume, or "": at
// most 11 bytes, each a character legal in a label in the ASCII part of the
// OEM code page, not beginning with a blank.
std::string CheckVolumeLabel(const std::string& label);

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8
// character; text that is not UTF-8 is cut at `maxBytes`.
std::string CutOnCharacter(const std::string& text, size_t maxBytes);

}  // namespace trellon
