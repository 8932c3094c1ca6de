// Reading volumes made by mkfs.fat and filled by mcopy/mmd.
#include <gtest/gtest.h>

#include <filesystem>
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

// Builds a path with one element per folder level, converted from UTF-8, so P({"Dir One", "Sub
// two"}) has two elements. The root is the path without elements.
FatPath P(std::initializer_list<const char*> parts) {
  FatPath p;
  for (const char* s : parts) {
    std::u16string u;
    Utf8ToUtf16(s, u);
    p.push_back(u);
  }
  return p;
}

// Asks for the next piece at offset out.size() until Read reports no bytes, which happens at the
// end of the file and after an error. Pieces of 1000 bytes do not line up with 512-byte sectors,
// so reads start and stop inside sectors. A failed open gives an empty string; pass `error` to
// tell that from an empty file.
std::string ReadAll(FatVolume& v, const FatPath& path, FsError* error = nullptr) {
  FatFileRef ref;
  bool existed = false;
  FsError e = v.OpenFile(path, FatOpenMode{}, ref, existed);
  std::string out;
  while (e == FsError::kOk) {
    char buf[1000];
    uint32_t done = 0;
    e = v.Read(ref, out.size(), buf, sizeof(buf), done);
    if (done == 0) break;
    out.append(buf, done);
  }
  if (error) *error = e;
  return out;
}

// Builds a fresh image per test in its own temporary folder, using outside tools alone, so that
// the reader is checked against volumes this library did not write.
class FatReadTest : public testing::TestWithParam<FatCase> {
 protected:
  void SetUp() override {
    const FatCase& c = GetParam();
    image_ = dir_.File("vol.img");
    ASSERT_TRUE(test::MakeFatImage(image_, c.bytes, test::MkfsArgs(c)));
    // Has to be set before files_ is filled, because exact.bin takes its size from it. Four
    // sectors per cluster give 2048 bytes.
    cluster_ = 512u * c.sectorsPerCluster;
    // The sizes hit the edges of a chain: empty.dat has no data, exact.bin fills one cluster to
    // the last byte, and big.bin has 40017 bytes, which is 78 whole sectors and 81 bytes more. The
    // names cover long, lower-case, many-dotted and non-ASCII forms.
    files_ = {
        {"A long file name with spaces.txt", test::Pattern(3000, 1)},
        {"lower.txt", "just lower\n"},
        {"multi.dot.name.tar.gz", test::Pattern(100, 2)},
        {"caf\xC3\xA9 \xC3\xBC"
         "ber.txt",
         "non-ASCII name\n"},
        {"empty.dat", ""},
        {"exact.bin", test::Pattern(cluster_, 3)},
        {"big.bin", test::Pattern(40000 + 17, 4)},
    };
    std::string src = dir_.File("src");
    std::filesystem::create_directories(src + "/Dir One/Sub two");
    for (auto& [name, content] : files_) test::WriteHostFile(src + "/" + name, content);
    nested_ = test::Pattern(5000, 5);
    test::WriteHostFile(src + "/Dir One/Sub two/deep file.txt", nested_);
    // With -s mcopy takes "Dir One" along with its subfolder. The target "::/", the root of the
    // image, must be the last argument.
    std::vector<std::string> args = {"mcopy", "-s", "-i", image_};
    for (auto& [name, content] : files_) args.push_back(src + "/" + name);
    args.push_back(src + "/Dir One");
    args.push_back("::/");
    test::ToolResult r = test::RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(test::RunTool({"mmd", "-i", image_, "::/Empty Folder"}).exitCode, 0);
  }

  test::TempDir dir_;
  std::string image_;
  uint32_t cluster_ = 0;
  std::map<std::string, std::string> files_;
  std::string nested_;
};

