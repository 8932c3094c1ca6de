/*
 * Checks the exact text of dump lines and the slider conversions at their ends, at the 32-bit
 * limit and for an empty card.
 */
#include "pelloria/pages/sectorviewer/sector_dump.h"

#include <gtest/gtest.h>

namespace pelloria {
namespace {

TEST(SectorDump, ThirtyTwoLinesOfHexAndCharacters) {
  uint8_t sector[512] = {};
  const char text[] = "Hello, card 42!";
  // The text has 15 characters, so the sixteenth byte copied is its terminating zero.
  for (int i = 0; i < 16; ++i) sector[16 + i] = static_cast<uint8_t>(text[i]);
  for (int i = 0; i < 16; ++i) sector[496 + i] = static_cast<uint8_t>(0xF0 + i);
  sector[32] = ' ';
  sector[33] = 0x7F;
  sector[34] = '~';
  std::vector<std::string> lines = SectorDumpLines(sector);
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], "000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................");
  EXPECT_EQ(lines[1], "010: 48 65 6C 6C 6F 2C 20 63 61 72 64 20 34 32 21 00  Hello,.card.42!.");
  // The character column starts at 54: five for the offset, 48 for the hex bytes and one blank.
  EXPECT_EQ(lines[2].substr(54), "..~.............");
  EXPECT_EQ(lines[31], "1F0: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF  ................");
}

TEST(SectorDump, SliderPositionsCoverTheCardWithoutOverflow) {
  EXPECT_EQ(SliderToSector(0, 8192), 0u);
  EXPECT_EQ(SliderToSector(1000, 8192), 8191u);
  // 500 * 4294967294 overflows 32 bits before the division.
  EXPECT_EQ(SliderToSector(500, 0xFFFFFFFFu), 0x7FFFFFFFu);
  EXPECT_EQ(SliderToSector(700, 0), 0u);
  EXPECT_EQ(SectorToSlider(4096, 8192), 500);
  EXPECT_EQ(SectorToSlider(0xFFFFFFFEu, 0xFFFFFFFFu), 999);
  EXPECT_EQ(SectorToSlider(5, 0), 0);
}

}  // namespace
}  // namespace pelloria
