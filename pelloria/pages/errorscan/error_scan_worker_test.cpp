/*
 * Runs the scan worker directly against a simulated card and checks what it leaves behind: card
 * contents, error counts, map cells and the sequence of reports. The pattern functions are tested
 * first, since the scan's verify results rest on them. Report callbacks let a test step in between
 * chunks, to request a stop or pull the card at a known point.
 */
#include "pelloria/pages/errorscan/error_scan_worker.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "pelloria/pages/errorscan/test_pattern.h"
#include "pelloria/pages/frame/worker_test_support.h"
#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

using testing::WorkerBench;

// The default 8192 sectors make 64 chunks of 128. The bench and the maps must be given the same
// sector count, because the cell numbers expected below follow from it.
struct ErrorScan : ::testing::Test {
  explicit ErrorScan(uint32_t sectors = 8192) : bench(sectors), maps(sectors) {}
  void Run(uint32_t types) {
    bench.settings.scanTestType = types;
    ErrorScanThreadProc(bench.context, maps);
  }
  // Needs at least one report, so tests call it after Run.
  const testing::Report& last() { return bench.page.reports.back(); }
  plat::ScopedFakeClock clock;
  WorkerBench bench;
  testing::ScanMapPair maps;
};

TEST(TestPattern, CarriesTheSectorNumberAndTheFixedBytes) {
  // The values sit on both sides of the points where the number grows: 0x10000000 needs an eighth
  // hex digit and 1000000000 a tenth decimal one. The text can then reach 18 characters, of which
  // the sector keeps the first 16.
  for (uint32_t s :
       {0u, 1u, 255u, 0x0FFFFFFFu, 0x10000000u, 999999999u, 1000000000u, 0xFFFFFFFFu}) {
    uint8_t p[512];
    FillTestPattern(p, s);
    char text[32];
    std::snprintf(text, sizeof text, "%07X%09u", s, s);
    EXPECT_EQ(std::memcmp(p, text, 16), 0) << s;
  }
  uint8_t p[512];
  FillTestPattern(p, 0x12345);
  EXPECT_EQ(std::memcmp(p, "0012345000074565", 16), 0);
  EXPECT_EQ(p[16], 0);
  // Bytes 16 to 271 count from 0 to 255, the letter pairs fill 272 to 323, and from 324 on byte
  // 324 + k holds k * 101 modulo 256.
  EXPECT_EQ(p[271], 255);
  EXPECT_EQ(std::memcmp(p + 272, "AaBbCc", 6), 0);
  EXPECT_EQ(p[322], 'Z');
  EXPECT_EQ(p[323], 'z');
  EXPECT_EQ(p[324], 0);
  EXPECT_EQ(p[325], 101);
  EXPECT_EQ(p[511], 187 * 101 % 256);
  uint8_t q[512];
  FillTestPattern(q, 0x12346);
  // Neighbouring sectors differ in the last hex digit and the last decimal digit, here 5 against 6
  // in both, so two bytes.
  EXPECT_EQ(CountDifferentBytes(p, q, 512), 2u);
  EXPECT_EQ(CountPatternDifferences(q, 0x12346, 1), 0u);
  EXPECT_EQ(CountPatternDifferences(p, 0x12346, 1), 2u);
  uint8_t two[1024];
  FillTestPatterns(two, 7, 2);
  // Byte 600 is byte 88 of the second sector, inside the fixed part, so exactly one difference is
  // expected.
  two[600] ^= 0xFF;
  EXPECT_EQ(CountPatternDifferences(two, 7, 2), 1u);
}

// Chunk fills count the numbers up from the first sector: across carries and
// the places where the count of digits changes they match sector by sector.
TEST(TestPattern, ChunksMatchTheSectorsOneByOne) {
  // From 0x1234FFC0 a carry runs through four hex digits at index 64; from 999999900 the tenth
  // decimal digit appears at index 100.
  for (uint32_t first : {0u, 0x0FFFFF80u, 0x1234FFC0u, 99999950u, 999999900u, 0xFFFFFF80u}) {
    std::vector<uint8_t> chunk(128 * 512), one(128 * 512);
    for (uint32_t i = 0; i < 128; ++i) FillTestPattern(one.data() + size_t{i} * 512, first + i);
    FillTestPatterns(chunk.data(), first, 128);
    EXPECT_EQ(chunk, one) << first;
    EXPECT_EQ(CountPatternDifferences(one.data(), first, 128), 0u) << first;
    // Renumbering a buffer of other sectors' patterns gives the same bytes.
    FillTestPatterns(chunk.data(), first ^ 0x5555u, 128);
    // Renumbering touches only the first 16 bytes of each sector, so the buffer has to hold the
    // fixed bytes already.
    RenumberTestPatterns(chunk.data(), first, 128);
    EXPECT_EQ(chunk, one) << first;
  }
}