TEST_P(FatReadTest, ListsNamesSizesAndContents) {
  FatVolume v(FileSectorDevice::Open(image_, false));
  ASSERT_EQ(v.Check(), FsError::kOk);
  std::vector<DirEntryInfo> root;
  ASSERT_EQ(v.List({}, root), FsError::kOk);
  std::map<std::string, const DirEntryInfo*> byName;
  // The map points into `root`, so that vector must stay unchanged while byName is in use.
  for (const DirEntryInfo& e : root) byName[Utf16ToUtf8(e.name)] = &e;
  // The two extra entries are "Dir One" and "Empty Folder". The same count is expected with and
  // without a label, so a label must not be listed as a file.
  EXPECT_EQ(byName.size(), files_.size() + 2);
  for (auto& [name, content] : files_) {
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName[name]->size, content.size()) << name;
    EXPECT_FALSE(byName[name]->IsDirectory());
    EXPECT_EQ(ReadAll(v, P({name.c_str()})), content) << name;
  }
  ASSERT_TRUE(byName.count("Dir One"));
  EXPECT_TRUE(byName["Dir One"]->IsDirectory());
  // Several dots cannot be held in an 8.3 name, so the stored short name has to carry a "~" tail.
  EXPECT_EQ(Utf16ToUtf8(byName["multi.dot.name.tar.gz"]->shortText).find('~') != std::string::npos,
            true);
  EXPECT_TRUE(byName["lower.txt"]->shortText.empty());  // stored by case flags alone

  std::vector<DirEntryInfo> sub;
  ASSERT_EQ(v.List(P({"dir one", "SUB TWO"}), sub), FsError::kOk);  // case ignored
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].name, u".");
  EXPECT_EQ(sub[1].name, u"..");
  EXPECT_EQ(sub[2].name, u"deep file.txt");
  EXPECT_EQ(ReadAll(v, P({"Dir One", "Sub two", "deep file.txt"})), nested_);

  std::vector<DirEntryInfo> empty;
  ASSERT_EQ(v.List(P({"Empty Folder"}), empty), FsError::kOk);
  // A new folder holds just its "." and ".." entries.
  EXPECT_EQ(empty.size(), 2u);
}

// A file must be found by its short name too, and both lookups must lead to the same long name.
TEST_P(FatReadTest, LooksUpByShortNameAndReportsMissing) {
  FatVolume v(FileSectorDevice::Open(image_, false));
  DirEntryInfo e;
  ASSERT_EQ(v.Stat(P({"A long file name with spaces.txt"}), e), FsError::kOk);
  DirEntryInfo byShort;
  ASSERT_EQ(v.Stat({e.shortText}, byShort), FsError::kOk);
  EXPECT_EQ(byShort.name, e.name);
  // A missing last part is kNotFound. A missing folder on the way, or a file standing where a
  // folder is needed, is kPathNotFound.
  EXPECT_EQ(v.Stat(P({"nothing.txt"}), e), FsError::kNotFound);
  EXPECT_EQ(v.Stat(P({"nothing", "x.txt"}), e), FsError::kPathNotFound);
  EXPECT_EQ(v.Stat(P({"lower.txt", "x.txt"}), e), FsError::kPathNotFound);
  std::vector<DirEntryInfo> list;
  EXPECT_EQ(v.List(P({"lower.txt"}), list), FsError::kPathNotFound);
}

TEST_P(FatReadTest, LabelSerialAndSpaceAgreeWithTheTools) {
  const FatCase& c = GetParam();
  FatVolume v(FileSectorDevice::Open(image_, false));
  FatVolumeInfo info;
  ASSERT_EQ(v.GetInfo(info), FsError::kOk);
  EXPECT_EQ(info.type, c.type);
  EXPECT_EQ(Utf16ToUtf8(info.label), c.label ? c.label : "");
  EXPECT_TRUE(info.hasSerial);
  // The serial that MkfsArgs passes to mkfs.fat with -i.
  EXPECT_EQ(info.serial, 0x1234ABCDu);
  EXPECT_EQ(info.sectorsPerCluster, static_cast<uint32_t>(c.sectorsPerCluster));
  test::FsckReport fsck = test::Fsck(image_);
  ASSERT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(info.totalClusters, fsck.totalClusters);
  // The free count comes from scanning the table, the used count from the checker, so the two have
  // to add up to the cluster total.
  EXPECT_EQ(info.freeClusters, fsck.totalClusters - fsck.usedClusters);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FatReadTest, testing::ValuesIn(test::kFatCases),
                         [](const auto& p) { return test::CaseName(p.param); });

