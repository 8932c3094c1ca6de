// The rig's fault keys as the card tools meet them: a card reader described
// by rig-file text, with the timing keys, a fake capacity, a reader that drops
// off the bus after some commands, and a reader unplugged while a tool runs.
#include <gtest/gtest.h>

#include <string>

#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/card_on_rig_for_test.h"
#include "sim/rig/rig_file.h"

namespace pelloria {
namespace {

// 200 segments of one 128-sector chunk each.
constexpr uint32_t kCardSectors = 200 * kBenchChunkSectors;

class FaultKeysOnRig : public testing::CardOnRigTest {
 protected:
  // A reader on port 1 with a card: `keys` are its further rig-file keys.
  void Load(const std::string& keys, uint32_t sectors) {
    const std::string text =
        "[controller usb2]\nports = 4\n"
        "[device reader]\nkind = cardreader\non = usb2:1\ncard = yes\n" +
        keys;
    sim::RigDescription d;
    std::string error;
    ASSERT_TRUE(sim::ParseRigText(text, "faults.ini", d, &error)) << error;
    ASSERT_NO_FATAL_FAILURE(InstallReader(d, sectors));
    device.capacity = sectors;
  }

  testing::ScanMapPair maps{8192};
};

// 4.096 MB/s reads and 2.048 MB/s writes are 4000 and 2000 KB/s; the slow
// region adds 48 ms to the chunk of segment 100 in both passes.
TEST_F(FaultKeysOnRig, TimingKeysSetTheBenchmarksSpeeds) {
  Load("capacity = 12800K\nread_mbps = 4.096\nwrite_mbps = 2.048\nslow = 12800+128:48\n",
       kCardSectors);
  settings.testType = kBenchReadTest | kBenchWriteTest;
  RawBenchmarkThreadProc(context);
  ASSERT_EQ(last().state, kFinished);
  for (int i = 0; i < kBenchSegments; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(device.bench.readSpeeds[i], i == 100 ? 1000 : 4000);  // 64 KB in 16 or 64 ms
    EXPECT_EQ(device.bench.writeSpeeds[i], i == 100 ? 800 : 2000);  // in 32 or 80 ms
  }
}

// A card that claims 4 MiB and holds 2 MiB: the second half's writes land on
// the first half, so the scan reads back other patterns there.
TEST_F(FaultKeysOnRig, FakeCapacityShowsAsBadInTheErrorScan) {
  Load("capacity = 2M\nfake_capacity = 4M\n", 8192);
  settings.scanTestType = kScanWriteTest | kScanReadTest;
  ErrorScanThreadProc(context, maps);
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_EQ(device.scan.readErrors, 0u);
  EXPECT_GT(device.scan.verifyErrors, 0u);
  EXPECT_EQ(maps.maps[kScanReadMap].Count(kCellVerifyError), 64);
  EXPECT_EQ(maps.maps[kScanReadMap].state(0), kCellVerifyError);
  EXPECT_EQ(maps.maps[kScanReadMap].state(127), kCellGood);
}

// The reader drops off in the middle of a command of the scan, and when it
// is unplugged while the scan runs: the scan ends with its I/O error, and
// the letter is gone.
TEST_F(FaultKeysOnRig, AReaderLeavingTheBusEndsTheScan) {
  for (bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "unplugged" : "vanish_after");
    TearDown();
    page.reports.clear();
    task.SetState(kStarting);
    Load(unplug ? "capacity = 4M\n" : "capacity = 4M\nvanish_after = 40\n", 8192);
    if (unplug) {
      page.onReport = [&](const testing::Report& r) {
        if (r.state == kRunning && page.reports.size() == 3) rig->Unplug("reader");
      };
    }
    settings.scanTestType = kScanWriteTest | kScanReadTest;
    ErrorScanThreadProc(context, maps);
    page.onReport = nullptr;
    EXPECT_EQ(last().state, kIoError);
    EXPECT_EQ(last().value, kScanLastReport);
    EXPECT_EQ(rig->LetterOf("reader"), 0);
    EXPECT_LE(device.scan.writeErrors, 2u);  // not a card full of bad chunks
    EXPECT_EQ(device.scan.readErrors, 0u);
  }
}

}  // namespace
}  // namespace pelloria
