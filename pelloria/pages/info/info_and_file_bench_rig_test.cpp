// The Info page's card texts and the file benchmark on the simulated rig: a
// card reader whose card holds a FAT volume made by mkfs.fat.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/backup/image_worker.h"
#include "pelloria/pages/benchmarks/file_benchmark_worker.h"
#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"
#include "pelloria/pages/frame/card_on_rig_for_test.h"
#include "pelloria/pages/frame/reader_rig_for_test.h"
#include "pelloria/pages/info/card_info_texts.h"
#include "platform/base/file_constants.h"
#include "platform/base/format.h"
#include "platform/device/handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/fs/fs_test_support.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;

// Runs the info texts and the worker procedures straight on the test's own thread, against a FAT12
// image served by a simulated card reader. The fixture builds a fresh image for each of its tests
// and sets up the device record. The tests then compare the reports gathered in page, the figures
// left in device, and the card's contents, seen either through its drive letter or by host tools
// reading the image. Hooks on page.onReport stop the run or pull the card in the middle of it. The
// last test needs no rig and checks the arithmetic alone.
constexpr uint32_t kCardSectors = 4096;  // 2 MiB: room for the 1 MB file only

class CardOnRig : public testing::CardOnRigTest {
 protected:
  // The order matters: the folder must exist before the image is made in it, and the image before
  // the reader that serves it is installed.
  void SetUp() override {
    fs::create_directories(folder.Path() + "/rig/reader");
    ASSERT_TRUE(plat::fs::test::MakeFatImage(ImagePath(), uint64_t{kCardSectors} * 512,
                                             {"-F", "12", "-n", "CARD"}));
    // A fatal failure inside a helper only returns from that helper, so the wrapper is what ends
    // SetUp here.
    ASSERT_NO_FATAL_FAILURE(
        InstallReader(pelloria::testing::CardReaderRig(1, "1.23", kCardSectors), kCardSectors));
    device.capacity = kCardSectors;
    std::snprintf(device.productText, sizeof device.productText, "Generic SD Reader");
    std::snprintf(device.revision, sizeof device.revision, "1.23");
  }
  std::string ImagePath() { return folder.Path() + "/rig/reader/card.img"; }
  bool TestFileOnCard() {
    return plat::GetFileAttributes(TestFilePath(device).c_str()) != plat::kInvalidFileAttributes;
  }
  // Whether mtools finds the test file in the card's image.
  bool TestFileInImage() {
    // mdir opens the image file itself, past the rig, so the rig's writes have to be flushed to it
    // first.
    rig->Flush();
    plat::fs::test::ToolResult r =
        plat::fs::test::RunTool({"mdir", "-b", "-i", ImagePath(), "::/TESTFILE.TMP"});
    // Any non-zero exit counts as "not there".
    return r.exitCode == 0;
  }
};

TEST_F(CardOnRig, InfoTextsOfACardWithAFatVolume) {
  CardInfoTexts t = MakeCardInfoTexts(device);
  EXPECT_EQ(t.capacityMb, "2 MB");
  EXPECT_EQ(t.capacityBytes, "2097152 bytes");
  EXPECT_EQ(t.capacitySectors, "4096 sectors");
  EXPECT_EQ(t.fileSystem, "FAT");
  // The FAT and root directory take some of the 2 MiB, so free space is just under 2 MB and is cut
  // down to 1, while no cluster is in use and the share is still 100 %.
  EXPECT_EQ(t.free, "1 MB (100 %)");
  EXPECT_EQ(t.used, "0 MB (0 %)");
  EXPECT_EQ(t.name, "Generic SD Reader");
  EXPECT_EQ(t.version, "1.23");
}

TEST_F(CardOnRig, InfoTextsOfAPulledCard) {
  ASSERT_TRUE(rig->PullCard("reader"));
  // Nothing in this test detects the card again after the pull, so the sizes are zeroed by hand.
  device.capacity = 0;
  device.sectorCount = 0;
  CardInfoTexts t = MakeCardInfoTexts(device);
  EXPECT_EQ(t.capacityMb, "0 MB");
  EXPECT_EQ(t.capacityBytes, "0 bytes");
  EXPECT_EQ(t.capacitySectors, "0 sectors");
  EXPECT_EQ(t.fileSystem, "n/a");
  EXPECT_EQ(t.used, "n/a");
  EXPECT_EQ(t.free, "n/a");
}

