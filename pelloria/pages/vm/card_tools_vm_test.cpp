// Pelloria's card tools on a stick of the VM, through the linux backend and
// a real kernel: the error scan with O_DIRECT, backup and restore compared
// by cmp, the eraser, the undelete and the carving of files deleted from a
// FAT image made by mkfs.fat and mtools, both benchmarks, and the volume
// lock of a stick that udisks2 has mounted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pelloria/device/sector_io.h"
#include "pelloria/device/volume_lock.h"
#include "pelloria/pages/backup/image_worker.h"
#include "pelloria/pages/benchmarks/file_benchmark_worker.h"
#include "pelloria/pages/benchmarks/raw_benchmark_worker.h"
#include "pelloria/pages/eraser/erase_worker.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/worker_test_support.h"
#include "pelloria/pages/recovery/deleted_files_for_test.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/fs/fs_test_support.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/vm/vm_layout.h"

namespace pelloria {
namespace {

namespace fs = std::filesystem;

// Runs a command through popen and returns all it printed. The pipe carries only standard output,
// so 2>&1 adds the error text to it. A command that ends with a nonzero status gets "FAILED: " in
// front, so comparing with an empty string checks for silence and success at once.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) out = "FAILED: " + out;
  }
  return out;
}

// The layout's card stick: the one named CARD.
class CardToolsVm : public ::testing::Test {
 protected:
  // Finds the card in two steps: the layout gives the port and size of the stick named CARD, then
  // the backend's drives are searched for the one at that port. A fatal assertion here keeps the
  // test body from running.
  void SetUp() override {
    plat::lnx::vm::Layout layout = plat::lnx::vm::ReadLayout();
    ASSERT_TRUE(layout.ok) << "VM_LAYOUT names no layout";
    for (auto& s : layout.sticks) {
      if (s.product == "CARD") stick = s;
    }
    ASSERT_FALSE(stick.port.empty()) << "the layout has no stick named CARD";
    // Counts 512-byte sectors, so a stick of 1048576 bytes has 2048.
    sectors = static_cast<uint32_t>(stick.bytes / 512);
    backend =
        std::make_shared<plat::lnx::LinuxBackend>("/sys", "/dev", (scratch.path / "pins").string());
    plat::dev::SetBackend(backend);
    // The port ties a drive letter to the layout's stick. The letter stays 0 when no drive
    // matches, which the assertion after the loop reports.
    for (char l = 'A'; l <= 'Z'; ++l) {
      plat::lnx::UsbDisk d;
      if (backend->DiskOf(l, d) && plat::lnx::vm::AtPort(d.usbPort, stick.port)) {
        letter = l;
        disk = d;
      }
    }
    ASSERT_NE(letter, 0) << "no drive at port " << stick.port;
    Open();
  }
  // Puts the fixture into a fresh state around a newly opened volume. SetUp calls it first, and a
  // test calls it again after changing the stick behind the device's back. The settings are kept.
  void Open() {
    CloseCardVolume(device);
    device = CardDevice{};
    // Drive indexes count from A, so letter E gives 4.
    device.driveIndex = letter - 'A';
    device.volume = OpenCardVolume(device.driveIndex);
    ASSERT_TRUE(device.HasVolume());
    device.sectorCount = device.capacity = sectors;
    std::snprintf(device.productText, sizeof device.productText, "FTVM    CARD");
    // Assigning the new task destroys the old one, so page.task and the context, which hold plain
    // pointers to it, have to be set again below.
    task = std::make_unique<TaskStatus>();
    task->deviceCount = 1;
    task->page = &page;
    page.task = task.get();
    page.reports.clear();
    page.onReport = nullptr;
    context = ToolContext{"Pelloria", &settings, &device, task.get()};
  }
  // gtest also runs this after a failed SetUp, when the backend may still be null. The volume is
  // closed while the backend is still installed.
  void TearDown() override {
    CloseCardVolume(device);
    plat::dev::SetBackend(nullptr);
    backend.reset();
  }
  // The stick's bytes as dd reads them.
  std::string Dd(const std::string& name) {
    std::string path = (scratch.path / name).string();
    // iflag=direct bypasses the page cache, so the copy shows what the device returns. With
    // status=none a successful dd prints nothing.
    std::string out =
        Shell("dd if=" + disk.diskNode + " of=" + path + " bs=64k iflag=direct status=none");
    // A fatal assertion cannot be used in a function that returns a value, so a failed copy is
    // recorded and the path returned anyway.
    EXPECT_EQ(out, "");
    return path;
  }
  // Needs at least one report; the reference lasts only until the list is cleared or grows.
  const testing::Report& last() { return page.reports.back(); }

