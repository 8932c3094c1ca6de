/*
 * Runs the erase worker directly on the test's thread against a simulated card, then checks the
 * sectors, the reports and the final task state. The fixture fills the card with 0xEE, so an
 * untouched sector can be told from an erased one. The onReport hooks change the card or the task
 * from inside a report, which places the event at a known chunk.
 */
#include "pelloria/pages/eraser/erase_worker.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pelloria/pages/frame/worker_test_support.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

struct Eraser : ::testing::Test {
  explicit Eraser(uint32_t sectors = 2000) : bench(sectors) {
    std::memset(bench.card->bytes().data(), 0xEE, bench.card->bytes().size());
  }
  void Run(uint32_t eraseType) {
    bench.settings.eraseType = eraseType;
    EraseThreadProc(bench.context);
  }
  const testing::Report& last() { return bench.page.reports.back(); }
  plat::ScopedFakeClock clock;
  testing::WorkerBench bench;
};

TEST_F(Eraser, QuickEraseZeroesTheFirst1024SectorsInEightChunks) {
  Run(0);
  EXPECT_TRUE(bench.SectorIsZero(0));
  EXPECT_TRUE(bench.SectorIsZero(1023));
  EXPECT_FALSE(bench.SectorIsZero(1024));
  // Eight chunks report only at index 0 and 7 (7 * 128 = 896), and the finish adds the third
  // report.
  ASSERT_EQ(bench.page.reports.size(), 3u);
  EXPECT_EQ(bench.page.reports[0].value, 0);    // chunk 0
  EXPECT_EQ(bench.page.reports[1].value, 896);  // the last chunk: sectors before it
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(last().value, 0);
  EXPECT_EQ(bench.card->writesWhileUnlocked, 0u);
  EXPECT_FALSE(bench.card->locked);
}

TEST_F(Eraser, FullEraseLeavesZerosEverywhere) {
  Run(1);
  for (uint32_t s = 0; s < 2000; ++s) ASSERT_TRUE(bench.SectorIsZero(s)) << s;
  // 16 chunks: reports for chunk 0 and the last (1920 sectors before it).
  ASSERT_EQ(bench.page.reports.size(), 3u);
  EXPECT_EQ(bench.page.reports[1].value, 1920);
  EXPECT_EQ(last().state, kFinished);
}

TEST_F(Eraser, AFailedChunkIsCountedAndNeverReportedAsSuccess) {
  // Sector 300 lies in chunk 2 (256 to 383), so one chunk fails.
  bench.card->badWriteSectors.insert(300);
  Run(1);
  EXPECT_EQ(bench.device.eraseFailedChunks, 1u);
  EXPECT_TRUE(bench.SectorIsZero(1999));  // the erase went on past the failure
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kEraseLastReport);
}

TEST_F(Eraser, APulledCardEndsTheErase) {
  // The first report comes after chunk 0 is written, so the pull makes chunk 1 fail.
  bench.page.onReport = [&](const testing::Report&) { bench.PullCard(); };
  Run(1);
  ASSERT_EQ(bench.page.reports.size(), 2u);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kEraseAbortedReport);
}

TEST_F(Eraser, StopEndsAfterTheCurrentChunkWithItsOwnLastReport) {
  // The first report follows chunk 0's stop check, so the request is noticed only after chunk 1.
  bench.page.onReport = [&](const testing::Report&) { bench.task.SetState(kStopRequested); };
  Run(1);
  ASSERT_EQ(bench.page.reports.size(), 2u);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kEraseLastReport);
  EXPECT_TRUE(bench.SectorIsZero(255));  // chunk 1 was finished
  EXPECT_FALSE(bench.SectorIsZero(256));
}

TEST_F(Eraser, ALockedOutVolumeIsNotErased) {
  bench.card->lockError = plat::kErrorAccessDenied;
  Run(1);
  EXPECT_EQ(last().state, kVolumeInUse);
  EXPECT_FALSE(bench.SectorIsZero(0));
}

struct SmallCardEraser : Eraser {
  SmallCardEraser() : Eraser(500) {}
};

TEST_F(SmallCardEraser, QuickEraseOfASmallCardStopsAtItsEnd) {
  // Below the 1024 of a quick erase: three full chunks and one of 116 sectors.
  EXPECT_EQ(EraseRange(bench.device, 0), 500u);
  Run(0);
  EXPECT_TRUE(bench.SectorIsZero(499));
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(bench.device.eraseFailedChunks, 0u);
}

}  // namespace
}  // namespace pelloria