TEST_F(CardOnRig, FileBenchmarkMeasuresWhatFitsAndLeavesNoFile) {
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kFinished);
  // One report for the 1 MB write, one for the 1 MB read and a closing one; the 2 MB size that
  // does not fit adds none.
  ASSERT_EQ(page.reports.size(), 3u);
  EXPECT_EQ(page.reports[0].value, 0);                     // write, 1 MB
  EXPECT_EQ(page.reports[1].value, kFileBenchReadReport);  // read, 1 MB
  // 20 MB in the fake clock's 100 ms pause.
  EXPECT_EQ(device.fileBench.fileWriteSpeeds[0], 204800);
  // 20 × 1024 KB in 0.1 s is 204800 KB/s, exact because the clock is fake.
  EXPECT_EQ(device.fileBench.fileReadSpeeds[0], 204800);
  EXPECT_EQ(device.fileBench.fileWriteSpeeds[1], -1);  // 2 MB did not fit
  EXPECT_FALSE(TestFileOnCard());
  EXPECT_FALSE(device.fileBench.testFileLeft);
  EXPECT_FALSE(TestFileInImage());
  // A missing directory entry alone would not show clusters still marked as used; the check does.
  // It reads current data because TestFileInImage has just flushed.
  EXPECT_TRUE(plat::fs::test::Fsck(ImagePath()).clean);
}

TEST_F(CardOnRig, StopRemovesTheTestFile) {
  // The first report comes after the 1 MB write, so that speed is already stored when the stop is
  // asked for, and only the closing report follows.
  page.onReport = [&](const testing::Report&) { task.RequestStop(); };
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kStopRequested);
  EXPECT_EQ(last().value, kFileBenchLastReport);
  EXPECT_EQ(page.reports.size(), 2u);
  EXPECT_EQ(device.fileBench.fileWriteSpeeds[0], 204800);
  EXPECT_FALSE(TestFileOnCard());
}

TEST_F(CardOnRig, APulledCardLeavesNoFileOnceItIsBack) {
  // The card goes right after the first write, while the test file still exists, so the worker
  // cannot delete it and has to record that it was left.
  page.onReport = [&](const testing::Report&) { rig->PullCard("reader"); };
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_TRUE(device.fileBench.testFileLeft);
  EXPECT_TRUE(TestFileInImage());  // written before the card went
  std::string error;
  ASSERT_TRUE(rig->InsertCard("reader", 0, &error)) << error;
  EXPECT_TRUE(RemoveLeftoverTestFile(device));
  EXPECT_FALSE(device.fileBench.testFileLeft);
  EXPECT_FALSE(TestFileOnCard());
  EXPECT_FALSE(TestFileInImage());
}

// Puts a file of `text` on the card, as a user would have.
bool PutUserFile(const std::string& path, const std::string& text) {
  // kCreateNew fails if the name exists, so a file already there is not overwritten.
  plat::HANDLE h = plat::CreateFile(path.c_str(), plat::kGenericWrite, 0, plat::kCreateNew, 0);
  if (h == plat::kInvalidHandleValue) return false;
  uint32_t done = 0;
  bool ok = plat::WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &done) &&
            done == text.size();
  // The handle is closed first, so it is released even after a failed or short write.
  return plat::CloseHandle(h) && ok;
}

std::string ReadUserFile(const std::string& path) {
  plat::HANDLE h = plat::CreateFile(path.c_str(), plat::kGenericRead, 0, plat::kOpenExisting, 0);
  // The marker tells a file that cannot be opened from an empty one. Contents come back up to 256
  // bytes.
  if (h == plat::kInvalidHandleValue) return "<missing>";
  char buffer[256] = {};
  uint32_t done = 0;
  plat::ReadFile(h, buffer, sizeof buffer, &done);
  plat::CloseHandle(h);
  return std::string(buffer, done);
}

TEST_F(CardOnRig, AUsersFileOfTheTestFileNameIsLeftAlone) {
  std::string own = TestFilePath(device);
  ASSERT_TRUE(PutUserFile(own, "the user's own notes"));
  std::string second = plat::Format("%c:\\TESTF001.TMP", device.Letter());
  ASSERT_TRUE(PutUserFile(second, "more notes"));
  // With TESTFILE.TMP and TESTF001.TMP both taken, the next number is used.
  EXPECT_EQ(FreeTestFilePath(device), plat::Format("%c:\\TESTF002.TMP", device.Letter()));
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(device.fileBench.fileWriteSpeeds[0], 204800);
  EXPECT_EQ(ReadUserFile(own), "the user's own notes");
  EXPECT_EQ(ReadUserFile(second), "more notes");
  EXPECT_EQ(ReadUserFile(plat::Format("%c:\\TESTF002.TMP", device.Letter())), "<missing>");
  // ReadUserFile does not flush, so this is needed before the image is checked.
  rig->Flush();
  EXPECT_TRUE(plat::fs::test::Fsck(ImagePath()).clean);
}

TEST_F(CardOnRig, ALeftTestFileOfAnotherNameGoesOnceTheCardIsBack) {
  ASSERT_TRUE(PutUserFile(TestFilePath(device), "keep"));
  page.onReport = [&](const testing::Report&) { rig->PullCard("reader"); };
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_TRUE(device.fileBench.testFileLeft);
  // The name is kept with the device because removal must hit this file and not the user's
  // TESTFILE.TMP, as the checks below confirm.
  EXPECT_STREQ(device.fileBench.testFileName, "TESTF001.TMP");
  std::string error;
  ASSERT_TRUE(rig->InsertCard("reader", 0, &error)) << error;
  EXPECT_TRUE(RemoveLeftoverTestFile(device));
  EXPECT_EQ(ReadUserFile(TestFilePath(device)), "keep");
  EXPECT_EQ(ReadUserFile(plat::Format("%c:\\TESTF001.TMP", device.Letter())), "<missing>");
}

