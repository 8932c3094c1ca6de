/*
 * Runs the backup and restore procs directly against a simulated card and real files in a
 * temporary folder. The fixture fills the card with a known pattern, the fake chooser supplies the
 * path, and the bench records the reports sent to the page. Tests then compare file and card bytes
 * and the order, state and value of the reports. Some hook onReport to stop the task or pull the
 * card at an exact point of the copy.
 */
#include "pelloria/pages/backup/image_worker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pelloria/pages/frame/worker_test_support.h"
#include "platform/base/clock.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;

// Answers the dialogs without a user. The path is filled in even on a cancel, so a worker that
// ignored the result would go on to create the file.
struct Files : ImageFileChooser {
  bool ChooseSaveFile(const std::string& defaultName, std::string* p) override {
    offeredName = defaultName;
    *p = path;
    return !cancel;
  }
  bool ChooseOpenFile(std::string* p) override {
    *p = path;
    return !cancel;
  }
  std::string path;
  std::string offeredName;
  bool cancel = false;
};

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct ImageTest : ::testing::Test {
  explicit ImageTest(uint32_t sectors = 200) : bench(sectors) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("pelloria_image_" + std::to_string(getpid()));
    fs::create_directories(dir);
    files.path = (dir / "card.fmt").string();
    auto& b = bench.card->bytes();
    // 512 * 7 is a multiple of 256, so i * 7 alone would make the sectors identical. Adding i /
    // 512 shifts each sector by one, and a chunk copied to the wrong neighbouring place shows up.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 512);
  }
  ~ImageTest() override { fs::remove_all(dir); }
  const testing::Report& last() { return bench.page.reports.back(); }
  // What dd if=<the card> of=<file> would have written.
  std::vector<uint8_t> ddOfCard() { return bench.card->bytes(); }

  plat::ScopedFakeClock clock;
  testing::WorkerBench bench;
  fs::path dir;
  Files files;
};

TEST_F(ImageTest, BackupEqualsTheCardByteForByte) {
  BackupThreadProc(bench.context, files);
  EXPECT_EQ(readFile(files.path), ddOfCard());
  EXPECT_EQ(last().state, kFinished);
  // Starting, then chunks 0 and 1 (128 + 72 sectors), then the end.
  ASSERT_EQ(bench.page.reports.size(), 4u);
  EXPECT_EQ(bench.page.reports[0].state, kStarting);
  EXPECT_EQ(bench.page.reports[1].value, 0);
  EXPECT_EQ(bench.page.reports[2].value, 128);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(files.offeredName.rfind("ACME    CARD READER_", 0), 0u);
  EXPECT_NE(files.offeredName.find("December-2025"), std::string::npos);
}

TEST_F(ImageTest, TheDefaultNameNeverLeavesTheChosenFolder) {
  std::snprintf(bench.device.productText, sizeof bench.device.productText, "ACME SD/MMC\\MS");
  std::string name = DefaultImageName(bench.device);
  EXPECT_EQ(name.rfind("ACME SD_MMC_MS_", 0), 0u) << name;
  EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
}

TEST_F(ImageTest, RestoreRoundTripsAndLocksTheVolume) {
  BackupThreadProc(bench.context, files);
  std::vector<uint8_t> original = bench.card->bytes();
  // The card is wiped first, so only the restore can bring the original bytes back.
  std::fill(bench.card->bytes().begin(), bench.card->bytes().end(), 0);
  bench.page.reports.clear();
  RestoreThreadProc(bench.context, files);
  EXPECT_EQ(bench.card->bytes(), original);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(bench.card->writesWhileUnlocked, 0u);
  EXPECT_FALSE(bench.card->locked);
}

TEST_F(ImageTest, AShorterImageIsWrittenAndTheRestStays) {
  // 51500 bytes divide into 100 whole sectors; the remaining 300 bytes must not reach the card.
  std::vector<uint8_t> image(100 * 512 + 300, 0x33);  // a trailing part sector
  writeFile(files.path, image);
  // The pattern puts 100 (0x64) at this byte, which differs from the image's 0x33, so an overrun
  // would be seen.
  uint8_t after = bench.card->bytes()[100 * 512];
  RestoreThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(bench.card->bytes()[100 * 512 - 1], 0x33);
  EXPECT_EQ(bench.card->bytes()[100 * 512], after);
}

TEST_F(ImageTest, AnImageLargerThanTheCardIsRefused) {
  std::vector<uint8_t> before = bench.card->bytes();
  // One sector more than the 200 on the card, the smallest image that must be refused.
  writeFile(files.path, std::vector<uint8_t>(201 * 512, 0x44));
  RestoreThreadProc(bench.context, files);
  ASSERT_EQ(bench.page.reports.size(), 1u);
  EXPECT_EQ(last().state, kSourceTooLarge);
  EXPECT_EQ(bench.card->bytes(), before);
  // No lock attempt shows that the size check comes before the lock.
  EXPECT_EQ(bench.card->lockCalls, 0);
}

TEST_F(ImageTest, CancelledDialogsEndQuietly) {
  files.cancel = true;
  BackupThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kImageDialogCancelled);
  RestoreThreadProc(bench.context, files);
  EXPECT_EQ(last().value, kImageDialogCancelled);
  // The path was handed out, yet no file exists: the backup creates it only after the dialog is
  // accepted.
  EXPECT_FALSE(fs::exists(files.path));
}

TEST_F(ImageTest, MissingFilesAndPulledCardsAreIoErrors) {
  // The folder "none" does not exist, so the file can be neither created nor opened.
  files.path = (dir / "none" / "x.fmt").string();
  BackupThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kIoError);
  RestoreThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kIoError);
  files.path = (dir / "card.fmt").string();
  bench.page.onReport = [&](const testing::Report& r) {
    // The Starting report comes before the first sector is read, so the card is gone by chunk 0.
    if (r.state == kStarting) bench.PullCard();
  };
  BackupThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, 0);
}

struct LargerImageTest : ImageTest {
  // 40 full chunks, enough for progress reports that skip chunks.
  LargerImageTest() : ImageTest(128 * 40) {}
};

TEST_F(LargerImageTest, StopLeavesTheChunksCopiedSoFar) {
  bench.page.onReport = [&](const testing::Report& r) {
    // Chunk 0 is reported after its own stop check, so chunk 1 is still copied before the stop is
    // seen. The file then holds 2 chunks, 131072 bytes.
    if (r.state == kRunning && r.value == 0) bench.task.SetState(kStopRequested);
  };
  BackupThreadProc(bench.context, files);
  EXPECT_EQ(last().state, kStopRequested);
  std::vector<uint8_t> part = readFile(files.path);
  ASSERT_EQ(part.size(), 2u * 128 * 512);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), bench.card->bytes().begin()));
}

TEST_F(LargerImageTest, ProgressComesEverySixteenChunksAndForTheLast) {
  BackupThreadProc(bench.context, files);
  std::vector<int64_t> values;
  for (auto& r : bench.page.reports) {
    if (r.state == kRunning) values.push_back(r.value);
  }
  // Chunks 0, 16 and 32 are multiples of 16; chunk 39 is reported because it is the last.
  EXPECT_EQ(values, (std::vector<int64_t>{0, 16 * 128, 32 * 128, 39 * 128}));
}

}  // namespace
}  // namespace pelloria
