/*
 * Runs the drive list against in-memory readers installed for each test. Cards are added by
 * letter, Scan builds the list, and the tests then change or remove a card and call Scan or
 * RefreshCurrent again to see which records, entry texts and sector counts follow.
 */
#include "pelloria/device/drive_list.h"

#include <gtest/gtest.h>

#include "pelloria/device/fake_card_for_test.h"
#include "pelloria/res/pelloria_strings.h"

namespace pelloria {
namespace {

struct DriveListTest : ::testing::Test {
  // The "no media" text is loaded from the string table, so the strings must be registered before
  // a scan.
  DriveListTest() { RegisterPelloriaStrings(); }
  testing::ScopedFakeCards fake;
  CardDriveList list;
};

TEST_F(DriveListTest, ListsRemovableDrivesWithACardInLetterOrder) {
  fake.Add('H', 1000 * 1953, "READER B");
  // The sizes sit on either side of the unit change: 1000 list megabytes still show as MB, 1001
  // show as 1 GB.
  fake.Add('E', 1001 * 1953, "READER A");
  auto empty = fake.Add('F', 4096, "EMPTY");
  empty->mediaPresent = false;
  auto fixed = fake.Add('G', 4096, "FIXED");
  fixed->removable = false;
  fake.Add('W', 4096, "OUTSIDE");  // past V: never scanned
  list.Scan(-1);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.entries()[0], "E:\\ ACME    READER A (1 GB)");
  EXPECT_EQ(list.entries()[1], "H:\\ ACME    READER B (1000 MB)");
  EXPECT_EQ(list.current(), 0);
  EXPECT_EQ(list.device(1).driveIndex, 'H' - 'A');
  EXPECT_EQ(list.device(1).capacity, 1000u * 1953);
  // Only the listed drives keep a handle open.
  EXPECT_FALSE(list.device(2).HasVolume());
}

TEST_F(DriveListTest, RescanKeepsTheSelectedDriveWhenItIsStillThere) {
  fake.Add('E', 4096);
  fake.Add('K', 4096);
  list.Scan('K' - 'A');
  EXPECT_EQ(list.current(), 1);
  fake.backend->cards.erase('K');
  // The wanted drive is gone, so the selection falls back to the first entry.
  list.Scan('K' - 'A');
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.current(), 0);
}

TEST_F(DriveListTest, APulledCardStaysListedWithoutMedia) {
  auto card = fake.Add('E', 4096, "READER");
  list.Scan(-1);
  card->mediaPresent = false;
  EXPECT_FALSE(list.RefreshCurrent());
  EXPECT_EQ(list.entries()[0], "E:\\ ACME    READER - no media");
  EXPECT_EQ(list.currentDevice().sectorCount, 0u);
  card->mediaPresent = true;
  EXPECT_TRUE(list.RefreshCurrent());
  // 4096 sectors / 1953 is 2, rounded down.
  EXPECT_EQ(list.entries()[0], "E:\\ ACME    READER (2 MB)");
}

TEST_F(DriveListTest, SectorCountFollowsTheFirstPartitionWithinTheVolume) {
  auto card = fake.Add('E', 4096);
  // The partition length is in bytes: 512,000 bytes make 1000 sectors, while the capacity keeps
  // the whole 4096.
  card->partitions.push_back({0, 1000 * 512});
  list.Scan(-1);
  EXPECT_EQ(list.currentDevice().sectorCount, 1000u);
  EXPECT_EQ(list.currentDevice().capacity, 4096u);
  // A layout claiming more than the volume holds is cut to the volume.
  card->partitions[0].length = uint64_t{1} << 40;
  list.RefreshCurrent();
  EXPECT_EQ(list.currentDevice().sectorCount, 4096u);
  // Without a readable layout the sector count is the capacity again.
  card->layoutFails = true;
  list.RefreshCurrent();
  EXPECT_EQ(list.currentDevice().sectorCount, 4096u);
}

TEST_F(DriveListTest, NoDrivesLeavesAnEmptyRecord) {
  list.Scan(-1);
  EXPECT_EQ(list.count(), 0);
  // Slot 0 exists even when nothing is listed, so currentDevice() can be called, but its record
  // has no volume.
  EXPECT_FALSE(list.currentDevice().HasVolume());
  EXPECT_FALSE(list.RefreshCurrent());
}

}  // namespace
}  // namespace pelloria