// Sixteen entries of 32 bytes fill one 512-byte sector. The names F0.TXT to F15.TXT need no
// long-name entries, so the folder is full and has no end marker; listing must stop at its fixed
// size.
TEST(FatReadFixedRootTest, ReadsAFullFat12RootFolder) {
  test::TempDir dir;
  std::string image = dir.File("root.img");
  ASSERT_TRUE(test::MakeFatImage(image, 1u << 20, {"-F", "12", "-r", "16"}));
  std::vector<std::string> args = {"mcopy", "-i", image};
  for (int i = 0; i < 16; ++i) {
    std::string f = dir.File("F" + std::to_string(i) + ".TXT");
    test::WriteHostFile(f, std::to_string(i));
    args.push_back(f);
  }
  args.push_back("::/");
  ASSERT_EQ(test::RunTool(args).exitCode, 0);
  FatVolume v(FileSectorDevice::Open(image, false));
  std::vector<DirEntryInfo> root;
  ASSERT_EQ(v.List({}, root), FsError::kOk);
  ASSERT_EQ(root.size(), 16u);
  EXPECT_EQ(ReadAll(v, P({"f15.txt"})), "15");
}

TEST(FatMountTest, FindsTheVolumeInTheFirstPartitionOrAtAnOffset) {
  test::TempDir dir;
  std::string image = dir.File("disk.img");
  const uint32_t start = 2048;
  ASSERT_TRUE(test::MakeFatImage(image, 12u << 20, {"-F", "16", "--offset", "2048", "-n", "PART"}));
  // A master boot record with one FAT16 partition at sector 2048.
  std::vector<uint8_t> bytes = test::ReadHostBytes(image);
  std::fill(bytes.begin(), bytes.begin() + 512, 0);
  // The partition table starts at byte 446. In its first entry byte 4 is the type, bytes 8 to 11
  // the first sector and bytes 12 to 15 the sector count, both little-endian: 2048 is stored as 00
  // 08 00 00.
  uint8_t* e = bytes.data() + 446;
  e[4] = 0x06;
  uint32_t count = static_cast<uint32_t>(bytes.size() / 512) - start;
  for (int i = 0; i < 4; ++i) {
    e[8 + i] = static_cast<uint8_t>(start >> (8 * i));
    e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  bytes[510] = 0x55;
  bytes[511] = 0xAA;
  test::WriteHostBytes(image, bytes);

  // The device begins at sector 0 of the disk, so mounting has to go through the partition entry.
  FatVolume whole(FileSectorDevice::Open(image, true));
  FatVolumeInfo info;
  ASSERT_EQ(whole.GetInfo(info), FsError::kOk);
  EXPECT_EQ(info.label, u"PART");
  FatFileRef ref;
  bool existed = false;
  FatOpenMode create;
  create.create = create.write = true;
  ASSERT_EQ(whole.OpenFile(P({"In Partition.txt"}), create, ref, existed), FsError::kOk);
  uint32_t done = 0;
  ASSERT_EQ(whole.Write(ref, 0, "partitioned", 11, done), FsError::kOk);
  // 1M is 2048 sectors of 512 bytes, the start of the partition.
  EXPECT_EQ(test::MtoolsRead(image + "@@1M", "/In Partition.txt"), "partitioned");

  // Here the device itself begins at the partition, so its first sector is the boot sector and no
  // partition table is involved.
  FatVolume atOffset(FileSectorDevice::Open(image, false, uint64_t{start} * 512));
  EXPECT_EQ(ReadAll(atOffset, P({"in partition.txt"})), "partitioned");
}

}  // namespace
}  // namespace plat::fs
