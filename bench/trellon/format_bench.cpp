// Builds a FAT32 volume on a simulated drive of about 1 GB and copies a tree
// onto it, beside mkfs.fat plus mcopy -s of the same tree into an image file
// of the same size. Both sides run as whole processes and end with their
// image on disk (fsync), so start-up and durability count alike. Prints the
// ratio of wall times, ours to theirs, for a mixed 200 MB tree and for one
// folder of 2000 files whose 8.3 names need numeric tails (medians of three
// paired runs).
//
//   trellon_format_bench
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "bench/trellon/bench_drive.h"
#include "bench/trellon/bench_tree.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"

namespace {

namespace fs = std::filesystem;
using ftbench::UpperMedian;

// Writes every file under `folder` to disk.
void SyncFolder(const std::string& folder) {
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    int fd = ::open(e.path().c_str(), O_RDONLY);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
}

// Our side as its own process: a rig with one drive, the FAT32 build, the
// copy of `tree`, and the drive's image on disk.
int RunOurs(const std::string& tree) {
  using namespace trellon;
  testing::FlashRig rig({{"drive", "qx7150", ""}});
  if (!rig.ok()) {
    std::fprintf(stderr, "rig: %s\n", rig.Error().c_str());
    return 1;
  }
  CSlotDevice dev;
  const uint32_t sectors = bench::OpenFat32Drive(rig, &dev);
  if (sectors == 0) return 1;
  int formatted = dev.FormatVolume(dev.Letter(), 0, sectors, 14, "BENCH");
  int copied = dev.CopySourceToVolume(dev.Letter(), 0, tree.c_str());
  dev.CloseVolumeHandle(&dev.devHandle);
  if (formatted != 0 || copied != 0) {
    std::fprintf(stderr, "format %d copy %d\n", formatted, copied);
    return 1;
  }
  std::printf("%u\n", sectors);
  rig.Rig().Flush();
  SyncFolder(rig.File(""));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace trellon;
  if (argc == 3 && std::string(argv[1]) == "--ours") return RunOurs(argv[2]);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path scratch =
      fs::temp_directory_path() / ("trellon_format_bench." + std::to_string(::getpid()));
  fs::create_directories(scratch);
  struct Case {
    const char* name;
    uint64_t bytes;  // a mixed tree of this size, or 0 for the folder of 2000 files
  };
  int rc = 0;
  for (const Case& c : {Case{"mixed 200 MB", 200ull << 20}, Case{"2000 files in one folder", 0}}) {
    const std::string tree = (scratch / ("tree" + std::to_string(c.bytes))).string();
    if (c.bytes != 0) {
      bench::MakeMixedTree(tree, c.bytes);
    } else {
      bench::MakeFlatFolder(tree, 2000, 4096);
    }
    // Ours prints the drive's sector count; the peer's image has that size.
    // Each side runs three times, in turns, after a sync; the medians count.
    std::vector<double> oursRuns, peerRuns;
    for (int round = 0; round < 3 && rc == 0; ++round) {
      ::sync();
      auto t0 = std::chrono::steady_clock::now();
      FILE* child = ::popen(("'" + self + "' --ours '" + tree + "'").c_str(), "r");
      unsigned long long sectors = 0;
      if (child == nullptr || std::fscanf(child, "%llu", &sectors) != 1) sectors = 0;
      int status = child != nullptr ? ::pclose(child) : -1;
      oursRuns.push_back(bench::Seconds(t0, std::chrono::steady_clock::now()));
      if (status != 0 || sectors == 0) {
        std::fprintf(stderr, "our run failed\n");
        rc = 1;
        break;
      }
      const std::string image = (scratch / "peer.img").string();
      fs::remove(image);
      ::sync();
      peerRuns.push_back(bench::TimeCommand("truncate -s " + std::to_string(sectors * 512) + " '" +
                                            image + "' && mkfs.fat -F 32 -n BENCH '" + image +
                                            "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image +
                                            "' '" + tree + "'/* ::/ && sync '" + image + "'"));
    }
    if (rc != 0) break;
    double ours = UpperMedian(oursRuns), peer = UpperMedian(peerRuns);
    std::printf("FAT32 build and copy, %s: ours %.3f s, mkfs.fat+mcopy %.3f s, ratio %.3f\n",
                c.name, ours, peer, ours / peer);
  }
  fs::remove_all(scratch);
  return rc;
}
