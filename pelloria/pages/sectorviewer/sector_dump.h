// The sector viewer's text of one 512-byte sector: 32 lines of offset, 16 hex
// bytes and the same bytes as characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelloria {

// "%03X: " with the offset, sixteen "%02X ", a blank, and the sixteen bytes
// as characters ('.' for a byte that is not a letter, digit or punctuation).
std::vector<std::string> SectorDumpLines(const uint8_t (&sector)[512]);

// The sector a slider position of 0..1000 stands for on a card of `count`
// sectors, and the slider position of a sector; 64-bit, safe for 0 sectors.
uint32_t SliderToSector(int position, uint32_t count);
int SectorToSlider(uint32_t sector, uint32_t count);

}  // namespace pelloria
