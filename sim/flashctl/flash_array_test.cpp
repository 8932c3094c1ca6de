/*
 * Checks FlashArray through its public methods: erased reads and bad marks, writes and erases with
 * their bounds, and the state file, both for a full round trip and for a damaged or missing file.
 * Read wraps ReadPage so that whole pages can be compared as vectors.
 */
#include "sim/flashctl/flash_array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sim/storage/temp_folder_for_test.h"

namespace sim::flashctl {
namespace {

std::vector<uint8_t> Read(const FlashArray& f, uint32_t z, uint32_t b, uint32_t p) {
  std::vector<uint8_t> page(FlashArray::kPageBytes);
  f.ReadPage(z, b, p, page.data());
  return page;
}

TEST(FlashArrayTest, UnwrittenPagesReadErasedAndBadBlocksCarryTheirMark) {
  FlashArray flash(2, 64, 16, true);
  flash.AddFactoryBad(1, 5);
  EXPECT_EQ(Read(flash, 0, 0, 0), std::vector<uint8_t>(528, 0xFF));
  // Page 15 is the last of the block, which shows that the mark is not limited to its first page.
  // Setting byte 517 back to 0xFF below proves that no other byte differs.
  std::vector<uint8_t> bad = Read(flash, 1, 5, 15);
  EXPECT_EQ(bad[517], FlashArray::kFactoryBadMark);
  bad[517] = 0xFF;
  EXPECT_EQ(bad, std::vector<uint8_t>(528, 0xFF));
}

TEST(FlashArrayTest, WriteReadAndEraseOfABlock) {
  FlashArray flash(1, 8, 4, true);
  std::vector<uint8_t> data(528);
  // The pattern repeats only after 256 bytes, so a page stored shifted by a few bytes would not
  // compare equal.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(flash.WritePage(0, 3, 2, data.data()));
  EXPECT_EQ(Read(flash, 0, 3, 2), data);
  EXPECT_FALSE(flash.WritePage(0, 8, 0, data.data()));  // past the zone
  EXPECT_FALSE(flash.WritePage(0, 0, 4, data.data()));  // past the block
  ASSERT_TRUE(flash.EraseBlock(0, 3));
  EXPECT_FALSE(flash.IsWritten(0, 3, 2));
  EXPECT_EQ(Read(flash, 0, 3, 2), std::vector<uint8_t>(528, 0xFF));
}

TEST(FlashArrayTest, EraseKeepsOrClearsFactoryMarksAsSet) {
  for (bool keep : {true, false}) {
    FlashArray flash(1, 8, 4, keep);
    flash.AddFactoryBad(0, 2);
    flash.EraseZone(0);
    EXPECT_EQ(flash.HasBadMark(0, 2), keep) << keep;
    EXPECT_TRUE(flash.IsFactoryBad(0, 2));
  }
}

TEST(FlashArrayTest, StateFileKeepsPagesAndClearedMarks) {
  TempFolder temp;
  std::string path = temp / "flash.pages";
  std::vector<uint8_t> data(528, 0x5A);
  {
    FlashArray flash(2, 16, 4, false);
    flash.AddFactoryBad(1, 1);
    flash.WritePage(1, 15, 3, data.data());
    flash.EraseBlock(1, 1);
    std::string error;
    ASSERT_TRUE(flash.Save(path, &error)) << error;
    EXPECT_FALSE(flash.Dirty());
  }
  FlashArray again(2, 16, 4, false);
  // The factory bad list is not in the file. Without this line HasBadMark would be false whatever
  // the cleared set held.
  again.AddFactoryBad(1, 1);
  std::string error;
  ASSERT_TRUE(again.Load(path, &error)) << error;
  EXPECT_EQ(Read(again, 1, 15, 3), data);
  EXPECT_FALSE(again.HasBadMark(1, 1));
  EXPECT_EQ(again.WrittenPages(), 1u);
}

TEST(FlashArrayTest, DamagedStateFileIsAnErrorAndLeavesAFreshFlash) {
  TempFolder temp;
  std::string path = temp / "flash.pages";
  FILE* f = fopen(path.c_str(), "wb");
  // Only one of the four count bytes follows the eight magic bytes, so the first ReadU32 comes up
  // short.
  fputs("FLASHPG1\x05", f);  // a count with nothing behind it
  fclose(f);
  FlashArray flash(1, 8, 4, true);
  std::string error;
  EXPECT_FALSE(flash.Load(path, &error));
  EXPECT_NE(error.find("truncated"), std::string::npos);
  EXPECT_EQ(flash.WrittenPages(), 0u);
  // A missing file is a fresh flash.
  EXPECT_TRUE(flash.Load(temp / "none", &error));
}

}  // namespace
}  // namespace sim::flashctl
