// Times the card tools on a card backed by an image file beside dd on the
// same image: the error scan's write and read passes against dd writing and
// reading with direct I/O in 64 KB blocks (the card's image is opened with
// O_DIRECT too, so neither side leaves data in the page cache and neither
// syncs), and backup and restore against dd copying the image to a file and
// back, both sides syncing the file they write.
//
// One warm-up round goes first and does not count. Each round then runs the
// sides as ours, dd, dd, ours, so that a drift of the shared machine's speed
// during the round weighs on both alike; a side's sample is the mean of its
// two runs. The error scan runs on the first 128 MiB of the card in many
// short rounds (31 by default): the disk is shared, and short runs close
// together in time keep its drift out of each round's ratio far better than
// a few long ones. Backup and restore copy the whole card in 5 rounds.
// Prints, for each figure, the median of each side, the ratio of the
// medians, the median and spread of the rounds' own ratios, and the CPU
// time of each side, ours to dd's.
//
//   pelloria_card_bench [folder [rounds [scan]]]
//     folder: where the image goes (default: .); rounds: the error scan's
//     counted rounds (default 31); "scan": the error scan's passes only.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// CPU seconds (user and system) of this process, or of its waited-for
// children.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

// What one side took for one pass.
struct Pass {
  double seconds = 0;
  double cpu = 0;
};

