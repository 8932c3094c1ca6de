// The content copier: source trees of every kind of name and size copied
// onto fresh volumes, then read back with mtools and checked with fsck.fat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/base/clock.h"
#include "trellon/format/fat_content_copier.h"
#include "trellon/format/fat_format.h"
#include "trellon/format/fat_test_support.h"

namespace trellon {
namespace {

namespace fsys = std::filesystem;
using plat::fs::test::Fsck;
using plat::fs::test::Pattern;
using plat::fs::test::ReadHostFile;
using plat::fs::test::RunTool;
using plat::fs::test::TempDir;
using plat::fs::test::WriteHostFile;
using test::SplitImage;

// Every file below `root` by relative path with its content; folders end in '/'.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Folders are keys with empty content, so comparing two snapshots also finds a lost empty folder
  // or a file that became a folder.
  std::map<std::string, std::string> out;
  for (auto& e : fsys::recursive_directory_iterator(root)) {
    std::string rel = fsys::relative(e.path(), root).string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = ReadHostFile(e.path().string());
    }
  }
  return out;
}

// What mtools reads back from the volume: mcopy -s of the whole root.
std::map<std::string, std::string> ReadBack(const std::string& image, const std::string& into) {
  // `into` should be new or empty, since the snapshot takes in whatever lies there. The check is
  // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  fsys::create_directories(into);
  auto r = RunTool({"mcopy", "-s", "-n", "-i", image, "::/", into});
  EXPECT_EQ(0, r.exitCode) << r.output;
  // mcopy puts the root's contents into the target folder.
  return Snapshot(into);
}

// A freshly formatted volume in a temporary folder, which also serves the tests for their source
// and output trees. `dir` is declared before `image`, so the image is destroyed first and its
// folder after it.
struct Volume {
  TempDir dir;
  std::unique_ptr<SplitImage> image;
  FatLayout layout;
  Volume(uint32_t size, bool mbr = false, uint8_t preset = 0) {
    // With an MBR the leading area is split off and the volume gets the remaining `size - split`
    // sectors, so both kinds add up to `size`.
    uint32_t split = mbr ? kFatMbrAreaSectors : 0;
    image = std::make_unique<SplitImage>(dir.File("vol.img"), split, size - split);
    FatFormatRequest request;
    request.layout.size = size;
    request.layout.clusterPreset = preset;
    request.layout.modeInG0 = true;
    // 15 and 14 differ in the lowest bit alone, which is set for the volumes with an MBR.
    request.flags = mbr ? 15 : 14;
    request.label = "CONTENT";
    // A constructor cannot use ASSERT, so a failed format is reported and the test still runs on.
    EXPECT_EQ(0, FormatFatVolume(*image, request, &layout, nullptr));
  }
  std::string path() const { return image->VolumePath(); }
};

void MakeMixedTree(const std::string& root) {
  fsys::create_directories(root + "/docs/deep/deeper");
  fsys::create_directories(root + "/Empty Folder");
  WriteHostFile(root + "/readme.txt", "lower case 8.3 name\n");
  WriteHostFile(root + "/README2.TXT", "upper case 8.3 name\n");
  WriteHostFile(root + "/A very long file name with spaces.text", Pattern(5000, 1));
  // Longer than one write run of 128 sectors, which is 65536 bytes, so the buffer has to be sent
  // out before the end of the file. The 100000 bytes of note.md do the same inside a nested
  // folder.
  WriteHostFile(root + "/archive.tar.gz", Pattern(70000, 2));
  WriteHostFile(root + "/Größe und Maß.txt", "non-ASCII\n");
  WriteHostFile(root + "/日本語のファイル.doc", Pattern(1234, 3));
  WriteHostFile(root + "/empty.bin", "");
  // This name and the next share their first six characters, so both shorten to ABCDEF and need
  // different tails.
  WriteHostFile(root + "/abcdefghij1.txt", "tail 1\n");
  WriteHostFile(root + "/abcdefghij2.txt", "tail 2\n");
  WriteHostFile(root + "/a+b,c;d=e[f].txt", "odd characters\n");
  WriteHostFile(root + "/docs/deep/deeper/note.md", Pattern(100000, 4));
  WriteHostFile(root + "/docs/exactly13chr", "13 characters long name\n");
  WriteHostFile(root + "/docs/twenty-seven-characters", "27\n");
}

struct TreeCase {
  uint32_t size;
  bool mbr;
  uint8_t preset;
};