TEST_F(ErrorScan, CleanCardIsGreenThenZeroedAtTheFront) {
  Run(kScanWriteTest | kScanReadTest);
  EXPECT_EQ(maps.maps[kScanWriteMap].Count(kCellGood), maps.maps[0].cells());
  EXPECT_EQ(maps.maps[kScanReadMap].Count(kCellGood), maps.maps[1].cells());
  EXPECT_EQ(bench.device.scan.writeErrors, 0u);
  EXPECT_EQ(bench.device.scan.readErrors, 0u);
  EXPECT_EQ(bench.device.scan.verifyErrors, 0u);
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_TRUE(bench.SectorIsZero(0));
  EXPECT_TRUE(bench.SectorIsZero(4095));
  uint8_t expected[512];
  // Sector 4096 is the first one behind the zeroed front and must still carry its pattern.
  FillTestPattern(expected, 4096);
  EXPECT_EQ(std::memcmp(bench.sector(4096), expected, 512), 0);
  // The volume was locked and dismounted for every write, and let go.
  EXPECT_EQ(bench.card->writesWhileUnlocked, 0u);
  // One dismount shows that a single lock spans both the write phase and the zeroing.
  EXPECT_EQ(bench.card->dismountCalls, 1);
  EXPECT_FALSE(bench.card->locked);
}

TEST_F(ErrorScan, ReportsFollowThePhases) {
  Run(kScanWriteTest | kScanReadTest);
  int writes = 0, reads = 0;
  std::vector<std::pair<TaskState, int64_t>> ends;
  for (auto& r : bench.page.reports) {
    EXPECT_EQ(r.tool, kToolErrorScan);
    // Running reports belong to single chunks; the Finished ones are collected separately as phase
    // and pass ends.
    if (r.state == kRunning) (r.value == kScanWriteChunk ? writes : reads)++;
    if (r.state == kFinished) ends.emplace_back(r.state, r.value);
  }
  // 8192 sectors / 128 per chunk.
  EXPECT_EQ(writes, 64);
  EXPECT_EQ(reads, 64);
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_EQ(ends[0].second, kScanWriteChunk);
  EXPECT_EQ(ends[1].second, kScanReadChunk);
  EXPECT_EQ(ends[2].second, kScanPassDone);
}

TEST_F(ErrorScan, BadSectorsTurnTheirCellsRed) {
  // A cell covers 64 sectors, so each chunk colours two. Sector 130 spoils the chunk at 128, cells
  // 2 and 3; sector 5000 spoils the one at 4992, cells 78 and 79.
  bench.card->badWriteSectors.insert(130);
  bench.card->badReadSectors.insert(5000);
  Run(kScanWriteTest | kScanReadTest);
  EXPECT_EQ(bench.device.scan.writeErrors, 1u);
  EXPECT_EQ(bench.device.scan.readErrors, 1u);
  const BlockMapCells& w = maps.maps[kScanWriteMap];
  const BlockMapCells& r = maps.maps[kScanReadMap];
  EXPECT_EQ(w.state(2), kCellError);  // sectors 128..255
  EXPECT_EQ(w.state(3), kCellError);
  EXPECT_EQ(w.Count(kCellError), 2);
  EXPECT_EQ(r.state(78), kCellError);  // sectors 4992..5119
  EXPECT_EQ(r.state(79), kCellError);
  // What the failed write left unwritten reads back as a verify error.
  EXPECT_EQ(r.state(2), kCellVerifyError);
  EXPECT_GT(bench.device.scan.verifyErrors, 0u);
  EXPECT_EQ(last().value, kScanPassDone);
}

// Writes to sectors 4096 to 8191 land on 0 to 4095 and replace the patterns there. The lower half
// therefore reads back with the wrong numbers, while the upper half reads its own and looks good.
TEST_F(ErrorScan, AFakeCardThatWrapsAroundShowsBlueCells) {
  bench.card->realSectors = 4096;  // claims 8192 sectors, holds half
  Run(kScanWriteTest | kScanReadTest);
  const BlockMapCells& r = maps.maps[kScanReadMap];
  EXPECT_EQ(r.state(0), kCellVerifyError);
  EXPECT_EQ(r.state(63), kCellVerifyError);
  EXPECT_EQ(r.Count(kCellVerifyError), 64);
  EXPECT_EQ(r.Count(kCellGood), 64);
  EXPECT_EQ(bench.device.scan.readErrors, 0u);
  // Each of the 4096 overwritten sectors differs in at least one byte of its number.
  EXPECT_GE(bench.device.scan.verifyErrors, 4096u);
}