// Runs a shell command line of fixed, quoted paths and times it.
Pass TimeCommand(const std::string& command) {
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  auto t0 = Clock::now();
  int rc = std::system((command + " 2>/dev/null").c_str());
  auto t1 = Clock::now();
  if (rc != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return {Seconds(t0, t1), CpuSeconds(RUSAGE_CHILDREN) - cpu};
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

// Records when the error scan's phases end, and the CPU time by then.
struct ScanClock : pelloria::TaskReporter, pelloria::BlockMapSink {
  void SendTaskMessage(int, int64_t value) override {
    if (task->State() == pelloria::kFinished && value == pelloria::kScanWriteChunk) {
      writeEnd = Clock::now();
      writeEndCpu = CpuSeconds(RUSAGE_SELF);
    }
    if (task->State() == pelloria::kFinished && value == pelloria::kScanReadChunk) {
      readEnd = Clock::now();
      readEndCpu = CpuSeconds(RUSAGE_SELF);
    }
  }
  void MarkBlocks(int, uint32_t, pelloria::CellState) override {}
  pelloria::TaskStatus* task = nullptr;
  Clock::time_point writeEnd, readEnd;
  double writeEndCpu = 0, readEndCpu = 0;
};

struct Files : pelloria::ImageFileChooser, pelloria::TaskReporter {
  bool ChooseSaveFile(const std::string&, std::string* p) override { return *p = path, true; }
  bool ChooseOpenFile(std::string* p) override { return *p = path, true; }
  void SendTaskMessage(int, int64_t) override {}
  std::string path;
};

// One figure: the samples of both sides, paired by round.
struct Figure {
  std::vector<double> ours, dd, oursCpu, ddCpu;
  void Add(const Pass& o1, const Pass& o2, const Pass& d1, const Pass& d2) {
    ours.push_back((o1.seconds + o2.seconds) / 2);
    dd.push_back((d1.seconds + d2.seconds) / 2);
    oursCpu.push_back((o1.cpu + o2.cpu) / 2);
    ddCpu.push_back((d1.cpu + d2.cpu) / 2);
  }
  void Print(const char* what) const {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / dd[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "%-22s ours %7.3f s   dd %7.3f s   ratio %.3f   rounds' ratios: median %.3f, "
        "%.3f..%.3f   cpu ours %.3f s, dd %.3f s\n",
        what, Median(ours), Median(dd), Median(ours) / Median(dd), Median(ratios), ratios.front(),
        ratios.back(), Median(oursCpu), Median(ddCpu));
  }
};

std::string LoadText() {
  char text[64] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof text, f)) text[0] = 0;
    std::fclose(f);
  }
  std::string s(text);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const int scanRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
  const bool scanOnly = argc > 3 && std::string(argv[3]) == "scan";
  constexpr int kCopyRounds = 5;
  constexpr uint64_t kCardBytes = 1ull << 30, kScanBytes = 128ull << 20;
  fs::path image = folder / "pelloria_bench_card.img";
  fs::path backup = folder / "pelloria_bench_backup.fmt";
  bool direct = false;
  if (!pelloria::bench::InstallImageCard(image.string(), kCardBytes, &direct)) return 1;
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
  const auto cardSectors = static_cast<uint32_t>(kCardBytes / 512);
  std::snprintf(card.productText, sizeof card.productText, "BENCH   IMAGE CARD");
  pelloria::ToolSettings settings;
  pelloria::TaskStatus task;
  pelloria::ToolContext ctx{"Pelloria", &settings, &card, &task};

  std::string img = "'" + image.string() + "'";
  std::string bak = "'" + backup.string() + "'";
  std::printf("load before: %s\n", LoadText().c_str());

  // The error scan, a write pass then a read pass with its compare.
  auto ourScan = [&]() {
    ScanClock scan;
    scan.task = &task;
    task.page = &scan;
    task.SetState(pelloria::kStarting);
    settings.scanTestType = pelloria::kScanWriteTest | pelloria::kScanReadTest;
    card.sectorCount = static_cast<uint32_t>(kScanBytes / 512);
    DropCaches();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    auto t0 = Clock::now();
    pelloria::ErrorScanThreadProc(ctx, scan);
    return std::pair<Pass, Pass>(
        {Seconds(t0, scan.writeEnd), scan.writeEndCpu - cpu},
        {Seconds(scan.writeEnd, scan.readEnd), scan.readEndCpu - scan.writeEndCpu});
  };
  auto ddScan = [&]() {
    DropCaches();
    const std::string count = " count=" + std::to_string(kScanBytes >> 16);
    Pass w = TimeCommand("dd if=/dev/zero of=" + img + " bs=64k" + count + " conv=notrunc" + oflag);
    DropCaches();
    Pass r = TimeCommand("dd if=" + img + " of=/dev/null bs=64k" + count + iflag);
    return std::pair<Pass, Pass>(w, r);
  };
  bool backupOk = true, restoreOk = true;
  // Backup and restore of the same image.
  auto ourCopies = [&]() {
    Files files;
    files.path = backup.string();
    task.page = &files;
    task.SetState(pelloria::kStarting);
    card.sectorCount = cardSectors;
    DropCaches();
    double cpu = CpuSeconds(RUSAGE_SELF);
    auto t0 = Clock::now();
    pelloria::BackupThreadProc(ctx, files);
    Pass b{Seconds(t0, Clock::now()), CpuSeconds(RUSAGE_SELF) - cpu};
    backupOk = backupOk && task.State() == pelloria::kFinished;
    task.SetState(pelloria::kStarting);
    DropCaches();
    cpu = CpuSeconds(RUSAGE_SELF);
    t0 = Clock::now();
    pelloria::RestoreThreadProc(ctx, files);
    Pass r{Seconds(t0, Clock::now()), CpuSeconds(RUSAGE_SELF) - cpu};
    restoreOk = restoreOk && task.State() == pelloria::kFinished;
    return std::pair<Pass, Pass>(b, r);
  };
  auto ddCopies = [&]() {
    DropCaches();
    Pass b = TimeCommand("dd if=" + img + " of=" + bak + " bs=64k conv=fsync" + iflag);
    DropCaches();
    Pass r = TimeCommand("dd if=" + bak + " of=" + img + " bs=64k conv=notrunc,fsync" + oflag);
    return std::pair<Pass, Pass>(b, r);
  };

  Figure scanWrite, scanRead, backupFigure, restoreFigure;
  // Round -1 of each warms both sides up (the image's blocks, the tools'
  // pages).
  for (int round = -1; round < scanRounds; ++round) {
    auto o1 = ourScan();
    auto d1 = ddScan();
    auto d2 = ddScan();
    auto o2 = ourScan();
    if (round >= 0) {
      scanWrite.Add(o1.first, o2.first, d1.first, d2.first);
      scanRead.Add(o1.second, o2.second, d1.second, d2.second);
    }
  }
  for (int round = -1; round < (scanOnly ? -1 : kCopyRounds); ++round) {
    auto o1 = ourCopies();
    auto d1 = ddCopies();
    auto d2 = ddCopies();
    auto o2 = ourCopies();
    if (round >= 0) {
      backupFigure.Add(o1.first, o2.first, d1.first, d2.first);
      restoreFigure.Add(o1.second, o2.second, d1.second, d2.second);
    }
  }

  std::printf(
      "error scan over the first 128 MiB: medians of %d rounds (ours, dd, dd, ours) after a "
      "warm-up\n",
      scanRounds);
  scanWrite.Print("error scan write pass");
  scanRead.Print("error scan read pass");
  if (!scanOnly) {
    std::printf("the whole card: medians of %d rounds (ours, dd, dd, ours) after a warm-up\n",
                kCopyRounds);
    backupFigure.Print("backup");
    restoreFigure.Print("restore");
  }
  if (!backupOk || !restoreOk) std::printf("backup or restore did not finish\n");
  std::printf("load after: %s\n", LoadText().c_str());
  pelloria::CloseCardVolume(card);
  plat::dev::SetBackend(nullptr);
  fs::remove(image);
  fs::remove(backup);
  return backupOk && restoreOk ? 0 : 1;
}
