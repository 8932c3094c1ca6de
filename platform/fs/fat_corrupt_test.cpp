// Broken volumes give errors and change nothing; device errors surface; raw
// writes behind the volume's back are seen on the next call.
#include <gtest/gtest.h>

#include <memory>

#include "platform/base/clock.h"
#include "platform/fs/fat_directory.h"
#include "platform/fs/fat_table.h"
#include "platform/fs/fat_volume.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/memory_sector_device.h"

namespace plat::fs {
namespace {

// Put needs both flags, because the tests write names that are not there yet as well as three.bin,
// which is.
FatOpenMode CreateMode() {
  FatOpenMode m;
  m.create = m.write = true;
  return m;
}

// Opening and writing share one result: the first failure is returned, so a test can expect an
// error without saying which step raised it. The write starts at offset 0.
FsError Put(FatVolume& v, const std::u16string& name, const std::string& content) {
  FatFileRef ref;
  bool existed = false;
  if (FsError e = v.OpenFile({name}, CreateMode(), ref, existed); e != FsError::kOk) return e;
  uint32_t done = 0;
  return v.Write(ref, 0, content.data(), static_cast<uint32_t>(content.size()), done);
}

FsError Get(FatVolume& v, const std::u16string& name, std::string& out) {
  FatFileRef ref;
  bool existed = false;
  if (FsError e = v.OpenFile({name}, FatOpenMode{}, ref, existed); e != FsError::kOk) return e;
  // Room for 65536 bytes, more than any file read here, even the 20480 bytes that
  // SizeBeyondTheChain claims. Read is thus asked to go to the end of the file, and the string is
  // then cut to what was delivered.
  out.assign(1 << 16, '\0');
  uint32_t done = 0;
  FsError e = v.Read(ref, 0, out.data(), static_cast<uint32_t>(out.size()), done);
  out.resize(done);
  return e;
}

std::vector<uint8_t> MakeImage(const std::vector<std::string>& args, uint64_t bytes) {
  test::TempDir dir;
  std::string path = dir.File("img");
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
  EXPECT_TRUE(test::MakeFatImage(path, bytes, args));
  return test::ReadHostBytes(path);
}

// One way to break a boot sector: offsets from the start of the image with the byte to put there,
// and the error that must follow.
struct BootPatch {
  const char* name;
  std::vector<std::pair<size_t, uint8_t>> bytes;
  FsError expected;
};

class BadBootSectorTest : public testing::TestWithParam<BootPatch> {};

TEST_P(BadBootSectorTest, MountFailsWithAClearError) {
  std::vector<uint8_t> image = MakeImage({"-F", "16", "-s", "2"}, 8u << 20);
  for (auto [offset, value] : GetParam().bytes) image[offset] = value;
  // The constructor returns no status, so a bad volume can only show in the calls below. Each must
  // report the same error, whether it reads or writes.
  FatVolume v(std::make_shared<MemorySectorDevice>(image));
  EXPECT_EQ(v.Check(), GetParam().expected);
  std::vector<DirEntryInfo> list;
  EXPECT_EQ(v.List({}, list), GetParam().expected);
  FatVolumeInfo info;
  EXPECT_EQ(v.GetInfo(info), GetParam().expected);
  EXPECT_EQ(Put(v, u"x.txt", "x"), GetParam().expected);
}

// The last patch clears the 16-bit sector count at offset 19, so the 32-bit count at 32 is used:
// 0x00100000, or 1048576 sectors. An 8 MiB drive has 16384 sectors of 512 bytes, hence kCorrupt.
// The other patches break the layout itself and give kNotFat.
INSTANTIATE_TEST_SUITE_P(
    Patches, BadBootSectorTest,
    testing::Values(BootPatch{"ClusterSizeNotPowerOfTwo", {{13, 3}}, FsError::kNotFat},
                    BootPatch{"ZeroClusterSize", {{13, 0}}, FsError::kNotFat},
                    BootPatch{"ZeroSectorSize", {{11, 0}, {12, 0}}, FsError::kNotFat},
                    BootPatch{"NoSignature", {{510, 0}}, FsError::kNotFat},
                    BootPatch{"NoReservedSectors", {{14, 0}, {15, 0}}, FsError::kNotFat},
                    BootPatch{"NoFats", {{16, 0}}, FsError::kNotFat},
                    BootPatch{"NoRootEntries", {{17, 0}, {18, 0}}, FsError::kNotFat},
                    BootPatch{"LargerThanTheDrive",
                              {{19, 0}, {20, 0}, {32, 0}, {33, 0}, {34, 0x10}, {35, 0}},
                              FsError::kCorrupt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BadBootSectorTest, EmptyDriveIsNoFatVolume) {
  FatVolume v(std::make_shared<MemorySectorDevice>(4096));
  EXPECT_EQ(v.Check(), FsError::kNotFat);
}

// Sets up a volume with one-sector clusters, so the 1536 bytes of three.bin take three clusters
// and the first, middle or last link can be broken separately. Tests edit the device through fat_
// and FatDirectory, then look at it through a new FatVolume.
class CorruptChainTest : public testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_shared<MemorySectorDevice>(MakeImage({"-F", "16", "-s", "1"}, 4u << 20));
    FatVolume v(device_);
    ASSERT_EQ(Put(v, u"three.bin", test::Pattern(3 * 512, 1)), FsError::kOk);
    ASSERT_EQ(v.CreateDirectory({u"Folder"}), FsError::kOk);
    ASSERT_EQ(LocateVolume(*device_, g_), FsError::kOk);
    // Made after the files are written, so it cannot hold FAT contents from before them.
    fat_ = std::make_unique<FatTable>(*device_, g_);
    FatDirectory root(*device_, g_, *fat_);
    ASSERT_EQ(root.Load(0), FsError::kOk);
    // Copied, because Find points into root, which ends with this method.
    file_ = *root.Find(u"three.bin");
    folder_ = *root.Find(u"Folder");
  }

  // Changes a FAT entry or the file's folder entry on the device.
  void SetFat(uint32_t cluster, uint32_t value) {
    ASSERT_EQ(fat_->Set(cluster, value), FsError::kOk);
    ASSERT_EQ(fat_->Flush(), FsError::kOk);
  }
  // Loads the root again and changes a copy of the entry. The copy keeps its slot, which is how
  // Update knows where to write. Cluster 0 means the fixed root, which this FAT16 image has.
  void SetFileEntry(uint32_t firstCluster, uint32_t size) {
    FatDirectory root(*device_, g_, *fat_);
    ASSERT_EQ(root.Load(0), FsError::kOk);
    DirEntryInfo e = *root.Find(u"three.bin");
    e.firstCluster = firstCluster;
    e.size = size;
    root.Update(e);
    ASSERT_EQ(root.Flush(), FsError::kOk);
  }

  // Compares the whole device with a copy taken first, so a stray change to the FAT, a folder or
  // file data is caught. With deleteFails false, deletion is not tried at all.
  void ExpectFileCorruptAndUntouched(bool deleteFails = true) {
    std::vector<uint8_t> before = device_->Bytes();
    FatVolume v(device_);
    std::string data;
    EXPECT_EQ(Get(v, u"three.bin", data), FsError::kCorrupt);
    EXPECT_EQ(Put(v, u"three.bin", "more"), FsError::kCorrupt);
    EXPECT_EQ(device_->Bytes(), before);
    if (deleteFails) {
      EXPECT_EQ(v.DeleteFile({u"three.bin"}), FsError::kCorrupt);
      EXPECT_EQ(device_->Bytes(), before);
    }
  }

  std::shared_ptr<MemorySectorDevice> device_;
  FatGeometry g_;
  std::unique_ptr<FatTable> fat_;
  DirEntryInfo file_, folder_;
};

TEST_F(CorruptChainTest, ChainLoop) {
  // The file's clusters follow each other on a fresh volume, so f, f+1, f+2 now leads back to f
  // instead of ending.
  SetFat(file_.firstCluster + 2, file_.firstCluster);
  ExpectFileCorruptAndUntouched();
}

TEST_F(CorruptChainTest, ChainRunsPastTheVolume) {
  // The lowest number past the last data cluster. A 4 MiB volume has at most 8192 clusters, so
  // this is far below 0xFFF8 and cannot pass for an end of chain.
  SetFat(file_.firstCluster + 1, g_.MaxCluster() + 1);
  ExpectFileCorruptAndUntouched();
}

TEST_F(CorruptChainTest, FreeClusterInsideTheChain) {
  // 0 marks a free cluster, so the chain breaks off after two of its three clusters.
  SetFat(file_.firstCluster + 1, 0);
  ExpectFileCorruptAndUntouched();
}

TEST_F(CorruptChainTest, FirstClusterOutOfRange) {
  // The size stays at 1536 bytes, so the cluster number is the only thing wrong.
  SetFileEntry(g_.MaxCluster() + 7, 3 * 512);
  ExpectFileCorruptAndUntouched();
}

TEST_F(CorruptChainTest, SizeBeyondTheChain) {
  // The entry claims 20480 bytes, which needs 40 clusters, while the chain has three.
  SetFileEntry(file_.firstCluster, 40 * 512);
  ExpectFileCorruptAndUntouched(false);  // its chain is sound, so it may be deleted
}

TEST_F(CorruptChainTest, FolderChainLoop) {
  // The folder's first cluster names itself as the next one. Listing it, opening a file in it and
  // removing it all need that chain, so all three must fail.
  SetFat(folder_.firstCluster, folder_.firstCluster);
  FatVolume v(device_);
  std::vector<DirEntryInfo> list;
  EXPECT_EQ(v.List({u"Folder"}, list), FsError::kCorrupt);
  FatFileRef ref;
  bool existed = false;
  EXPECT_EQ(v.OpenFile({u"Folder", u"x.txt"}, CreateMode(), ref, existed), FsError::kCorrupt);
  EXPECT_EQ(v.RemoveDirectory({u"Folder"}), FsError::kCorrupt);
}

TEST(DeviceErrorTest, FailedTransfersAreIoErrors) {
  auto device = std::make_shared<MemorySectorDevice>(MakeImage({"-F", "12"}, 1u << 20));
  FatVolume v(device);
  ASSERT_EQ(Put(v, u"data.bin", test::Pattern(2048, 1)), FsError::kOk);
  FatGeometry g;
  ASSERT_EQ(LocateVolume(*device, g), FsError::kOk);
  DirEntryInfo e;
  ASSERT_EQ(v.Stat({u"data.bin"}, e), FsError::kOk);
  // The flags are for reads, then writes. Only reads of the file's first data sector fail, so the
  // error comes from the file data and not from the FAT or folder.
  device->FailSector(g.ClusterLba(e.firstCluster), true, false);
  std::string data;
  EXPECT_EQ(Get(v, u"data.bin", data), FsError::kIoError);
  // A FAT that cannot be written: the write fails and the next call reads afresh.
  for (uint32_t copy = 0; copy < g.fatCount; ++copy)
    device->FailSector(g.FatLba(copy), false, true);
  // The new file needs clusters of its own, so the FAT has to change and the blocked sectors
  // cannot be avoided.
  EXPECT_EQ(Put(v, u"new.bin", test::Pattern(4096, 2)), FsError::kIoError);
}

TEST(CoherenceTest, RawWritesBehindTheVolumeAreSeenOnTheNextCall) {
  ScopedFakeClock clock;
  // Both images get the same layout and serial number, so neither can give the exchange away.
  std::vector<std::string> args = {"-F", "16", "-s", "2", "-i", "11112222"};
  auto a = std::make_shared<MemorySectorDevice>(MakeImage(args, 8u << 20));
  auto b = std::make_shared<MemorySectorDevice>(MakeImage(args, 8u << 20));
  {
    FatVolume vb(b);
    ASSERT_EQ(Put(vb, u"only in b.txt", "bbb"), FsError::kOk);
  }
  FatVolume v(a);
  ASSERT_EQ(Put(v, u"only in a.txt", test::Pattern(10000, 3)), FsError::kOk);
  FatFileRef ref;
  bool existed = false;
  ASSERT_EQ(v.OpenFile({u"only in a.txt"}, FatOpenMode{}, ref, existed), FsError::kOk);

  // The whole drive rewritten by raw commands, as a format through SCSI does.
  std::vector<uint8_t> bBytes = b->Bytes();
  a->RawWrite(0, bBytes.data(), bBytes.size());
  std::vector<DirEntryInfo> list;
  ASSERT_EQ(v.List({}, list), FsError::kOk);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, u"only in b.txt");
  char buf[16];
  uint32_t done = 0;
  // Both names have 13 characters and fill one long-name slot plus the short entry, so b's entry
  // now sits where a's was. The old ref must not read it as the same file.
  EXPECT_EQ(v.Read(ref, 0, buf, sizeof(buf), done), FsError::kNotFound);

  // New writes go into the new FAT, not the cached old one.
  ASSERT_EQ(Put(v, u"after.txt", test::Pattern(9000, 4)), FsError::kOk);
  test::TempDir dir;
  test::WriteHostBytes(dir.File("a.img"), a->Bytes());
  test::FsckReport fsck = test::Fsck(dir.File("a.img"));
  // fsck and mtools judge the image without FatVolume, so a mistake shared by its reading and
  // writing would still show.
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(test::MtoolsRead(dir.File("a.img"), "/only in b.txt"), "bbb");
  EXPECT_EQ(test::MtoolsRead(dir.File("a.img"), "/after.txt"), test::Pattern(9000, 4));
}

}  // namespace
}  // namespace plat::fs
