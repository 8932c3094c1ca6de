/*
 * Runs the raw benchmark's worker directly in the test against a simulated card whose transfers
 * take a set time on a fake clock, so speeds come out as exact figures. The fixture fills the card
 * with a pattern, Run starts the chosen passes and returns when they end, and the tests then check
 * the collected reports, the card's record and the card's bytes. Hooks on the page's reports
 * request a stop or pull the card at a known point in a run.
 */
#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "pelloria/pages/frame/worker_test_support.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

struct RawBenchmark : ::testing::Test {
  // By default 51200 sectors, which makes 256 per segment, or two full chunks.
  explicit RawBenchmark(uint32_t sectors = kBenchSegments * 128 * 2) : bench(sectors) {
    for (size_t i = 0; i < bench.card->bytes().size(); ++i) {
      // The bytes run from 0x30 to 0x36, never zero, so zeros written by the worker stand out. As
      // 7 does not divide 512, neighbouring sectors start differently: sector 0 with 0x30, sector
      // 1 with 0x31.
      bench.card->bytes()[i] = static_cast<uint8_t>(0x30 + i % 7);
    }
    bench.card->msPerTransfer = 2;  // every 64 KB chunk takes 2 ms
  }
  void Run(uint32_t types) {
    bench.settings.testType = types;
    // The worker picks its passes from the settings alone; this fills in the copy that the page
    // makes.
    bench.device.bench.benchTestType = types;
    RawBenchmarkThreadProc(bench.context);
  }
  // The state matters as well as the value: the closing report of a finished run also carries
  // kBenchReadPoint, and only its state keeps it out of the count of points.
  size_t Count(TaskState state, int64_t value) {
    return static_cast<size_t>(std::count_if(
        bench.page.reports.begin(), bench.page.reports.end(),
        [&](const testing::Report& r) { return r.state == state && r.value == value; }));
  }
  // Valid only after Run, which sends at least one report on every path.
  const testing::Report& last() { return bench.page.reports.back(); }

  // Declared before the bench, so the fake clock is in place first and outlives it.
  plat::ScopedFakeClock clock;
  testing::WorkerBench bench;
};

TEST_F(RawBenchmark, ReadPassGivesOnePointPerSegmentOnTheFakeClock) {
  Run(kBenchReadTest);
  // 256 sectors a segment: two chunks, 4 ms, 128 KB -> 32000 KB/s.
  EXPECT_EQ(Count(kRunning, kBenchReadPoint), 200u);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(last().value, kBenchReadPoint);
  EXPECT_EQ(bench.device.bench.benchSegment, 200);
  for (int i = 0; i < kBenchSegments; ++i) ASSERT_EQ(bench.device.bench.readSpeeds[i], 32000) << i;
  EXPECT_EQ(AverageOf200(bench.device.bench.readSpeeds), 32000);
  // Reading needs no volume lock; only the write pass takes one.
  EXPECT_EQ(bench.card->lockCalls, 0);
}

TEST_F(RawBenchmark, WritePassFollowsTheReadPassAndWritesTheFirstSectorEverywhere) {
  // Copied before the run. Sector 128, the start of the second chunk, began with 0x32, so matching
  // this copy later proves that it was written.
  std::vector<uint8_t> first(bench.sector(0), bench.sector(0) + 512);
  Run(kBenchReadTest | kBenchWriteTest);
  EXPECT_EQ(Count(kRunning, kBenchReadPoint), 200u);
  EXPECT_EQ(Count(kRunning, kBenchWritePoint), 200u);
  EXPECT_EQ(last().state, kFinished);
  for (int i = 0; i < kBenchSegments; ++i) ASSERT_EQ(bench.device.bench.writeSpeeds[i], 32000);
  // Every chunk holds the card's first sector, then zeros.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bench.sector(128)));
  EXPECT_TRUE(bench.SectorIsZero(1));
  EXPECT_TRUE(bench.SectorIsZero(129));
  EXPECT_EQ(bench.card->writesWhileUnlocked, 0u);
  EXPECT_FALSE(bench.card->locked);
}

TEST_F(RawBenchmark, NoMeasurableTimeGivesZeroNotADivisionByZero) {
  bench.card->msPerTransfer = 0;
  Run(kBenchReadTest);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(*std::max_element(bench.device.bench.readSpeeds,
                              bench.device.bench.readSpeeds + kBenchSegments),
            0);
}

TEST_F(RawBenchmark, SegmentsShorterThanAMillisecondAreTimedExactly) {
  // 64 KB in 400 us, two chunks a segment: 128 KB in 0.8 ms.
  bench.card->msPerTransfer = 0;
  bench.card->usPerTransfer = 400;
  Run(kBenchReadTest);
  // 128 KB / 0.0008 s = 160000 KB/s; a clock of whole milliseconds would see 0 or 1 ms here.
  for (int i = 0; i < kBenchSegments; ++i) ASSERT_EQ(bench.device.bench.readSpeeds[i], 160000) << i;
  EXPECT_EQ(AverageOf200(bench.device.bench.readSpeeds), 160000);
}

TEST_F(RawBenchmark, AConstantSpeedGivesOneFigureForEverySegment) {
  // 20 MB/s: 64 KB in 3.2768 ms, which whole milliseconds cut to 3 or 4.
  bench.card->msPerTransfer = 3;
  bench.card->usPerTransfer = 276;
  Run(kBenchReadTest);
  int32_t lo = *std::min_element(bench.device.bench.readSpeeds,
                                 bench.device.bench.readSpeeds + kBenchSegments);
  int32_t hi = *std::max_element(bench.device.bench.readSpeeds,
                                 bench.device.bench.readSpeeds + kBenchSegments);
  // Two chunks take 6.552 ms, which gives 19536 KB/s. Timed as 6 or 7 whole milliseconds, segments
  // would jump between 21333 and 18285.
  EXPECT_GE(lo, 19500);
  EXPECT_LE(hi, 19600);
}

