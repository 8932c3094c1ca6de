/*
 * Turns a sector into text lines and converts between sector numbers and the slider's 0..1000
 * scale.
 */
#include "pelloria/pages/sectorviewer/sector_dump.h"

#include <algorithm>
#include <cctype>

#include "platform/base/format.h"

namespace pelloria {

std::vector<std::string> SectorDumpLines(const uint8_t (&sector)[512]) {
  std::vector<std::string> lines;
  lines.reserve(32);
  for (int line = 0; line < 32; ++line) {
    const uint8_t* p = sector + 16 * line;
    std::string text = plat::Format("%03X: ", 16 * line);
    for (int i = 0; i < 16; ++i) plat::AppendFormat(text, "%02X ", p[i]);
    text += ' ';
    // The bytes are unsigned, which keeps the argument within the range isgraph accepts; a blank
    // also shows as '.'.
    for (int i = 0; i < 16; ++i) text += std::isgraph(p[i]) ? static_cast<char>(p[i]) : '.';
    lines.push_back(std::move(text));
  }
  return lines;
}

uint32_t SliderToSector(int position, uint32_t count) {
  if (count == 0) return 0;
  int64_t p = std::clamp(position, 0, 1000);
  // Scaling by count - 1 makes position 1000 the last sector, 8191 of 8192.
  return static_cast<uint32_t>(p * (int64_t{count} - 1) / 1000);
}

int SectorToSlider(uint32_t sector, uint32_t count) {
  if (count == 0) return 0;
  // Rounds down, so sector 8191 of 8192 gives 999.
  return static_cast<int>(std::min<int64_t>(int64_t{sector} * 1000 / count, 1000));
}

}  // namespace pelloria