class CopierSweep : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CopierSweep, MixedTreeReadsBackWithTheSameNamesSizesAndContents) {
  plat::ScopedFakeClock clock;
  const TreeCase& c = GetParam();
  Volume v(c.size, c.mbr, c.preset);
  std::string source = v.dir.File("source");
  MakeMixedTree(source);
  // An MBR moves the volume away from sector 0, so the start comes from the layout; the tests
  // without an MBR pass 0.
  ASSERT_EQ(0, CopySourceTree(*v.image, v.layout.volumeStart, source));
  auto fsck = Fsck(v.path());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(Snapshot(source), ReadBack(v.path(), v.dir.File("out")));
  // Names that 8.3 cannot hold get unique numeric tails.
  auto listing = RunTool({"mdir", "-i", v.path(), "::/"});
  // Only the presence of both tails is checked. Which file gets ~1 depends on the order in which
  // the host lists the folder.
  EXPECT_NE(std::string::npos, listing.output.find("ABCDEF~1 TXT")) << listing.output;
  EXPECT_NE(std::string::npos, listing.output.find("ABCDEF~2 TXT")) << listing.output;
}

INSTANTIATE_TEST_SUITE_P(Volumes, CopierSweep,
                         ::testing::Values(TreeCase{8000, false, 0}, TreeCase{32679, true, 0},
                                           TreeCase{32680, false, 0}, TreeCase{70000, false, 8},
                                           TreeCase{300000, true, 64}, TreeCase{4194304, false, 0},
                                           TreeCase{4194304, true, 1}));

TEST(FatCopier, OneClusterFileTakesOneClusterAndEmptyFileNone) {
  plat::ScopedFakeClock clock;
  Volume v(70000);
  std::string source = v.dir.File("src");
  fsys::create_directories(source);
  // Exactly one cluster of data, the edge of the rounding up: one more byte would take a second
  // cluster, and a wrong rounding would do so here.
  WriteHostFile(source + "/one.bin", Pattern(v.layout.sectorsPerCluster * 512, 5));
  WriteHostFile(source + "/zero.bin", "");
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, source));
  auto fsck = Fsck(v.path());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(1u, fsck.usedClusters);
  FatImage image;
  ASSERT_EQ(0, image.Load(*v.image, 0));
  // Cluster 2 is the first data cluster. Its chain ends at once, and cluster 3 was never taken.
  EXPECT_EQ(image.EndOfChain(), image.Get(2));
  EXPECT_EQ(0u, image.Get(3));
}

TEST(FatCopier, Fat32SubfolderOfTheRootPointsDotDotAtZero) {
  plat::ScopedFakeClock clock;
  Volume v(4194304);
  std::string source = v.dir.File("src");
  fsys::create_directories(source + "/sub");
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, source));
  FatImage image;
  ASSERT_EQ(0, image.Load(*v.image, 0));
  // Cluster 2 is the root, cluster 3 the new folder.
  auto sector = test::ReadSector(v.path(), image.ClusterLba(3));
  // The second 32-byte slot of the folder is "..", padded with blanks to 11 bytes.
  EXPECT_EQ(0, std::memcmp(sector.data() + 32, "..         ", 11));
  // Offset 26 holds the low half of the first cluster. The root really is cluster 2, yet the entry
  // must say 0, while "." in the first slot names the folder itself, 3.
  EXPECT_EQ(0u, test::Get16(sector.data() + 32 + 26));
  EXPECT_EQ(3u, test::Get16(sector.data() + 26));
  EXPECT_TRUE(Fsck(v.path()).clean);
}

TEST(FatCopier, LongNameEntriesFollowTheFatRules) {
  plat::ScopedFakeClock clock;
  Volume v(8000);
  std::string source = v.dir.File("src");
  fsys::create_directories(source);
  WriteHostFile(source + "/twenty-seven-characters.txt", "x");  // 27 characters
  WriteHostFile(source + "/README.TXT", "y");
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, source));
  FatImage image;
  ASSERT_EQ(0, image.Load(*v.image, 0));
  const uint8_t* root = image.Root() + 32;  // after the label entry
  std::map<uint8_t, int> sequence;
  int i = 0;
  // Find the three long-name entries and the 8.3 entry that follows them.
  while (root[i * 32] != 0 && root[i * 32 + 11] != 0x0F) ++i;
  ASSERT_NE(0, root[i * 32]);
  // 27 characters split into 13, 13 and 1. The third part comes first with 0x40 added, giving
  // 0x43, followed by 2 and 1.
  EXPECT_EQ(0x43, root[i * 32]);
  EXPECT_EQ(0x02, root[(i + 1) * 32]);
  EXPECT_EQ(0x01, root[(i + 2) * 32]);
  EXPECT_NE(0x0F, root[(i + 3) * 32 + 11]);
  // The plain upper-case 8.3 name stands alone.
  bool plain = false;
  for (int k = 0; k < 16; ++k) {
    if (std::memcmp(root + k * 32, "README  TXT", 11) == 0) {
      // An entry before it with attribute 0x0F would be a long-name part. The test for slot 0
      // keeps the look back from reaching the label entry.
      plain = k == 0 || root[(k - 1) * 32 + 11] != 0x0F;
    }
  }
  EXPECT_TRUE(plain);
}

