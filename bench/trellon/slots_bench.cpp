// A whole production run (scan, test phase with format, copy and verify,
// eject) on 1 and on 16 simulated drives, on the real clock, with 64 MB and
// 200 MB of content. Each run is its own process; prints the wall time and
// peak memory of each and the ratio of 16 slots to one. The fixed waits of
// the run count on both sides alike.
//
//   trellon_slots_bench
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// One run of `slots` drives with a content tree of `megabytes`; prints
// "seconds peak-kB passed".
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
  rig.WriteParameters(
      "[Customize Info]\nUSB VID = 4660\nUSB PID = 22136\n"
      "String Manufacturer Name = ACME\nString Product Name = FlashStick\n"
      "[Misc]\nMake Report = 1\nSource Folder = " +
      content +
      "\nVolume Label = PRODUCT\n"
      "[Extra]\nMode = 3\n"
      "[QC]\nUSB VID = 4660\nUSB PID = 22136\n");
  testing::FakeStationView view;
  testing::RigDriveScanner scanner(rig, names);
  CStationCore core(&view, &scanner);
  std::string folder = fs::path(rig.ParamPath()).parent_path().string();
  SetUpReportFiles(folder, scanner.ParameterFile());
  core.m_ReportPath = folder;
  core.m_ParamRoot = folder;
  auto t0 = Clock::now();
  {
    testing::RigOperator op(rig, names);
    core.RunStartProcedure();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  int passed = 0;
  for (int i = 0; i < slots; ++i) passed += g_SlotStatusTable().results[i] == 0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %ld %d\n", seconds, usage.ru_maxrss, passed);
  plat::SetMessageBoxHandler({});
  return 0;
}

struct Outcome {
  double seconds = 0;
  long peakKb = 0;
  int passed = 0;
};

Outcome RunChild(const std::string& self, int slots, uint64_t megabytes) {
  Outcome o;
  std::string command =
      "'" + self + "' --run " + std::to_string(slots) + " " + std::to_string(megabytes);
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr || std::fscanf(child, "%lf %ld %d", &o.seconds, &o.peakKb, &o.passed) != 3) {
    o.seconds = -1;
  }
  if (child != nullptr) ::pclose(child);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--run") {
    return RunSlots(std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10), FT_BENCH_SOURCE_DIR);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (uint64_t mb : {64ull, 200ull}) {
    Outcome one = RunChild(self, 1, mb), sixteen = RunChild(self, 16, mb);
    if (one.seconds < 0 || sixteen.seconds < 0) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    std::printf(
        "MP with %llu MB of content: 1 slot %.3f s (%ld kB peak, %d passed), 16 slots %.3f s "
        "(%ld kB peak, %d passed), ratio %.3f, memory per further slot %.0f kB\n",
        static_cast<unsigned long long>(mb), one.seconds, one.peakKb, one.passed, sixteen.seconds,
        sixteen.peakKb, sixteen.passed, sixteen.seconds / one.seconds,
        static_cast<double>(sixteen.peakKb - one.peakKb) / 15);
  }
  return 0;
}