  // Declared before the backend so that it is destroyed after it, since the backend was given a
  // path inside this folder.
  testing::ScratchFolder scratch;
  plat::lnx::vm::LayoutStick stick;
  uint32_t sectors = 0;
  std::shared_ptr<plat::lnx::LinuxBackend> backend;
  char letter = 0;
  plat::lnx::UsbDisk disk;
  CardDevice device;
  ToolSettings settings;
  std::unique_ptr<TaskStatus> task;
  testing::RecordingPage page;
  ToolContext context;
};

TEST_F(CardToolsVm, ErrorScanWritesAndReadsEverySectorWithoutError) {
  testing::ScanMapPair maps(sectors);
  settings.scanTestType = kScanWriteTest | kScanReadTest;
  ErrorScanThreadProc(context, maps);
  ASSERT_FALSE(page.reports.empty());
  EXPECT_EQ(last().value, kScanPassDone);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_EQ(device.scan.writeErrors, 0u);
  EXPECT_EQ(device.scan.readErrors, 0u);
  EXPECT_EQ(device.scan.verifyErrors, 0u);
  // Comparing with cells() demands that the whole read map is good, with no cell left unvisited.
  EXPECT_EQ(maps.maps[kScanReadMap].Count(kCellGood), maps.maps[kScanReadMap].cells());
  // What the stick holds now: zeros in front, then each sector's pattern.
  std::vector<uint8_t> bytes = testing::ReadHostFile(Dd("scan.img"));
  ASSERT_EQ(bytes.size(), size_t{sectors} * 512);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + kScanZeroSectors * 512,
                          [](uint8_t b) { return b == 0; }));
  char head[17];
  // Seven hex digits and nine decimal digits fill 16 characters, plus the terminator. With 2048
  // sectors the last one is 2047 and starts with "00007FF000002047".
  std::snprintf(head, sizeof head, "%07X%09u", sectors - 1, sectors - 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[size_t{sectors - 1} * 512]), 16), head);
}

TEST_F(CardToolsVm, BackupThenEraseThenRestoreComesBackByteForByte) {
  testing::ScanMapPair maps(sectors);
  // The write scan gives the sectors differing contents, so a sector copied to the wrong place
  // shows up in cmp.
  settings.scanTestType = kScanWriteTest;
  ErrorScanThreadProc(context, maps);
  ASSERT_EQ(last().state, kFinished);
  struct Files : ImageFileChooser {
    // Both choosers answer without a dialog: the comma operator stores the path first and then
    // returns true.
    bool ChooseSaveFile(const std::string&, std::string* p) override { return *p = path, true; }
    bool ChooseOpenFile(std::string* p) override { return *p = path, true; }
    std::string path;
  } files;
  files.path = (scratch.path / "backup.fmt").string();
  page.reports.clear();
  BackupThreadProc(context, files);
  ASSERT_EQ(last().state, kFinished);
  // cmp is silent only if bytes and lengths both match, so a short image fails too.
  EXPECT_EQ(Shell("cmp " + files.path + " " + Dd("before.img")), "");

  settings.eraseType = 1;
  page.reports.clear();
  EraseThreadProc(context);
  ASSERT_EQ(last().state, kFinished);
  // /dev/zero never ends, so -n stops cmp at the stick's size; otherwise it would report the end
  // of erased.img. The 64-bit product matters from 8388608 sectors on, where the byte count
  // reaches 2^32.
  EXPECT_EQ(Shell("cmp -n " + std::to_string(uint64_t{sectors} * 512) + " " + Dd("erased.img") +
                  " /dev/zero"),
            "");

  // The context points at this same device object, so the restore below works on the reopened
  // volume.
  ReopenCardVolume(device);
  page.reports.clear();
  RestoreThreadProc(context, files);
  ASSERT_EQ(last().state, kFinished);
  EXPECT_EQ(Shell("cmp " + files.path + " " + Dd("restored.img")), "");
}

