// The station's status table: the start values of every entry, and the
// drive-list reset that keeps the flags.
#include <gtest/gtest.h>

#include <cstring>

#include "trellon/device/station_context.h"

namespace trellon {
namespace {

// Entry 25 is the last of the table, so a loop in Initialize that stopped one short would leave
// these values behind and fail the checks below.
TEST(SlotStatusTableTest, InitializeGivesEveryEntryItsStartValues) {
  SlotStatusTable t;
  t.results[25] = 0;
  t.lockResults[25] = 173;
  t.lateBadBlockResults[25] = 263;
  t.driveTexts[25] = "SN1";
  std::memset(t.serialCopies[25], 'x', SlotStatusTable::kSerialCell);
  t.logFolder = "logs";
  // Each flag is first set to the opposite of its start value, so one that Initialize left out
  // would show: these four start at 0, bootRomFlag and makeReportFlag at 1.
  t.hwLockTest = t.eraseBlocks = t.stationPreformat = t.startRunning = 1;
  t.bootRomFlag = 0;
  t.makeReportFlag = 0;
  t.f2Merged = 1;
  t.Initialize();
  for (int i = 0; i < kStatusTableEntries; ++i) {
    EXPECT_EQ(t.results[i], kNoResult);
    EXPECT_EQ(t.lockResults[i], 0);
    EXPECT_EQ(t.lateBadBlockResults[i], 0);
    EXPECT_TRUE(t.driveTexts[i].empty());
    for (int b = 0; b < SlotStatusTable::kSerialCell; ++b) EXPECT_EQ(t.serialCopies[i][b], 0);
  }
  EXPECT_TRUE(t.logFolder.empty());
  EXPECT_EQ(t.bootRomFlag, 1);
  EXPECT_EQ(t.makeReportFlag, 1);
  // The OR of the four flags is 0 only when each of them is 0.
  EXPECT_EQ(t.hwLockTest | t.eraseBlocks | t.stationPreformat | t.startRunning, 0);
  EXPECT_EQ(t.f2Merged, 1);  // left as the parameter load set it
}

// Entry 3 gets a value in every per-drive array, which separates those the reset clears from
// lateBadBlockResults, whose 263 must survive.
TEST(SlotStatusTableTest, ResetResultsKeepsFlagsAndLateBadBlocks) {
  SlotStatusTable t;
  t.eraseBlocks = 1;
  t.infoUpdateB = 1;
  t.logFolder = "logs";
  t.results[3] = 0;
  t.lockResults[3] = 173;
  t.lateBadBlockResults[3] = 263;
  t.driveTexts[3] = "SN";
  t.StoreSerial(3, "0123456789ABCDEF0123456789ABCDEF0123");
  t.ResetResults();
  EXPECT_EQ(t.results[3], kNoResult);
  EXPECT_EQ(t.lockResults[3], 0);
  EXPECT_TRUE(t.driveTexts[3].empty());
  EXPECT_EQ(t.serialCopies[3][0], 0);
  EXPECT_EQ(t.lateBadBlockResults[3], 263);
  EXPECT_EQ(t.eraseBlocks, 1);
  EXPECT_EQ(t.infoUpdateB, 1);
  EXPECT_EQ(t.logFolder, "logs");
}

TEST(SlotStatusTableTest, SerialCellsHoldThirtySixBytesAndAZero) {
  SlotStatusTable t;
  // The array has no terminating zero, so StoreSerial has to copy by count; strlen giving 36 then
  // proves that the cell supplies the zero itself.
  char serial[36];
  std::memset(serial, 'S', sizeof serial);
  t.StoreSerial(0, serial);
  EXPECT_EQ(std::strlen(t.serialCopies[0]), 36u);
  // The buffer has room for the 36 bytes and no more, so LoadSerial must not add a terminator;
  // hence memcmp and not a string compare.
  char back[36] = {};
  t.LoadSerial(0, back);
  EXPECT_EQ(std::memcmp(back, serial, 36), 0);
  t.StoreSerial(26, serial);  // outside the table: ignored
  t.StoreSerial(-1, serial);
}

}  // namespace
}  // namespace trellon
