// Times the card tools on a 1 GiB card backed by an image file beside dd on
// the same image: the error scan's write and read passes against dd writing
// and reading with direct I/O in 64 KB blocks, and backup and restore
// against dd copying the image to a file and back. Prints each ratio, ours
// to dd's.
//
//   pelloria_card_bench [folder]   (the image goes there; default: .)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/pelloria/image_file_volume.h"
#include "pelloria/device/card_device.h"
#include "pelloria/pages/backup/image_worker.h"
#include "pelloria/pages/errorscan/error_scan_worker.h"
#include "pelloria/pages/frame/tool_context.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pelloria::TaskState;

constexpr uint64_t kCardBytes = 1ull << 30;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs a shell command line of fixed, quoted paths and times it.
double TimeCommand(const std::string& command) {
  auto t0 = Clock::now();
  int rc = std::system((command + " 2>/dev/null").c_str());
  auto t1 = Clock::now();
  if (rc != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return Seconds(t0, t1);
}

// The median of a side's samples.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void DropCaches() {
  std::system("sync");
}

// Records when the error scan's phases end.
struct ScanClock : pelloria::TaskReporter, pelloria::BlockMapSink {
  void SendTaskMessage(int, int64_t value) override {
    if (task->State() == pelloria::kFinished && value == pelloria::kScanWriteChunk)
      writeEnd = Clock::now();
    if (task->State() == pelloria::kFinished && value == pelloria::kScanReadChunk)
      readEnd = Clock::now();
  }
  void MarkBlocks(int, uint32_t, pelloria::CellState) override {}
  pelloria::TaskStatus* task = nullptr;
  Clock::time_point writeEnd, readEnd;
};

struct Files : pelloria::ImageFileChooser, pelloria::TaskReporter {
  bool ChooseSaveFile(const std::string&, std::string* p) override { return *p = path, true; }
  bool ChooseOpenFile(std::string* p) override { return *p = path, true; }
  void SendTaskMessage(int, int64_t) override {}
  std::string path;
};

void Ratio(const char* what, double ours, double dd) {
  std::printf("%-22s ours %7.3f s   dd %7.3f s   ratio %.3f\n", what, ours, dd, ours / dd);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  fs::path image = folder / "pelloria_bench_card.img";
  fs::path backup = folder / "pelloria_bench_backup.fmt";
  bool direct = false;
  auto volume = pelloria::bench::OpenImageVolume(image.string(), kCardBytes, &direct);
  if (!volume) {
    std::fprintf(stderr, "cannot create %s\n", image.c_str());
    return 1;
  }
  plat::dev::SetBackend(pelloria::bench::SingleCardBackend('E', volume));
  std::string iflag = direct ? " iflag=direct" : "";
  std::string oflag = direct ? " oflag=direct" : "";
  std::printf("1 GiB card in %s (%s I/O)\n", image.c_str(), direct ? "direct" : "buffered");
  if (!direct) {
    std::printf(
        "direct I/O is not available on this file system: both sides run through the page "
        "cache, so the figures compare cached transfers, not the device\n");
  }

  pelloria::CardDevice card;
  card.driveIndex = 'E' - 'A';
  card.volume = pelloria::OpenCardVolume(card.driveIndex);
  card.sectorCount = static_cast<uint32_t>(kCardBytes / 512);
  std::snprintf(card.productText, sizeof card.productText, "BENCH   IMAGE CARD");
  pelloria::ToolSettings settings;
  pelloria::TaskStatus task;
  pelloria::ToolContext ctx{"Pelloria", &settings, &card, &task};

  std::string img = "'" + image.string() + "'";
  std::string bak = "'" + backup.string() + "'";
  // Each side runs in turns with the other, kRounds times; the median counts.
  constexpr int kRounds = 5;
  std::vector<double> scanWrite, scanRead, ddWrite, ddRead;
  std::vector<double> ours, oursRestore, ddBackup, ddRestore;
  bool backupOk = true, restoreOk = true;
  for (int round = 0; round < kRounds; ++round) {
    // The error scan: a write pass then a read pass with its compare.
    ScanClock scan;
    scan.task = &task;
    task.page = &scan;
    task.SetState(pelloria::kStarting);
    settings.scanTestType = pelloria::kScanWriteTest | pelloria::kScanReadTest;
    DropCaches();
    auto t0 = Clock::now();
    pelloria::ErrorScanThreadProc(ctx, scan);
    scanWrite.push_back(Seconds(t0, scan.writeEnd));
    scanRead.push_back(Seconds(scan.writeEnd, scan.readEnd));
    DropCaches();
    ddWrite.push_back(
        TimeCommand("dd if=/dev/zero of=" + img + " bs=64k count=16384 conv=notrunc" + oflag));
    DropCaches();
    ddRead.push_back(TimeCommand("dd if=" + img + " of=/dev/null bs=64k" + iflag));

    // Backup and restore of the same image.
    Files files;
    files.path = backup.string();
    task.page = &files;
    task.SetState(pelloria::kStarting);
    DropCaches();
    t0 = Clock::now();
    pelloria::BackupThreadProc(ctx, files);
    ours.push_back(Seconds(t0, Clock::now()));
    backupOk = backupOk && task.State() == pelloria::kFinished;
    task.SetState(pelloria::kStarting);
    DropCaches();
    t0 = Clock::now();
    pelloria::RestoreThreadProc(ctx, files);
    oursRestore.push_back(Seconds(t0, Clock::now()));
    restoreOk = restoreOk && task.State() == pelloria::kFinished;
    DropCaches();
    ddBackup.push_back(TimeCommand("dd if=" + img + " of=" + bak + " bs=64k conv=fsync" + iflag));
    DropCaches();
    ddRestore.push_back(
        TimeCommand("dd if=" + bak + " of=" + img + " bs=64k conv=notrunc,fsync" + oflag));
  }

  std::printf("medians of %d paired runs\n", kRounds);
  Ratio("error scan write pass", Median(scanWrite), Median(ddWrite));
  Ratio("error scan read pass", Median(scanRead), Median(ddRead));
  Ratio("backup", Median(ours), Median(ddBackup));
  Ratio("restore", Median(oursRestore), Median(ddRestore));
  if (!backupOk || !restoreOk) std::printf("backup or restore did not finish\n");
  pelloria::CloseCardVolume(card);
  plat::dev::SetBackend(nullptr);
  fs::remove(image);
  fs::remove(backup);
  return backupOk && restoreOk ? 0 : 1;
}