TEST(FatCopier, SecondTreeReusesFoldersAndReplacesFilesOfTheSameName) {
  plat::ScopedFakeClock clock;
  Volume v(70000);
  std::string a = v.dir.File("a"), b = v.dir.File("b");
  fsys::create_directories(a + "/Shared");
  // The spelling differs from the first tree on purpose, as does SAME.TXT below: matching on the
  // volume must ignore case.
  fsys::create_directories(b + "/shared");
  WriteHostFile(a + "/Shared/one.txt", "first tree\n");
  WriteHostFile(a + "/same.txt", "old content\n");
  WriteHostFile(b + "/shared/two.txt", "second tree\n");
  WriteHostFile(b + "/SAME.TXT", "new content, longer\n");
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, a));
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, b));
  auto fsck = Fsck(v.path());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  auto back = ReadBack(v.path(), v.dir.File("out"));
  // The reused folder keeps the entry from the first copy, so its first spelling survives with the
  // files of both trees.
  EXPECT_EQ(1u, back.count("Shared/"));
  EXPECT_EQ("first tree\n", back["Shared/one.txt"]);
  EXPECT_EQ("second tree\n", back["Shared/two.txt"]);
  // The sum allows either spelling of the name but not both, which would mean that the old file
  // was left beside the new one.
  EXPECT_EQ(1u, back.count("SAME.TXT") + back.count("same.txt"));
  EXPECT_EQ("new content, longer\n", back.count("SAME.TXT") ? back["SAME.TXT"] : back["same.txt"]);
}

TEST(FatCopier, FullRootRegionIsAFailureNotASilentDrop) {
  plat::ScopedFakeClock clock;
  Volume v(8000);
  std::string source = v.dir.File("src");
  fsys::create_directories(source);
  // The label takes one of the 512 root entries.
  for (int i = 0; i < 511; ++i) WriteHostFile(source + "/F" + std::to_string(i), "");
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, source));
  EXPECT_TRUE(Fsck(v.path()).clean);
  std::string extra = v.dir.File("extra");
  fsys::create_directories(extra);
  WriteHostFile(extra + "/ONEMORE", "");
  // A root region cannot grow, so Append fails and the copier reports 272.
  EXPECT_EQ(kMsgCopySourceFailed, CopySourceTree(*v.image, 0, extra));
  EXPECT_TRUE(Fsck(v.path()).clean);
}

TEST(FatCopier, FileThatExactlyFitsIsCopiedAndOneByteMoreIsRefused) {
  plat::ScopedFakeClock clock;
  Volume v(8000);
  // The product of all data clusters, all of them usable because the root of this small volume
  // lies outside them.
  uint32_t freeBytes = v.layout.clusterCount * v.layout.sectorsPerCluster * 512;
  std::string fits = v.dir.File("fits"), over = v.dir.File("over");
  fsys::create_directories(fits);
  fsys::create_directories(over);
  WriteHostFile(fits + "/BIG.BIN", Pattern(freeBytes, 6));
  // One byte more needs one cluster more than there are, so the copy runs out after filling the
  // whole volume and has to release it all.
  WriteHostFile(over + "/BIG.BIN", Pattern(freeBytes + 1, 7));
  ASSERT_EQ(0, CopySourceTree(*v.image, 0, fits));
  auto fsck = Fsck(v.path());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(v.layout.clusterCount, fsck.usedClusters);
  EXPECT_EQ(Pattern(freeBytes, 6), ReadBack(v.path(), v.dir.File("out"))["BIG.BIN"]);

  // A second volume, because the first is full and could not show that the refused file left
  // nothing behind.
  Volume w(8000);
  EXPECT_EQ(kMsgCopySourceFailed, CopySourceTree(*w.image, 0, over));
  fsck = Fsck(w.path());
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(0u, fsck.usedClusters);  // nothing of the refused file stays
}

TEST(FatCopier, MissingFolderAndUnreadableVolume) {
  plat::ScopedFakeClock clock;
  Volume v(8000);
  EXPECT_EQ(kCopyFolderUnreadable, CopySourceTree(*v.image, 0, v.dir.File("nowhere")));
  plat::fs::MemorySectorDevice blank(8000);
  SectorDeviceIo io(blank);
  // The source folder exists, so the failure comes from loading the blank volume, before any
  // listing.
  EXPECT_EQ(kMsgCopySourceFailed, CopySourceTree(io, 0, v.dir.path()));
}

TEST(FatCopier, FailedWriteBackOfTheFatsIsAFailure) {
  plat::ScopedFakeClock clock;
  plat::fs::MemorySectorDevice device(8000);
  SectorDeviceIo io(device);
  FatFormatRequest request;
  request.layout.size = 8000;
  FatLayout layout;
  ASSERT_EQ(0, FormatFatVolume(io, request, &layout, nullptr));
  TempDir dir;
  WriteHostFile(dir.File("f.txt"), "data");
  // FAT 1 starts right behind the reserved sectors. The copier writes there only in the final
  // flush, so file data and entry get through and the flush status alone must turn success into
  // 272.
  device.FailSector(layout.reservedSectors, false, true);  // FAT 1
  EXPECT_EQ(kMsgCopySourceFailed, CopySourceTree(io, 0, dir.path()));
}

}  // namespace
}  // namespace trellon
