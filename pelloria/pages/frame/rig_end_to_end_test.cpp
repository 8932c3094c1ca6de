// The workers on the simulated rig: a card reader with a card whose image
// file holds its sectors, faults injected through the rig's control API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/backup/image_worker.h"
#include "pelloria/pages/eraser/erase_worker.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/card_on_rig_for_test.h"
#include "pelloria/pages/frame/reader_rig_for_test.h"
#include "pelloria/pages/recovery/carve_worker.h"
#include "pelloria/pages/recovery/deleted_files_for_test.h"
#include "pelloria/res/pelloria_strings.h"
#include "sim/rig/rig.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;

// The sector and cell numbers expected in the tests go with this size. It is a multiple of 128,
// which the dd block count relies on.
constexpr uint32_t kCardSectors = 8192;  // 4 MiB

// A file that cannot be opened gives an empty vector, so callers check the size or the path as
// well as the contents.
std::vector<uint8_t> ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own rig and card from SetUp. The worker procedures are called directly on the
// test's thread, so when one returns, last() holds its closing report and the counters and maps
// can be read without waiting.
class RigEndToEnd : public testing::CardOnRigTest {
 protected:
  void SetUp() override { Build(0); }

  // The sector count that really exists goes into the description before the reader is installed
  // from it; the card still claims kCardSectors. A test needing another card calls this again
  // after SetUp.
  void Build(uint64_t realSectors) {
    sim::RigDescription d = pelloria::testing::CardReaderRig(1, "1.00", kCardSectors);
    d.devices[0].luns[0].realSectors = realSectors;
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes Build stop too.
    ASSERT_NO_FATAL_FAILURE(InstallReader(d, kCardSectors));
    std::snprintf(device.productText, sizeof device.productText, "Generic SD Reader");
  }
  std::string ImagePath() { return folder.Path() + "/rig/reader/card.img"; }
  // Searches the whole rig folder by file name and returns an empty string when no image is there.
  std::string FindImage() {
    for (auto& e : fs::recursive_directory_iterator(folder.Path() + "/rig")) {
      if (e.path().filename() == "card.img") return e.path().string();
    }
    return {};
  }
  // The second number of each pair is the sector that fails. The faults are built from scratch,
  // with reads and writes kept apart, so a sector can fail in one direction only.
  void SetFaults(std::set<std::pair<uint8_t, uint64_t>> reads,
                 std::set<std::pair<uint8_t, uint64_t>> writes) {
    sim::DeviceFaults f;
    f.readErrors = std::move(reads);
    f.writeErrors = std::move(writes);
    rig->Storage("reader")->SetFaults(f);
  }
  testing::ScanMapPair maps{kCardSectors};
};

TEST_F(RigEndToEnd, BadSectorsTurnTheirCellsRed) {
  SetFaults({{0, 5000}}, {{0, 130}});
  settings.scanTestType = kScanWriteTest | kScanReadTest;
  ErrorScanThreadProc(context, maps);
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_EQ(device.scan.writeErrors, 1u);
  EXPECT_EQ(device.scan.readErrors, 1u);
  // A cell covers 64 sectors here: 130 / 64 gives cell 2 for the write fault, and 5000 / 64 gives
  // cell 78 for the read fault.
  EXPECT_EQ(maps.maps[kScanWriteMap].state(2), kCellError);
  EXPECT_EQ(maps.maps[kScanReadMap].state(78), kCellError);
  EXPECT_EQ(maps.maps[kScanReadMap].state(100), kCellGood);
}

TEST_F(RigEndToEnd, AFakeCardShowsAliasedSectorsBlue) {
  // Half of the claimed 8192 sectors exist, so writes to the upper 4096 land on top of the lower
  // ones.
  Build(kCardSectors / 2);
  settings.scanTestType = kScanWriteTest | kScanReadTest;
  ErrorScanThreadProc(context, maps);
  EXPECT_EQ(device.scan.readErrors, 0u);
  EXPECT_GT(device.scan.verifyErrors, 0u);
  // The overwritten lower half is 4096 / 64 = 64 cells, 0 to 63. The upper half was written last
  // and reads back its own data, so cell 127 stays good.
  EXPECT_EQ(maps.maps[kScanReadMap].Count(kCellVerifyError), 64);
  EXPECT_EQ(maps.maps[kScanReadMap].state(0), kCellVerifyError);
  EXPECT_EQ(maps.maps[kScanReadMap].state(127), kCellGood);
}

