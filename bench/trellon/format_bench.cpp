// Builds a FAT32 volume on a simulated drive of about 1 GB and copies a
// 200 MB tree of mixed files onto it, beside mkfs.fat plus mcopy -s of the
// same tree into an image file of the same size. Prints the ratio of wall
// times, ours to theirs.
//
//   trellon_format_bench
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/trellon/bench_tree.h"
#include "platform/profile/profile.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"

int main() {
  using namespace trellon;
  using Clock = std::chrono::steady_clock;
  testing::FlashRig rig({{"drive", "qx7150", ""}});
  if (!rig.ok()) {
    std::fprintf(stderr, "rig: %s\n", rig.Error().c_str());
    return 1;
  }
  const std::string tree = rig.File("tree");
  uint64_t bytes = bench::MakeMixedTree(tree, 200ull << 20);
  rig.WriteParameters("[Configuration]\nFile System 1 = 2\n");

  CSlotDevice dev;
  DriveRecord record;
  if (testing::ScanLetter(rig.Letter("drive"), rig.ParamPath(), &record) != 0) return 1;
  dev.LoadDriveRecord(record);
  dev.LoadParameters();
  dev.devHandle = dev.OpenVolumeHandle(dev.Letter());
  uint8_t cap[8] = {};
  dev.ReadCapacity(dev.Letter(), cap);
  uint32_t sectors = (uint32_t{cap[0]} << 24 | cap[1] << 16 | cap[2] << 8 | cap[3]) + 1;

  auto t0 = Clock::now();
  int formatted = dev.FormatVolume(dev.Letter(), 0, sectors, 14, "BENCH");
  int copied = dev.CopySourceToVolume(dev.Letter(), 0, tree.c_str());
  auto t1 = Clock::now();
  dev.CloseVolumeHandle(&dev.devHandle);
  if (formatted != 0 || copied != 0) {
    std::fprintf(stderr, "format %d copy %d\n", formatted, copied);
    return 1;
  }
  double ours = bench::Seconds(t0, t1);

  const std::string image = rig.File("peer.img");
  auto p0 = Clock::now();
  double peer = bench::TimeCommand("truncate -s " + std::to_string(uint64_t{sectors} * 512) + " '" +
                                   image + "' && mkfs.fat -F 32 -n BENCH '" + image +
                                   "' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '" + image + "' '" + tree +
                                   "'/* ::/");
  (void)p0;
  std::printf(
      "FAT32 build of %u sectors and copy of %llu bytes: ours %.3f s, mkfs.fat+mcopy %.3f s, "
      "ratio %.3f\n",
      sectors, static_cast<unsigned long long>(bytes), ours, peer, ours / peer);
  return 0;
}