TEST_F(CardToolsVm, RecoversFilesDeletedFromAFatImageWrittenToTheStick) {
  testing::DeletedFilesVolume volume(scratch.path, sectors);
  // A fatal failure inside Make only leaves Make, so this wrapper is needed to stop the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(volume.Make());
  std::vector<uint8_t> raw = volume.image.Bytes();
  // WriteSectors is told to take this many bytes from raw, so the sizes must agree before the
  // call.
  ASSERT_EQ(raw.size(), size_t{sectors} * 512);
  ASSERT_EQ(WriteSectors(device.volume, 0, sectors, 512, raw.data()), 1);
  // The stick now holds exactly the image, as the kernel reads it.
  EXPECT_EQ(Shell("cmp " + volume.image.path.string() + " " + Dd("written.img")), "");
  ReopenCardVolume(device);

  ASSERT_NO_FATAL_FAILURE(volume.ExpectFoundOnTheCard(context, page));
}

TEST_F(CardToolsVm, BothBenchmarksRunToTheirEndAndLeaveAFatVolumeClean) {
  settings.testType = kBenchReadTest | kBenchWriteTest;
  RawBenchmarkThreadProc(context);
  ASSERT_FALSE(page.reports.empty());
  EXPECT_EQ(last().state, kFinished);
  EXPECT_GT(device.bench.benchSegment, 0);

  // The file benchmark writes its test file through our FAT on the sectors.
  ASSERT_EQ(Shell("mkfs.fat -F 12 -n CARD " + disk.diskNode + " > /dev/null"), "");
  // The file system was made outside the backend, so the drives are scanned again before the
  // volume is reopened. Open also clears the reports, so last() below belongs to the file
  // benchmark.
  backend->Rescan();
  Open();
  FileBenchmarkThreadProc(context);
  EXPECT_EQ(last().state, kFinished);
  EXPECT_GT(device.fileBench.fileWriteSpeeds[0], 0);
  EXPECT_GT(device.fileBench.fileReadSpeeds[0], 0);
  EXPECT_FALSE(device.fileBench.testFileLeft);
  // Closing comes before the copy, so the check sees the stick as it is left behind.
  CloseCardVolume(device);
  EXPECT_TRUE(plat::fs::test::Fsck(Dd("bench.img")).clean);
}

TEST_F(CardToolsVm, TheLockUnmountsAStickThatUdisksMountedAndUnlockMountsItAgain) {
  ASSERT_EQ(Shell("mkfs.fat -F 12 -n CARD " + disk.diskNode + " > /dev/null"), "");
  // Waits until udev has handled the events from formatting, so that the mount request meets the
  // new file system.
  Shell("udevadm settle");
  std::string mounted = Shell("udisksctl mount --no-user-interaction -b " + disk.diskNode);
  // rfind with position 0 tests for a prefix; output marked "FAILED: " cannot pass it.
  ASSERT_EQ(mounted.rfind("Mounted ", 0), 0u) << mounted;
  ASSERT_FALSE(plat::lnx::MountPointOf(disk.diskNode).empty());
  std::string mountPoint = plat::lnx::MountPointOf(disk.diskNode);

  // A file open on the mounted volume keeps it from being locked, and the
  // volume stays mounted.
  {
    int fd = open((mountPoint + "/held.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_NE(LockAndDismountVolume(device.volume), 0u);
    EXPECT_EQ(plat::lnx::MountPointOf(disk.diskNode), mountPoint);
    // The file has to be closed before the next block, where the same lock is expected to succeed.
    close(fd);
  }
  {
    // The inner braces set how long the lock is held: its destructor runs at the closing one, and
    // the check after it expects the mount to be back.
    ScopedVolumeLock lock(device.volume);
    ASSERT_EQ(lock.error(), 0u);
    EXPECT_TRUE(plat::lnx::MountPointOf(disk.diskNode).empty());
    // grep -c prints 0 and exits with status 1 when nothing matches, so this "FAILED: 0" is the
    // wanted result: the kernel lists no mount of the stick.
    EXPECT_EQ(Shell("grep -c " + disk.diskNode + " /proc/mounts"), "FAILED: 0\n");
  }
  EXPECT_FALSE(plat::lnx::MountPointOf(disk.diskNode).empty());
  // Leaves the stick unmounted for whatever uses it next.
  EXPECT_EQ(
      Shell("udisksctl unmount --no-user-interaction -b " + disk.diskNode).rfind("Unmounted", 0),
      0u);
}

}  // namespace
}  // namespace pelloria