TEST_F(CardOnRig, ACardWithoutAFileSystemSaysSo) {
  // 64 sectors, 32768 bytes, wipe the start of the volume, including the boot sector that
  // describes the file system.
  std::vector<uint8_t> zeros(512 * 64, 0);
  ASSERT_EQ(WriteSectors(device.volume, 0, 64, 512, zeros.data()), 1);
  ReopenCardVolume(device);
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kFileBenchNoFileSystem);
  EXPECT_EQ(device.fileBench.fileWriteSpeeds[0], -1);
}

// Answers both file questions with one fixed path, so a backup runs without a dialog.
struct SaveTo : ImageFileChooser {
  explicit SaveTo(std::string p) : path(std::move(p)) {}
  bool ChooseSaveFile(const std::string&, std::string* p) override {
    *p = path;
    return true;
  }
  bool ChooseOpenFile(std::string* p) override {
    *p = path;
    return true;
  }
  std::string path;
};

TEST_F(CardOnRig, ABackupFileOnTheCardItselfIsRefusedBeforeAnythingIsWritten) {
  // Tries the drive letter in both cases: 'a' - 'A' is 32, which turns 'E' into 'e'.
  for (char letter : {device.Letter(), static_cast<char>(device.Letter() + 'a' - 'A')}) {
    // Reports and task state carry over from the previous run, so both are reset before the next
    // one.
    page.reports.clear();
    task.SetState(kStarting);
    SaveTo files(plat::Format("%c:\\card.fmt", letter));
    BackupThreadProc(context, files);
    ASSERT_FALSE(page.reports.empty());
    EXPECT_EQ(last().state, kIoError);
    EXPECT_EQ(last().value, kImageTargetOnCard);
    EXPECT_EQ(page.reports.size(), 1u);
    EXPECT_EQ(ReadUserFile(plat::Format("%c:\\CARD.FMT", device.Letter())), "<missing>");
  }
  rig->Flush();
  EXPECT_TRUE(plat::fs::test::Fsck(ImagePath()).clean);
  // A file elsewhere is written as before.
  page.reports.clear();
  task.SetState(kStarting);
  SaveTo elsewhere(folder.Path() + "/card.fmt");
  BackupThreadProc(context, elsewhere);
  EXPECT_EQ(last().state, kFinished);
  // The backup is exactly the card's size, 4096 × 512 = 2097152 bytes, with no header added.
  EXPECT_EQ(fs::file_size(folder.Path() + "/card.fmt"), uint64_t{kCardSectors} * 512);
}

TEST_F(CardOnRig, LowLevelWritePassLocksTheVolumeOrLeavesItAlone) {
  settings.testType = kBenchReadTest | kBenchWriteTest;
  // While the file system is in use the run must end with kVolumeInUse; once released, the same
  // call goes through.
  rig->SetFileSystemInUse(device.Letter(), true);
  RawBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kVolumeInUse);
  EXPECT_TRUE(plat::fs::test::Fsck(ImagePath()).clean);  // nothing was written
  rig->SetFileSystemInUse(device.Letter(), false);
  page.reports.clear();
  task.SetState(kStarting);
  RawBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kFinished);
  // 401 is 2 × 200 + 1: 200 segments for each of the two passes, then the closing report.
  EXPECT_EQ(page.reports.size(), 401u);
  EXPECT_EQ(device.bench.benchSegment, 200);
}

TEST(FileBenchFigures, SpeedsAndSpaceTexts) {
  EXPECT_EQ(FileSpeed(5, 20, 0.5), 204800);
  // A time of zero gives a speed of 0 instead of a division by zero.
  EXPECT_EQ(FileSpeed(1, 20, 0.0), 0);
  // Megabytes are cut down but percentages are rounded from the bytes: 1 of 3 MB free is 33.3,
  // shown as 33, and used is 67. With a total of zero, free is 0 % and used is 100 %.
  struct SpaceCase {
    uint64_t total, free;
    const char* used;
    const char* freeText;
  } cases[] = {
      {uint64_t{100} << 20, uint64_t{25} << 20, "75 MB (75 %)", "25 MB (25 %)"},
      {uint64_t{3} << 20, uint64_t{1} << 20, "2 MB (67 %)", "1 MB (33 %)"},
      {512 * 1024, 256 * 1024, "0 MB (50 %)", "0 MB (50 %)"},  // below 1 MB
      {0, 0, "0 MB (100 %)", "0 MB (0 %)"},
  };
  for (const SpaceCase& c : cases) {
    std::string used, free;
    FormatSpaceTexts(c.total, c.free, &used, &free);
    EXPECT_EQ(used, c.used) << c.total;
    EXPECT_EQ(free, c.freeText) << c.total;
  }
}

}  // namespace
}  // namespace pelloria
