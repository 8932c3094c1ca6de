// A whole production run (scan, test phase with format, copy and verify,
// eject) on 1 and on 16 simulated drives, on the real clock, with 64 MB and
// 200 MB of content. Each run is its own process; the two sides run in
// turns (1 then 16, then 16 then 1, ...) and the medians count. Prints the
// wall time, CPU time and peak memory of each side and the ratio of 16 slots
// to one. The fixed waits of the run count on both sides alike, and on both
// sides every pulled drive's image is on disk (fdatasync) before the clock
// stops.
//
// The peer: dd writing the same amount into 1 and into 16 files at once on
// the same file system and syncing them (conv=fdatasync), then reading them
// back, in the same turns: how much 16 parallel writers cost this machine;
// and what a small file's durable rewrite (as the serial counter's) takes
// while 1 or 16 of those writers run.
//
//   trellon_slots_bench [rounds]   (default 5)
//
// TMPDIR picks the file system of all of it: the rig's images, the station's
// files and dd's files (TMPDIR=/dev/shm takes the disk out of the figures).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/trellon/bench_tree.h"
#include "platform/base/message_box.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/station_context.h"
#include "trellon/station/files/station_files.h"
#include "trellon/station/files/station_strings.h"
#include "trellon/station/run/station_core.h"
#include "trellon/station/run/station_fakes_for_test.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ftbench::LoadText;
using ftbench::Median;

double CpuSeconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// One run of `slots` drives with a content tree of `megabytes`; prints
// "seconds peak-kB passed user-seconds system-seconds", the CPU times of the
// timed part alone.
int RunSlots(int slots, uint64_t megabytes, const std::string& sourceDir) {
  using namespace trellon;
  RegisterStationStrings();
  std::string error;
  if (!LoadFlashPartTables(sourceDir + "/trellon/res/flash_parts.txt", &error)) return 1;
  SetStationNames("PC01", "LINE");
  plat::SetMessageBoxHandler([](const std::string&, const std::string&, unsigned) {
    return static_cast<int>(plat::kIdOk);
  });
  std::vector<testing::RigDrive> drives;
  std::vector<std::string> names;
  for (int i = 0; i < slots; ++i) {
    names.push_back(std::string("d").append(std::to_string(i + 1)));
    drives.push_back({names.back(), "qx7150", ""});
  }
  testing::FlashRig rig(drives);
  if (!rig.ok()) {
    std::fprintf(stderr, "rig: %s\n", rig.Error().c_str());
    return 1;
  }
  std::string content = rig.File("content");
  bench::MakeMixedTree(content, megabytes << 20);
  rig.WriteParameters(testing::StationParameters(content));
  testing::RigStation station(rig, names);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto t0 = Clock::now();
  // The operator pulls every ejected drive; the Start returns once the last
  // pull, its image sync included, is done.
  station.Start();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  getrusage(RUSAGE_SELF, &after);
  int passed = 0;
  for (int i = 0; i < slots; ++i) passed += g_SlotStatusTable().results[i] == 0;
  std::printf("%.3f %ld %d %.3f %.3f\n", seconds, after.ru_maxrss, passed,
              CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime),
              CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime));
  plat::SetMessageBoxHandler({});
  return 0;
}

struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  int passed = 0;
  double user = 0;
  double system = 0;
};

Outcome RunChild(const std::string& self, int slots, uint64_t megabytes) {
  Outcome o;
  std::string command =
      "'" + self + "' --run " + std::to_string(slots) + " " + std::to_string(megabytes);
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr || std::fscanf(child, "%lf %ld %d %lf %lf", &o.seconds, &o.peakKb, &o.passed,
                                      &o.user, &o.system) != 5) {
    o.seconds = -1;
  }
  if (child != nullptr) ::pclose(child);
  return o;
}

// `writers` dd processes at once, each writing `megabytes` into its own file
// under `folder` in 64 KB blocks and syncing it, then reading it back.
double TimeParallelDd(const std::string& folder, int writers, uint64_t megabytes) {
  std::string script;
  for (int i = 0; i < writers; ++i) {
    std::string file = "'" + folder + "/dd" + std::to_string(i) + ".img'";
    script += "(dd if=/dev/zero of=" + file + " bs=64k count=" + std::to_string(megabytes * 16) +
              " conv=fdatasync && dd if=" + file + " of=/dev/null bs=64k) & ";
  }
  script += "wait";
  double s = trellon::bench::TimeCommand(script);
  for (int i = 0; i < writers; ++i) fs::remove(folder + "/dd" + std::to_string(i) + ".img");
  return s;
}