TEST_F(RawBenchmark, StopEndsAfterTheCurrentChunk) {
  bench.page.onReport = [&](const testing::Report&) {
    // The stop comes with the third point. The worker still moves one chunk of the fourth segment,
    // then sees the request, so the fourth report is the closing one.
    if (bench.page.reports.size() == 3) bench.task.RequestStop();
  };
  Run(kBenchReadTest | kBenchWriteTest);
  ASSERT_EQ(bench.page.reports.size(), 4u);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kBenchLastReport);
  EXPECT_EQ(bench.card->lockCalls, 0);  // the write pass never started
}

TEST_F(RawBenchmark, AStopAfterTheLastPointStillEndsWithTheLastReport) {
  bench.page.onReport = [&](const testing::Report&) {
    // All segments are done by now, so the pass succeeds, yet the stop request must still decide
    // the closing state and value.
    if (Count(kRunning, kBenchReadPoint) == kBenchSegments) bench.task.RequestStop();
  };
  Run(kBenchReadTest);
  ASSERT_EQ(bench.page.reports.size(), size_t{kBenchSegments} + 1);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kBenchLastReport);
}

TEST_F(RawBenchmark, AFailedReadEndsWithAnIoError) {
  // Sector 1283 lies in the first chunk of segment 5, so segments 0 to 4 give the five points
  // expected below.
  bench.card->badReadSectors.insert(256 * 5 + 3);
  Run(kBenchReadTest);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(Count(kRunning, kBenchReadPoint), 5u);
}

TEST_F(RawBenchmark, APulledCardDuringTheWritePassEndsItAndUnlocks) {
  bench.page.onReport = [&](const testing::Report& r) {
    if (r.value == kBenchWritePoint) bench.PullCard();
  };
  Run(kBenchWriteTest);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(Count(kRunning, kBenchWritePoint), 1u);
  // The worker releases the lock before it looks at the pass's result, so a failed pass unlocks
  // too.
  EXPECT_FALSE(bench.card->locked);
}

TEST_F(RawBenchmark, AVolumeInUseIsNotWritten) {
  bench.card->lockError = plat::kErrorAccessDenied;
  Run(kBenchWriteTest);
  EXPECT_EQ(last().state, kVolumeInUse);
  // The first byte of sector 1, which a write pass would have zeroed, still holds 0x31.
  EXPECT_EQ(bench.card->bytes()[512], 0x30 + 512 % 7);
}

struct OddCardBenchmark : RawBenchmark {
  // 25857 sectors give 129 per segment; the 57 left over belong to no segment and are not read.
  OddCardBenchmark() : RawBenchmark(kBenchSegments * 129 + 57) {}
};

TEST_F(OddCardBenchmark, TheLastChunkOfASegmentHoldsTheRemainder) {
  bench.card->msPerTransfer = 1;
  Run(kBenchReadTest);
  // 129 sectors a segment: 128 and 1, 2 ms for 64 KB (129 / 2).
  EXPECT_EQ(bench.device.bench.readSpeeds[0], 32000);
  EXPECT_EQ(bench.device.bench.readSpeeds[199], 32000);
  EXPECT_EQ(last().state, kFinished);
}

struct TinyCardBenchmark : RawBenchmark {
  // 150 / 200 is 0 sectors per segment: no chunk is moved, but each segment still reports a point.
  TinyCardBenchmark() : RawBenchmark(150) {}
};

TEST_F(TinyCardBenchmark, ACardBelow200SectorsHasOnlyZeroPoints) {
  Run(kBenchReadTest | kBenchWriteTest);
  EXPECT_EQ(Count(kRunning, kBenchReadPoint), 200u);
  EXPECT_EQ(Count(kRunning, kBenchWritePoint), 200u);
  EXPECT_EQ(bench.device.bench.readSpeeds[17], 0);
  EXPECT_EQ(last().state, kFinished);
}

TEST(RawBenchmarkFigures, SpeedsAndAveragesDoNotOverflow) {
  EXPECT_EQ(SegmentSpeed(256, 0.004), 32000);
  EXPECT_EQ(SegmentSpeed(256, 0.0), 0);
  EXPECT_EQ(SegmentSpeed(0xFFFFFFFFull, 0.001), std::numeric_limits<int32_t>::max());
  int32_t speeds[kBenchSegments];
  std::fill(speeds, speeds + kBenchSegments, std::numeric_limits<int32_t>::max());
  // The sum is about 4.3e11, far beyond 32 bits, so it must be kept in 64.
  EXPECT_EQ(AverageOf200(speeds), std::numeric_limits<int32_t>::max());
  // Segments without a figure are left out of the average.
  speeds[0] = 0;
  speeds[1] = 200;
  speeds[2] = 400;
  std::fill(speeds + 3, speeds + kBenchSegments, 0);
  // (200 + 400) / 2 measured segments = 300; dividing by all 200 would give 3.
  EXPECT_EQ(AverageOf200(speeds), 300);
  std::fill(speeds, speeds + kBenchSegments, 0);
  // With nothing measured the average is 0 rather than a division by zero.
  EXPECT_EQ(AverageOf200(speeds), 0);
}

}  // namespace
}  // namespace pelloria
