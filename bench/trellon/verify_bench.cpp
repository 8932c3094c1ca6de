// The folder compare beside diff -r of the same trees, the image compare
// beside cmp of the same bytes, and the
// read/write self-test's throughput beside the raw speed of the same
// simulated drive. Prints each ratio, ours to theirs.
//
//   trellon_verify_bench
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/trellon/bench_drive.h"
#include "bench/trellon/bench_tree.h"
#include "platform/base/clock.h"
#include "platform/fs/unicode_text.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/rig_fixture_for_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/res/trellon_strings.h"

int main(int argc, char** argv) {
  using namespace trellon;
  using Clock = std::chrono::steady_clock;
  (void)argc;
  (void)argv;
  RegisterTrellonStrings();
  std::string error;
  LoadFlashPartTables(FT_BENCH_SOURCE_DIR "/trellon/res/flash_parts.txt", &error);
  testing::FlashRig rig({{"drive", "qx7150", ""}});
  if (!rig.ok()) {
    std::fprintf(stderr, "rig: %s\n", rig.Error().c_str());
    return 1;
  }
  CSlotDevice dev;
  const uint32_t sectors = bench::OpenFat32Drive(rig, &dev);
  if (sectors == 0) return 1;

  // Folder compare: trees copied to the drive and compared against the PC's,
  // beside diff -r of the same tree against a copy of it on the PC.
  struct TreeCase {
    const char* name;
    uint64_t bytes;  // a mixed tree of this size, or 0 for one folder of 2000 files of 32 KB
  };
  for (const TreeCase& c : {TreeCase{"mixed 64 MB", 64ull << 20},
                            TreeCase{"mixed 200 MB", 200ull << 20}, TreeCase{"2000 x 32 KB", 0}}) {
    const std::string tree = rig.File(std::string("tree-") + std::to_string(c.bytes));
    if (c.bytes != 0) {
      bench::MakeMixedTree(tree, c.bytes);
    } else {
      bench::MakeFlatFolder(tree, 2000, 32768);
    }
    if (dev.FormatVolume(dev.Letter(), 0, sectors, 14, "BENCH") != 0 ||
        dev.CopySourceToVolume(dev.Letter(), 0, tree.c_str()) != 0) {
      return 1;
    }
    std::u16string wideTree;
    plat::fs::Utf8ToUtf16(tree, wideTree);
    std::u16string root = {static_cast<char16_t>(dev.Letter()), u':'};
    auto t0 = Clock::now();
    int folder = dev.CompareFolderTree(wideTree, root);
    auto t1 = Clock::now();
    const std::string copy = tree + "-copy";
    std::filesystem::copy(tree, copy, std::filesystem::copy_options::recursive);
    double diff = bench::TimeCommand("diff -r '" + tree + "' '" + copy + "'");
    std::printf("folder compare, %s: ours %.3f s (result %d), diff -r %.3f s, ratio %.3f\n", c.name,
                bench::Seconds(t0, t1), folder, diff, bench::Seconds(t0, t1) / diff);
    std::filesystem::remove_all(copy);
  }

  // Image compare: 100 MB written raw, then compared.
  const std::string image = rig.File("image.bin");
  bench::TimeCommand("head -c 104857600 /dev/urandom > '" + image + "' && cp '" + image + "' '" +
                     image + ".copy'");
  dev.WriteImageFile(0, image.c_str(), 0);
  auto i0 = Clock::now();
  int imageResult = dev.CompareImage(0, image.c_str(), false, false);
  auto i1 = Clock::now();
  double cmpImage = bench::TimeCommand("cmp '" + image + "' '" + image + ".copy'");
  std::printf("image compare: ours %.3f s (result %d), cmp %.3f s, ratio %.3f\n",
              bench::Seconds(i0, i1), imageResult, cmpImage, bench::Seconds(i0, i1) / cmpImage);

  // Self-test against raw transfers of the same bytes; its fixed pauses run
  // on a fake clock, so only the transfers count.
  plat::ScopedFakeClock fake;
  auto s0 = Clock::now();
  int selfTest = dev.RunReadWriteTest(0);
  auto s1 = Clock::now();
  // The points the self-test visits, as it places them.
  const uint32_t step = dev.ident.flashId.chipMB < 128 ? 0x8000 : 0x20000;
  uint32_t limit = sectors;
  for (uint8_t s : {0, 1, 2, 3, 8, 9, 15}) {
    if (dev.ident.state == s && limit > 0x20000) limit = 0x20000;
  }
  uint32_t points = 0;
  while (uint64_t{points} * step + 1152 + 64 <= limit) ++points;
  std::vector<uint8_t> buffer(32768);
  auto r0 = Clock::now();
  for (uint32_t k = 0; k < points; ++k) {
    for (int pass = 0; pass < 2; ++pass) {
      dev.ReadWrite10(dev.Letter(), 1152 + k * step, 64, buffer.data(), true);
      dev.ReadWrite10(dev.Letter(), 1152 + k * step, 64, buffer.data(), false);
    }
  }
  auto r1 = Clock::now();
  double ours = bench::Seconds(s0, s1), raw = bench::Seconds(r0, r1);
  std::printf(
      "self-test: %.3f s (result %d) for %u points, raw transfers %.3f s, "
      "throughput ratio %.3f\n",
      ours, selfTest, points, raw, raw / ours);
  dev.CloseVolumeHandle(&dev.devHandle);
  return 0;
}