// Rewrites a small file over and over the way the station stores its serial
// counter (a temporary file, fsync, rename, fsync of the folder) while
// `writers` dd processes run as in TimeParallelDd. The serial counter and the
// report appends are taken one slot at a time, and each of those holds pays
// one such durable write: what it costs beside 1 and beside 16 writers.
struct SyncFigure {
  double median = 0, mean = 0, longest = 0;
};
SyncFigure SmallFileSyncsBeside(const std::string& folder, int writers) {
  std::atomic<bool> done{false};
  std::thread dd([&] {
    TimeParallelDd(folder, writers, 200);
    done = true;
  });
  const std::string path = folder + "/counter.ini", temp = folder + "/counter.ini.tmp";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  std::vector<double> times;
  const std::string text = "[Customize Info]\nSerial Number=1\n";
  while (!done) {
    auto t0 = Clock::now();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) break;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0 && ::fsync(dir) == 0;
    if (!ok) break;
    times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  dd.join();
  if (dir >= 0) ::close(dir);
  fs::remove(path);
  SyncFigure f;
  if (times.empty()) return f;
  f.median = Median(times);
  for (double t : times) f.mean += t / static_cast<double>(times.size());
  f.longest = *std::max_element(times.begin(), times.end());
  return f;
}

struct Side {
  std::vector<double> seconds, user, system;
  long peakKb = 0;
  int passedMin = 1 << 30;
  void Add(const Outcome& o) {
    seconds.push_back(o.seconds);
    user.push_back(o.user);
    system.push_back(o.system);
    peakKb = std::max(peakKb, o.peakKb);
    passedMin = std::min(passedMin, o.passed);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run") {
    return RunSlots(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), FT_BENCH_SOURCE_DIR);
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf("load before: %s\n", LoadText().c_str());
  std::printf("medians of %d paired runs, the sides in turns\n", rounds);
  for (uint64_t mb : {64ull, 200ull}) {
    Side one, sixteen;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
      Outcome a, b;
      if (r % 2 == 0) {
        a = RunChild(self, 1, mb);
        b = RunChild(self, 16, mb);
      } else {
        b = RunChild(self, 16, mb);
        a = RunChild(self, 1, mb);
      }
      if (a.seconds < 0 || b.seconds < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
      }
      one.Add(a);
      sixteen.Add(b);
      ratios.push_back(b.seconds / a.seconds);
    }
    std::printf(
        "MP with %llu MB of content: 1 slot %.3f s (cpu %.2f user %.2f sys, %ld kB peak, %d "
        "passed), 16 slots %.3f s (cpu %.2f user %.2f sys, %ld kB peak, %d passed), ratio %.3f "
        "(pairs %.3f..%.3f), memory per further slot %.0f kB\n",
        static_cast<unsigned long long>(mb), Median(one.seconds), Median(one.user),
        Median(one.system), one.peakKb, one.passedMin, Median(sixteen.seconds),
        Median(sixteen.user), Median(sixteen.system), sixteen.peakKb, sixteen.passedMin,
        Median(sixteen.seconds) / Median(one.seconds),
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()),
        static_cast<double>(sixteen.peakKb - one.peakKb) / 15);
  }
  // The machine's own cost of 16 writers against one, with the same sync.
  std::string scratch = fs::temp_directory_path() / "trellon_slots_bench_dd";
  fs::create_directories(scratch);
  std::vector<double> ddOne, ddSixteen;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      ddOne.push_back(TimeParallelDd(scratch, 1, 200));
      ddSixteen.push_back(TimeParallelDd(scratch, 16, 200));
    } else {
      ddSixteen.push_back(TimeParallelDd(scratch, 16, 200));
      ddOne.push_back(TimeParallelDd(scratch, 1, 200));
    }
  }
  std::vector<double> syncMedian[2], syncMean[2], syncLongest[2];
  for (int r = 0; r < rounds; ++r) {
    for (int side = 0; side < 2; ++side) {
      SyncFigure f = SmallFileSyncsBeside(scratch, side == 0 ? 1 : 16);
      syncMedian[side].push_back(f.median);
      syncMean[side].push_back(f.mean);
      syncLongest[side].push_back(f.longest);
    }
  }
  fs::remove_all(scratch);
  std::printf(
      "dd writing, syncing and reading 200 MB: 1 file %.3f s, 16 files at once %.3f s, "
      "ratio %.3f\n",
      Median(ddOne), Median(ddSixteen), Median(ddSixteen) / Median(ddOne));
  for (int side = 0; side < 2; ++side) {
    std::printf(
        "a small file's durable rewrite beside %d writer%s: median %.1f ms, mean %.1f ms, "
        "longest %.1f ms\n",
        side == 0 ? 1 : 16, side == 0 ? "" : "s", Median(syncMedian[side]) * 1e3,
        Median(syncMean[side]) * 1e3, Median(syncLongest[side]) * 1e3);
  }
  std::printf("load after: %s\n", LoadText().c_str());
  return 0;
}