TEST_F(ErrorScan, ReadTestAloneWritesNothingAndLocksNothing) {
  // A nonzero byte that matches no pattern: it must survive, and must not count as a verify error
  // when nothing was written first.
  bench.card->bytes()[7] = 0x42;
  Run(kScanReadTest);
  EXPECT_EQ(bench.card->lockCalls, 0);
  EXPECT_EQ(bench.card->bytes()[7], 0x42);
  EXPECT_EQ(bench.device.scan.verifyErrors, 0u);
  EXPECT_EQ(maps.maps[kScanReadMap].Count(kCellGood), maps.maps[1].cells());
  EXPECT_EQ(maps.maps[kScanWriteMap].Count(kCellUntested), maps.maps[0].cells());
}

TEST_F(ErrorScan, NeitherTestReportsOnlyThePassEnd) {
  Run(0);
  ASSERT_EQ(bench.page.reports.size(), 1u);
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_EQ(last().state, kFinished);
}

TEST_F(ErrorScan, StopDuringTheWritePhaseEndsWithoutZeroing) {
  int chunks = 0;
  bench.page.onReport = [&](const testing::Report& r) {
    // The stop arrives during the second chunk's report. The third chunk is still written but
    // neither marked nor reported, which leaves two chunk reports plus the last one, and two
    // chunks of two good cells.
    if (r.state == kRunning && ++chunks == 2) bench.task.SetState(kStopRequested);
  };
  Run(kScanWriteTest | kScanReadTest);
  EXPECT_EQ(last().value, kScanLastReport);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(bench.page.reports.size(), 3u);
  EXPECT_FALSE(bench.SectorIsZero(0));  // the pattern stays: no zeroing
  EXPECT_FALSE(bench.card->locked);
  EXPECT_EQ(maps.maps[kScanWriteMap].Count(kCellGood), 4);  // the chunks written
}

TEST_F(ErrorScan, APulledCardEndsTheTaskWithAnIoError) {
  bench.page.onReport = [&](const testing::Report& r) {
    // The card goes away after the first chunk, so the second write fails: it is counted and
    // marked in cell 2, and the last report follows in place of a chunk report.
    if (r.state == kRunning && r.value == kScanWriteChunk) bench.PullCard();
  };
  Run(kScanWriteTest | kScanReadTest);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kScanLastReport);
  EXPECT_EQ(bench.device.scan.writeErrors, 1u);
  EXPECT_EQ(maps.maps[kScanWriteMap].state(2), kCellError);
  EXPECT_EQ(bench.page.reports.size(), 2u);
}

TEST_F(ErrorScan, AVolumeThatCannotBeLockedIsNotWritten) {
  bench.card->lockError = plat::kErrorAccessDenied;
  Run(kScanWriteTest | kScanReadTest);
  // The refusal comes before any chunk, so the only report is the last one.
  ASSERT_EQ(bench.page.reports.size(), 1u);
  EXPECT_EQ(last().state, kVolumeInUse);
  EXPECT_EQ(last().value, kScanLastReport);
  EXPECT_TRUE(bench.SectorIsZero(100));
}

TEST_F(ErrorScan, NoBufferMemoryIsAnIoError) {
  // The buffer is the first thing Run asks for, so the failure ends the pass before the lock and
  // both phases.
  plat::FailNextAllocations(1);
  Run(kScanWriteTest);
  ASSERT_EQ(bench.page.reports.size(), 1u);
  EXPECT_EQ(last().state, kIoError);
}

// 300 is not a multiple of the chunk size and lies below the 4096 sectors that are zeroed, so both
// loops have to shorten their last step.
struct SmallCardScan : ErrorScan {
  SmallCardScan() : ErrorScan(300) {}
};

TEST_F(SmallCardScan, ShortLastChunkAndZeroingStaysOnTheCard) {
  uint32_t lastSector = 0;
  bench.page.onReport = [&](const testing::Report& r) {
    if (r.state == kRunning) lastSector = bench.device.scan.scanSector;
  };
  Run(kScanWriteTest | kScanReadTest);
  // scanSector holds a chunk's first sector, not its last.
  EXPECT_EQ(lastSector, 256u);  // chunks of 128, 128 and 44
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_TRUE(bench.SectorIsZero(299));
  EXPECT_EQ(bench.device.scan.writeErrors, 0u);
}

}  // namespace
}  // namespace pelloria
