// Writing with our FAT code, checked by fsck.fat and mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/base/clock.h"
#include "platform/fs/fat_test_cases.h"
#include "platform/fs/fat_volume.h"
#include "platform/fs/file_sector_device.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/unicode_text.h"

namespace plat::fs {
namespace {

using test::FatCase;

// Splits on '/' and drops empty pieces, so "" gives the root path and doubled or trailing slashes
// change nothing. For "Docs/x.txt" the first cut ends at 4; the second finds no slash, so min()
// turns npos into the length 10, and pos becomes 11, which ends the loop.
FatPath P(const std::string& slashPath) {
  FatPath p;
  size_t pos = 0;
  while (pos <= slashPath.size()) {
    size_t end = std::min(slashPath.find('/', pos), slashPath.size());
    std::u16string u;
    Utf8ToUtf16(slashPath.substr(pos, end - pos), u);
    if (!u.empty()) p.push_back(u);
    pos = end + 1;
  }
  return p;
}

// Neither exclusive nor truncate is set, so an existing file opens with its content kept. The
// overwrite and append steps below depend on that.
FatOpenMode CreateMode() {
  FatOpenMode m;
  m.create = m.write = true;
  return m;
}

// Opens by path on every call and hands back the open error unchanged, which lets the refusal
// tests expect a specific code from this one helper.
FsError WriteFile(FatVolume& v, const std::string& path, const std::string& content,
                  uint64_t offset = 0, FatOpenMode mode = CreateMode()) {
  FatFileRef ref;
  bool existed = false;
  if (FsError e = v.OpenFile(P(path), mode, ref, existed); e != FsError::kOk) return e;
  uint32_t done = 0;
  FsError e = v.Write(ref, offset, content.data(), static_cast<uint32_t>(content.size()), done);
  // A short write reported as kOk becomes an error here, so callers need to check only the result.
  if (e == FsError::kOk && done != content.size()) return FsError::kIoError;
  return e;
}

class FatWriteTest : public testing::TestWithParam<FatCase> {
 protected:
  void SetUp() override {
    image_ = dir_.File("vol.img");
    // A fatal failure in SetUp keeps the test body from running, so no test works on an image that
    // was not made.
    ASSERT_TRUE(test::MakeFatImage(image_, GetParam().bytes, test::MkfsArgs(GetParam())));
    // Cluster size in bytes, for 512-byte sectors. Tests size their content from it so that the
    // same cluster boundaries are hit in every layout.
    cluster_ = 512u * GetParam().sectorsPerCluster;
  }

  // The tree is compared for equality, so callers must name every file and folder on the volume,
  // parents included; a leftover entry fails as surely as a missing one.
  void ExpectToolsAgree(const std::map<std::string, std::string>& files,
                        const std::vector<std::string>& folders) {
    test::FsckReport fsck = test::Fsck(image_);
    EXPECT_TRUE(fsck.clean) << fsck.output;
    std::vector<std::string> expected;
    for (auto& [path, content] : files) expected.push_back("::/" + path);
    for (auto& f : folders) expected.push_back("::/" + f + "/");
    // Files come in map order with the folders appended after them, so the joined list has to be
    // sorted before the comparison.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::MtoolsTree(image_), expected);
    for (auto& [path, content] : files) {
      EXPECT_EQ(test::MtoolsRead(image_, "/" + path), content) << path;
    }
    // A second volume is mounted from the image, so the free count comes from what was stored and
    // not from anything the writing volume holds in memory. Clusters lost or counted twice show up
    // as a difference from fsck's figures.
    FatVolume v(FileSectorDevice::Open(image_, false));
    FatVolumeInfo info;
    ASSERT_EQ(v.GetInfo(info), FsError::kOk);
    EXPECT_EQ(info.freeClusters, fsck.totalClusters - fsck.usedClusters);
  }