TEST_F(RigEndToEnd, APulledCardEndsTheScanWithItsMessage) {
  page.onReport = [&](const testing::Report& r) {
    // The card goes while the third report is being delivered, so the total of four proves that
    // the scan adds just one closing report.
    if (r.state == kRunning && page.reports.size() == 3) rig->PullCard("reader");
  };
  settings.scanTestType = kScanWriteTest | kScanReadTest;
  ErrorScanThreadProc(context, maps);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kScanLastReport);
  EXPECT_EQ(page.reports.size(), 4u);
}

TEST_F(RigEndToEnd, BackupEqualsDdOfTheImageAndRestoreRoundTrips) {
  // Something on the card first: the scan's patterns.
  settings.scanTestType = kScanWriteTest;
  // Without patterns on the card, its contents could equal the erased zeros, and the restore check
  // would pass even if nothing was written back.
  ErrorScanThreadProc(context, maps);
  struct Files : ImageFileChooser {
    // The comma expression stores the path first and then returns true, as if the user had
    // confirmed the dialog.
    bool ChooseSaveFile(const std::string&, std::string* p) override { return *p = path, true; }
    bool ChooseOpenFile(std::string* p) override { return *p = path, true; }
    std::string path;
  } files;
  files.path = folder / "backup.fmt";
  page.reports.clear();
  BackupThreadProc(context, files);
  ASSERT_EQ(last().state, kFinished);
  // The image file is read behind the rig's back, so the rig is flushed before each such read.
  rig->Flush();
  std::string image = FindImage();
  ASSERT_FALSE(image.empty());
  std::string dd = folder / "dd.img";
  // One 64 KiB block is 128 sectors, so 8192 / 128 = 64 blocks copy just the card's 4 MiB,
  // whatever else the image file holds after them.
  std::string command = "dd if='" + image + "' of='" + dd +
                        "' bs=64k count=" + std::to_string(kCardSectors / 128) + " status=none";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<uint8_t> backup = ReadFile(files.path);
  EXPECT_EQ(backup.size(), size_t{kCardSectors} * 512);
  EXPECT_TRUE(backup == ReadFile(dd));

  // The eraser leaves zeros; the restore brings the card back.
  settings.eraseType = 1;
  EraseThreadProc(context);
  ASSERT_EQ(last().state, kFinished);
  rig->Flush();
  std::vector<uint8_t> erased = ReadFile(image);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.begin() + kCardSectors * 512,
                          [](uint8_t b) { return b == 0; }));
  ReopenCardVolume(device);
  RestoreThreadProc(context, files);
  ASSERT_EQ(last().state, kFinished);
  rig->Flush();
  std::vector<uint8_t> restored = ReadFile(image);
  // Only the sectors of the card are compared; anything in the image file past the backup's length
  // is cut off.
  restored.resize(backup.size());
  EXPECT_TRUE(restored == backup);
}

TEST_F(RigEndToEnd, AVolumeInUseIsNotOverwritten) {
  rig->SetFileSystemInUse(letter, true);
  settings.eraseType = 1;
  EraseThreadProc(context);
  EXPECT_EQ(last().state, kVolumeInUse);
}

// A FAT volume made by mkfs.fat with files copied and deleted by mtools,
// written onto the rig's card: the undelete and the carving find the files,
// and a card pulled in the middle ends the scan with its message.
TEST_F(RigEndToEnd, RecoversDeletedFilesFromTheCardOfTheRig) {
  testing::ScratchFolder scratch;
  testing::DeletedFilesVolume volume(scratch.path, kCardSectors);
  ASSERT_NO_FATAL_FAILURE(volume.Make());
  std::vector<uint8_t> raw = volume.image.Bytes();
  // The volume is as large as the card, so this one write replaces all 8192 sectors.
  ASSERT_EQ(WriteSectors(device.volume, 0, kCardSectors, 512, raw.data()), 1);
  ASSERT_NO_FATAL_FAILURE(volume.ExpectFoundOnTheCard(context, page));

  // The hook is set only after the complete scan has found the files, so the pull hits the second
  // scan alone, once it reports the value 10.
  page.onReport = [&](const testing::Report& r) {
    if (r.state == kRunning && r.value == 10) rig->PullCard("reader");
  };
  FullScanThreadProc(context, kAllFileTypes);
  EXPECT_EQ(last().state, kIoError);
  EXPECT_EQ(last().value, kIdsReadError);
}

}  // namespace
}  // namespace pelloria