  ScopedFakeClock clock_;
  test::TempDir dir_;
  std::string image_;
  uint32_t cluster_ = 0;
};

TEST_P(FatWriteTest, CreatedFilesAndFoldersAreWhatTheToolsSee) {
  // Content lengths sit one byte below, at and one byte above a cluster, where an allocation that
  // is off by one would show. The accented name is split into two literals because a hex escape
  // swallows every hex digit after it, and the "be" of "ber" would be taken into \xBC.
  std::map<std::string, std::string> files = {
      {"README.TXT", "upper 8.3\n"},
      {"lower.txt", "lower 8.3\n"},
      {"Mixed Case Name.Text", test::Pattern(cluster_ - 1, 1)},
      {"caf\xC3\xA9 \xC3\xBC"
       "ber.txt",
       test::Pattern(cluster_, 2)},
      {"multi.dot.name.tar.gz", test::Pattern(cluster_ + 1, 3)},
      {"Long File Name 1.txt", "one"},
      {"Long File Name 2.txt", "two"},
      {"empty.dat", ""},
      {"Docs/Nested Folder/deep file with a rather long name.bin", test::Pattern(70000, 4)},
      {"Docs/x.txt", "x"},
  };
  FatVolume v(FileSectorDevice::Open(image_, true));
  // Parents must exist before their children: neither CreateDirectory nor WriteFile is relied on
  // to make missing folders.
  ASSERT_EQ(v.CreateDirectory(P("Docs")), FsError::kOk);
  ASSERT_EQ(v.CreateDirectory(P("Docs/Nested Folder")), FsError::kOk);
  ASSERT_EQ(v.CreateDirectory(P("Empty Folder")), FsError::kOk);
  // The map iterates in key order, so "Long File Name 1.txt" is created before "Long File Name
  // 2.txt"; the ~1 and ~2 tails checked below depend on it.
  for (auto& [path, content] : files) ASSERT_EQ(WriteFile(v, path, content), FsError::kOk) << path;
  ExpectToolsAgree(files, {"Docs", "Docs/Nested Folder", "Empty Folder"});

  DirEntryInfo one, two;
  ASSERT_EQ(v.Stat(P("Long File Name 1.txt"), one), FsError::kOk);
  ASSERT_EQ(v.Stat(P("Long File Name 2.txt"), two), FsError::kOk);
  EXPECT_EQ(one.shortText, u"LONGFI~1.TXT");
  EXPECT_EQ(two.shortText, u"LONGFI~2.TXT");
}

TEST_P(FatWriteTest, OverwriteAppendTruncateAndDelete) {
  FatVolume v(FileSectorDevice::Open(image_, true));
  std::string a = test::Pattern(3 * cluster_ + 10, 5);
  ASSERT_EQ(WriteFile(v, "a.bin", a), FsError::kOk);
  // Overwrite in the middle, across a cluster boundary.
  std::string patch = test::Pattern(cluster_, 6);
  // Starts half a cluster in and is one cluster long, so it ends at one and a half clusters and
  // touches the first two.
  ASSERT_EQ(WriteFile(v, "a.bin", patch, cluster_ / 2), FsError::kOk);
  std::copy(patch.begin(), patch.end(), a.begin() + cluster_ / 2);
  // Append at the end.
  std::string tail = test::Pattern(2 * cluster_, 7);
  // a.size() is still the old end, 3 clusters + 10 bytes, because the tail is added to the
  // expected string only afterwards. The write first fills the partly used fourth cluster, then
  // needs two new ones.
  ASSERT_EQ(WriteFile(v, "a.bin", tail, a.size()), FsError::kOk);
  a += tail;
  // A write past the end leaves zeros in the gap.
  std::string gap = "after the gap";
  ASSERT_EQ(WriteFile(v, "gap.bin", "start"), FsError::kOk);
  // With 512-byte clusters the offset is 1027; "start" covers 5 bytes, leaving 1022 that must read
  // as zeros.
  ASSERT_EQ(WriteFile(v, "gap.bin", gap, 2 * cluster_ + 3), FsError::kOk);
  std::string g = "start" + std::string(2 * cluster_ + 3 - 5, '\0') + gap;

  // Truncate one file, grow another, create-always another.
  ASSERT_EQ(WriteFile(v, "shrink.bin", test::Pattern(4 * cluster_, 8)), FsError::kOk);
  FatFileRef ref;
  bool existed = false;
  ASSERT_EQ(v.OpenFile(P("shrink.bin"), CreateMode(), ref, existed), FsError::kOk);
  EXPECT_TRUE(existed);
  // One byte past a cluster keeps two of the four clusters. The other two must be freed, or the
  // free count compared at the end is off.
  ASSERT_EQ(v.Resize(ref, cluster_ + 1), FsError::kOk);
  std::string shrink = test::Pattern(4 * cluster_, 8).substr(0, cluster_ + 1);
  ASSERT_EQ(WriteFile(v, "grow.bin", "g"), FsError::kOk);
  ASSERT_EQ(v.OpenFile(P("grow.bin"), CreateMode(), ref, existed), FsError::kOk);
  ASSERT_EQ(v.Resize(ref, 2 * cluster_), FsError::kOk);
  std::string grow = "g" + std::string(2 * cluster_ - 1, '\0');
  FatOpenMode always = CreateMode();
  always.truncate = true;
  ASSERT_EQ(WriteFile(v, "recreated.txt", test::Pattern(5 * cluster_, 9)), FsError::kOk);
  // Without truncate only the first 9 bytes would be replaced and the rest of the old pattern
  // would remain.
  ASSERT_EQ(WriteFile(v, "recreated.txt", "short now", 0, always), FsError::kOk);

  // Delete a file and remove a folder.
  ASSERT_EQ(WriteFile(v, "gone.txt", test::Pattern(cluster_ * 2, 10)), FsError::kOk);
  ASSERT_EQ(v.DeleteFile(P("gone.txt")), FsError::kOk);
  ASSERT_EQ(v.CreateDirectory(P("Temp Folder")), FsError::kOk);
  ASSERT_EQ(WriteFile(v, "Temp Folder/inside.txt", "in"), FsError::kOk);
  // The refusal must leave the folder and its file intact, since the next two steps delete them in
  // the proper order.
  EXPECT_EQ(v.RemoveDirectory(P("Temp Folder")), FsError::kNotEmpty);
  ASSERT_EQ(v.DeleteFile(P("Temp Folder/inside.txt")), FsError::kOk);
  ASSERT_EQ(v.RemoveDirectory(P("Temp Folder")), FsError::kOk);

  ExpectToolsAgree({{"a.bin", a},
                    {"gap.bin", g},
                    {"shrink.bin", shrink},
                    {"grow.bin", grow},
                    {"recreated.txt", "short now"}},
                   {});
}

TEST_P(FatWriteTest, RefusesWhatWindowsRefuses) {
  FatVolume v(FileSectorDevice::Open(image_, true));
  ASSERT_EQ(v.CreateDirectory(P("Dir")), FsError::kOk);
  ASSERT_EQ(WriteFile(v, "file.txt", "f"), FsError::kOk);
  FatOpenMode exclusive = CreateMode();
  exclusive.exclusive = true;
  // Differs from the existing name only in case, so this also checks that lookup ignores case.
  EXPECT_EQ(WriteFile(v, "FILE.TXT", "again", 0, exclusive), FsError::kExists);
  EXPECT_EQ(WriteFile(v, "Dir", "x"), FsError::kIsDirectory);
  EXPECT_EQ(WriteFile(v, "missing/x.txt", "x"), FsError::kPathNotFound);
  // A file used as a folder gives the same error as a missing folder.
  EXPECT_EQ(WriteFile(v, "file.txt/x.txt", "x"), FsError::kPathNotFound);
  EXPECT_EQ(WriteFile(v, "bad|name.txt", "x"), FsError::kInvalidName);
  EXPECT_EQ(v.CreateDirectory(P("dir")), FsError::kExists);
  EXPECT_EQ(v.DeleteFile(P("Dir")), FsError::kAccessDenied);
  EXPECT_EQ(v.DeleteFile(P("nothing")), FsError::kNotFound);
  EXPECT_EQ(v.RemoveDirectory(P("file.txt")), FsError::kNotDirectory);
  // An empty path is the root folder, which cannot be removed.
  EXPECT_EQ(v.RemoveDirectory({}), FsError::kAccessDenied);
  FatFileRef ref;
  bool existed = false;
  EXPECT_EQ(v.OpenFile(P("nothing"), FatOpenMode{}, ref, existed), FsError::kNotFound);
  // None of the refused calls may leave an entry behind or alter file.txt.
  ExpectToolsAgree({{"file.txt", "f"}}, {"Dir"});
}

TEST_P(FatWriteTest, FillingTheVolumeEndsInDiskFullAndLosesNothing) {
  FatVolume v(FileSectorDevice::Open(image_, true));
  ASSERT_EQ(WriteFile(v, "keep.txt", "kept"), FsError::kOk);
  FatVolumeInfo info;
  ASSERT_EQ(v.GetInfo(info), FsError::kOk);
  // Widened before multiplying so the product is computed in 64 bits. One byte more than this
  // needs one cluster more than is free.
  uint64_t freeBytes = uint64_t{info.freeClusters} * cluster_;
  std::string big(static_cast<size_t>(freeBytes + 1), 'z');
  EXPECT_EQ(WriteFile(v, "big.bin", big), FsError::kDiskFull);
  std::string fits(static_cast<size_t>(freeBytes), 'y');
  // Needs every cluster that was free before the failed write, so it succeeds only if that write
  // gave back whatever it had taken.
  ASSERT_EQ(WriteFile(v, "fits.bin", fits), FsError::kOk);
  ASSERT_EQ(v.GetInfo(info), FsError::kOk);
  EXPECT_EQ(info.freeClusters, 0u);
  test::FsckReport fsck = test::Fsck(image_);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(test::MtoolsRead(image_, "/keep.txt"), "kept");
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatWriteTest, testing::ValuesIn(test::kFatCases),
                         [](const auto& p) { return test::CaseName(p.param); });

// The root is made with 16 entries and cannot grow. Each upper-case 8.3 name takes one, so the 14
// files leave two.
TEST(FatWriteFixedRootTest, AFullFat12RootRefusesNewEntries) {
  test::TempDir dir;
  std::string image = dir.File("root.img");
  ASSERT_TRUE(test::MakeFatImage(image, 1u << 20, {"-F", "12", "-r", "16"}));
  FatVolume v(FileSectorDevice::Open(image, true));
  for (int i = 0; i < 14; ++i) {
    ASSERT_EQ(WriteFile(v, "F" + std::to_string(i) + ".TXT", "x"), FsError::kOk) << i;
  }
  // Two slots left: a long name needing three entries does not fit.
  EXPECT_EQ(WriteFile(v, "A name that needs long entries.txt", "x"), FsError::kDirectoryFull);
  // These two take the 15th and 16th entries, which works only if the refused long name used none.
  ASSERT_EQ(WriteFile(v, "F14.TXT", "x"), FsError::kOk);
  ASSERT_EQ(v.CreateDirectory(P("LAST")), FsError::kOk);
  EXPECT_EQ(WriteFile(v, "F16.TXT", "x"), FsError::kDirectoryFull);
  EXPECT_EQ(v.CreateDirectory(P("MORE")), FsError::kDirectoryFull);
  // A subfolder is a cluster chain, not the fixed root area, so it still has room for a long name.
  ASSERT_EQ(WriteFile(v, "LAST/Inside a folder there is room.txt", "ok"), FsError::kOk);
  test::FsckReport fsck = test::Fsck(image);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(test::MtoolsRead(image, "/LAST/Inside a folder there is room.txt"), "ok");
}

TEST(FatWriteFolderTest, AFolderGrowsBeyondOneCluster) {
  test::TempDir dir;
  std::string image = dir.File("grow.img");
  ASSERT_TRUE(test::MakeFatImage(image, 2u << 20, {"-F", "12", "-s", "1"}));
  FatVolume v(FileSectorDevice::Open(image, true));
  ASSERT_EQ(v.CreateDirectory(P("Many")), FsError::kOk);
  // 512-byte clusters hold 16 entries; 40 long names take 80.
  std::map<std::string, std::string> files;
  // Names of 17 or 18 characters need two long entries (13 characters each) and a short one. With
  // "." and ".." that makes 122 entries, or eight clusters.
  for (int i = 0; i < 40; ++i) {
    std::string name = "Many/file number " + std::to_string(i) + ".txt";
    files[name] = std::to_string(i);
    ASSERT_EQ(WriteFile(v, name, files[name]), FsError::kOk);
  }
  std::vector<DirEntryInfo> list;
  ASSERT_EQ(v.List(P("Many"), list), FsError::kOk);
  // The 40 files plus "." and "..", which List returns as stored.
  EXPECT_EQ(list.size(), 42u);
  test::FsckReport fsck = test::Fsck(image);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(test::MtoolsRead(image, "/Many/file number 39.txt"), "39");
}

// Reads go through parsed folders and chains kept between calls: every change
// made after them is seen, and a freed numeric tail is handed out again.
TEST(FatWriteFolderTest, ReadsAfterChangesSeeTheChanges) {
  test::TempDir dir;
  std::string image = dir.File("cache.img");
  ASSERT_TRUE(test::MakeFatImage(image, 2u << 20, {"-F", "12", "-s", "1"}));
  FatVolume v(FileSectorDevice::Open(image, true));
  // Opens without create or write, so a missing file stays missing. Returns at most 4096 bytes,
  // enough for the largest content used here.
  auto read = [&](const std::string& path) {
    FatFileRef ref;
    bool existed = false;
    FatOpenMode mode;
    if (v.OpenFile(P(path), mode, ref, existed) != FsError::kOk) return std::string("<none>");
    std::string out(4096, '\0');
    uint32_t done = 0;
    if (v.Read(ref, 0, out.data(), static_cast<uint32_t>(out.size()), done) != FsError::kOk) {
      return std::string("<error>");
    }
    out.resize(done);
    return out;
  };
  ASSERT_EQ(v.CreateDirectory(P("Pics")), FsError::kOk);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(WriteFile(v, "Pics/photograph " + std::to_string(i) + ".jpeg", std::to_string(i)),
              FsError::kOk);
  }
  // Reading before the changes fills the caches, so the later reads would expose stale ones.
  EXPECT_EQ(read("Pics/photograph 2.jpeg"), "2");
  EXPECT_EQ(read("Pics/PHOTOG~2.JPE"), "2");
  // Grown, rewritten in place and deleted behind the cached reads.
  ASSERT_EQ(WriteFile(v, "Pics/photograph 1.jpeg", std::string(3000, 'a')), FsError::kOk);
  // The file grew from one 512-byte cluster to six; a chain kept from before the write would be
  // too short.
  EXPECT_EQ(read("Pics/photograph 1.jpeg"), std::string(3000, 'a'));
  ASSERT_EQ(v.DeleteFile(P("Pics/photograph 2.jpeg")), FsError::kOk);
  EXPECT_EQ(read("Pics/photograph 2.jpeg"), "<none>");
  ASSERT_EQ(WriteFile(v, "Pics/photograph 4.jpeg", "4"), FsError::kOk);
  DirEntryInfo entry;
  ASSERT_EQ(v.Stat(P("Pics/photograph 4.jpeg"), entry), FsError::kOk);
  // Deleting photograph 2 freed ~2, the lowest tail not in use.
  EXPECT_EQ(entry.shortText, u"PHOTOG~2.JPE");
  ASSERT_EQ(WriteFile(v, "Pics/photograph 5.jpeg", "5"), FsError::kOk);
  ASSERT_EQ(v.Stat(P("Pics/photograph 5.jpeg"), entry), FsError::kOk);
  // Tails 1 to 3 are taken again, ~3 by photograph 3, so the next is ~4.
  EXPECT_EQ(entry.shortText, u"PHOTOG~4.JPE");
  std::vector<DirEntryInfo> list;
  ASSERT_EQ(v.List(P("Pics"), list), FsError::kOk);
  // "." and ".." plus photographs 1, 3, 4 and 5.
  EXPECT_EQ(list.size(), 6u);
  test::FsckReport fsck = test::Fsck(image);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(test::MtoolsRead(image, "/Pics/photograph 4.jpeg"), "4");
  EXPECT_EQ(test::MtoolsRead(image, "/Pics/PHOTOG~4.JPE"), "5");
}

}  // namespace
}  // namespace plat::fs
