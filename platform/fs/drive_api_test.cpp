// The Windows-shaped drive-root calls over our FAT and over a mount folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/base/clock.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_sector_device.h"
#include "platform/fs/find_file.h"
#include "platform/fs/fs_error.h"
#include "platform/fs/fs_test_support.h"
#include "platform/fs/memory_sector_device.h"
#include "platform/fs/unicode_text.h"
#include "platform/fs/volume_info.h"

namespace plat {
namespace {

namespace test = fs::test;

// Answers from a map that tests can edit between calls, as drive paths are resolved afresh by each
// ResolvePath. A letter missing from the map makes ResolvePath return kPathNotFound, while a
// letter whose DriveRoot has neither a mount path nor a volume gives kNotReady.
class TestResolver : public fs::DriveRootResolver {
 public:
  bool Resolve(char letter, fs::DriveRoot& out) override {
    auto it = roots.find(letter);
    if (it == roots.end()) return false;
    out = it->second;
    return true;
  }
  std::map<char, fs::DriveRoot> roots;
};

// Collects the names a pattern yields and sorts them, so that expectations don't depend on listing
// order. The sort is by byte value, which puts "TESTFILE.TMP" before "a.txt". On failure the list
// is empty and `error` tells why.
std::vector<std::string> Find(const std::string& pattern, uint32_t* error = nullptr) {
  std::vector<std::string> names;
  FindData d;
  FindHandle h = FindFirstFile(pattern.c_str(), &d);
  if (h == kInvalidFindHandle) {
    if (error) *error = GetLastError();
    return names;
  }
  do {
    names.push_back(d.cFileName);
  } while (FindNextFile(h, &d));
  // Read before FindClose, so that closing the handle can't replace the error that ended the loop.
  if (error) *error = GetLastError();
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

// The result is null when the open fails, with the reason left in GetLastError. The share mode is
// 0.
std::unique_ptr<FileHandle> Open(const std::string& path, uint32_t disposition,
                                 uint32_t access = kGenericRead | kGenericWrite) {
  return FileHandle::Create(path.c_str(), access, 0, disposition, kFileAttributeNormal);
}

// Reads from the current file pointer, not from the start, so callers that have written or read
// must seek to 0 first. A failed read ends the loop just as the end of the file does, and what was
// read so far is returned.
std::string ReadAll(FileHandle& f) {
  std::string out;
  char buf[4096];
  uint32_t n = 0;
  while (f.ReadFile(buf, sizeof(buf), &n) && n > 0) out.append(buf, n);
  return out;
}

class DriveApiTest : public testing::Test {
 protected:
  // Sets up four letters, one for each way a root can resolve: E is FAT16 with files, F an empty
  // FAT32, M a host folder and N a known letter with nothing behind it. Q is left out of the map,
  // so tests use it as the unknown letter.
  void SetUp() override {
    fat16_ = dir_.File("e.img");
    // 8 MB in clusters of two 512-byte sectors gives at most 8192 clusters, within the FAT16 range
    // that starts at 4085.
    ASSERT_TRUE(test::MakeFatImage(fat16_, 8u << 20,
                                   {"-F", "16", "-s", "2", "-n", "CARD", "-i", "CAFE0001"}));
    std::string src = dir_.File("src");
    std::filesystem::create_directories(src + "/Sub");
    test::WriteHostFile(src + "/TESTFILE.TMP", "t");
    test::WriteHostFile(src + "/a.txt", "aa");
    test::WriteHostFile(src + "/B.TXT", "bbb");
    test::WriteHostFile(src + "/noext", "");
    test::WriteHostFile(src + "/Long Name.text", test::Pattern(5000, 1));
    test::WriteHostFile(src + "/Sub/inner.txt", "inner");
    ASSERT_EQ(test::RunTool({"mcopy", "-s", "-i", fat16_, src + "/TESTFILE.TMP", src + "/a.txt",
                             src + "/B.TXT", src + "/noext", src + "/Long Name.text", src + "/Sub",
                             "::/"})
                  .exitCode,
              0);
    fat32_ = dir_.File("f.img");
    // FAT32 needs at least 65525 clusters. With one sector per cluster, 34 MB has 69632 sectors,
    // which leaves enough clusters after the two FATs are taken off.
    ASSERT_TRUE(test::MakeFatImage(fat32_, 34u << 20, {"-F", "32", "-s", "1", "-i", "0BADF00D"}));
    mount_ = dir_.File("mnt");
    std::filesystem::create_directories(mount_ + "/Sub");
    test::WriteHostFile(mount_ + "/a.txt", "aa");

    resolver_ = std::make_shared<TestResolver>();
    resolver_->roots['E'].volume = fs::FileSectorDevice::Open(fat16_, true);
    resolver_->roots['F'].volume = fs::FileSectorDevice::Open(fat32_, true);
    resolver_->roots['M'].mountPath = mount_;
    resolver_->roots['N'] = fs::DriveRoot();  // a reader without a card
    fs::SetDriveRootResolver(resolver_);
  }
  // The resolver is process-wide, so it must be removed here or it would still answer drive
  // letters for whatever test runs next.
  void TearDown() override { fs::SetDriveRootResolver(nullptr); }

  ScopedFakeClock clock_;
  test::TempDir dir_;
  std::string fat16_, fat32_, mount_;
  // The same object is installed as the process's resolver, so a change to `roots` through this
  // pointer takes effect at the next path call.
  std::shared_ptr<TestResolver> resolver_;
};

// Pins down the Windows wildcard rules: "*.*" also matches names without a dot, "*." matches just
// those names, and case is ignored. A pattern that names a folder yields the folder itself, not
// its contents. Drive roots list no "." or "..", but subfolders do, on FAT and on the mount alike.
TEST_F(DriveApiTest, FindFirstFilePatterns) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"E:\\*", {"B.TXT", "Long Name.text", "Sub", "TESTFILE.TMP", "a.txt", "noext"}},
      {"E:\\*.*", {"B.TXT", "Long Name.text", "Sub", "TESTFILE.TMP", "a.txt", "noext"}},
      {"e:/*.txt", {"B.TXT", "a.txt"}},
      {"E:\\?.TXT", {"B.TXT", "a.txt"}},
      {"E:\\*.", {"Sub", "noext"}},
      {"E:\\LONGNA~1.TEX", {"Long Name.text"}},  // by its short name
      {"E:\\Sub\\*", {".", "..", "inner.txt"}},
      {"E:\\sub", {"Sub"}},
      {"M:\\*", {"Sub", "a.txt"}},
      {"M:\\Sub\\*", {".", ".."}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.pattern), c.names) << c.pattern;
}

TEST_F(DriveApiTest, FindDataRecordAndErrors) {
  FindData d;
  FindHandle h = FindFirstFile("E:\\Long*", &d);
  ASSERT_NE(h, kInvalidFindHandle);
  EXPECT_STREQ(d.cFileName, "Long Name.text");
  EXPECT_STREQ(d.cAlternateFileName, "LONGNA~1.TEX");
  EXPECT_EQ(d.nFileSizeLow, 5000u);
  EXPECT_EQ(d.nFileSizeHigh, 0u);
  EXPECT_EQ(d.dwFileAttributes & kFileAttributeDirectory, 0u);
  // "Long*" has a single match, so the second call must fail with the end-of-list error and not
  // with a real fault.
  EXPECT_FALSE(FindNextFile(h, &d));
  EXPECT_EQ(GetLastError(), kErrorNoMoreFiles);
  EXPECT_TRUE(FindClose(h));

  FindDataW w;
  h = FindFirstFileW(u"E:\\Sub", &w);
  ASSERT_NE(h, kInvalidFindHandle);
  EXPECT_EQ(std::u16string(w.cFileName), u"Sub");
  EXPECT_NE(w.dwFileAttributes & kFileAttributeDirectory, 0u);
  // "Sub" equals its short name "SUB" when case is ignored, so ToFileInfo leaves the alternate
  // name empty.
  EXPECT_EQ(w.cAlternateFileName[0], u'\0');
  FindClose(h);

  uint32_t error = 0;
  // A missing folder and a folder without a match are told apart: the first gives path-not-found,
  // the second file-not-found.
  EXPECT_TRUE(Find("E:\\missing\\*", &error).empty());
  EXPECT_EQ(error, kErrorPathNotFound);
  EXPECT_TRUE(Find("E:\\*.none", &error).empty());
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_TRUE(Find("Q:\\*", &error).empty());
  EXPECT_EQ(error, kErrorPathNotFound);
  EXPECT_TRUE(Find("N:\\*", &error).empty());
  EXPECT_EQ(error, kErrorNotReady);
  // ResolvePath folds ".." itself and fails when there is no name left to drop, before any backend
  // is made.
  EXPECT_TRUE(Find("M:\\..\\*", &error).empty());  // no way out of the mount folder
  EXPECT_EQ(error, kErrorPathNotFound);
}

TEST_F(DriveApiTest, LargeHostFileSplitsItsSize) {
  test::WriteHostFile(mount_ + "/big.bin", "");
  // Sets the length without writing 4 GB of data. The size 2^32 + 7 must come back as high half 1
  // and low half 7.
  std::filesystem::resize_file(mount_ + "/big.bin", (uint64_t{1} << 32) + 7);
  FindData d;
  FindHandle h = FindFirstFile("M:\\big.bin", &d);
  ASSERT_NE(h, kInvalidFindHandle);
  EXPECT_EQ(d.nFileSizeHigh, 1u);
  EXPECT_EQ(d.nFileSizeLow, 7u);
  FindClose(h);
}

TEST_F(DriveApiTest, SpaceAndVolumeInformation) {
  uint32_t spc = 0, bps = 0, freeClusters = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpace("E:\\", &spc, &bps, &freeClusters, &total));
  // The expected cluster counts come from a separate check of the image, not from the code under
  // test.
  test::FsckReport fsck = test::Fsck(fat16_);
  EXPECT_EQ(spc, 2u);
  EXPECT_EQ(bps, 512u);
  EXPECT_EQ(total, fsck.totalClusters);
  EXPECT_EQ(freeClusters, fsck.totalClusters - fsck.usedClusters);
  uint64_t avail = 0, totalBytes = 0, totalFree = 0;
  // A folder below the root is accepted too, and it reports the figures of the volume that holds
  // it.
  ASSERT_TRUE(GetDiskFreeSpaceEx("E:\\Sub\\", &avail, &totalBytes, &totalFree));
  // A cluster is 2 sectors of 512 bytes, hence the factor 1024.
  EXPECT_EQ(totalBytes, uint64_t{total} * 1024);
  EXPECT_EQ(avail, uint64_t{freeClusters} * 1024);
  EXPECT_EQ(totalFree, avail);

  char label[32], fsName[16];
  uint32_t serial = 0, maxLen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformation("E:\\", label, sizeof(label), &serial, &maxLen, &flags, fsName,
                                   sizeof(fsName)));
  EXPECT_STREQ(label, "CARD");
  // FAT16 is reported as plain "FAT"; just FAT32 carries its number.
  EXPECT_STREQ(fsName, "FAT");
  EXPECT_EQ(serial, 0xCAFE0001u);
  EXPECT_EQ(maxLen, 255u);
  EXPECT_EQ(flags, kFileCasePreservedNames | kFileUnicodeOnDisk);
  ASSERT_TRUE(GetVolumeInformation("F:\\", label, sizeof(label), &serial, nullptr, nullptr, fsName,
                                   sizeof(fsName)));
  EXPECT_STREQ(label, "");
  EXPECT_STREQ(fsName, "FAT32");
  EXPECT_EQ(serial, 0x0BADF00Du);
  // Three characters can't hold "CARD" and its terminator, so the call must fail and not cut the
  // label short.
  EXPECT_FALSE(GetVolumeInformation("E:\\", label, 3, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), kErrorBadLength);

  // An empty FAT32 volume shows one cluster in use: its root folder.
  ASSERT_TRUE(GetDiskFreeSpace("F:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(freeClusters + 1, total);

  // These figures belong to the host's file system and differ between machines, so the checks ask
  // just for plausible values.
  ASSERT_TRUE(GetDiskFreeSpace("M:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_GT(total, 0u);
  ASSERT_TRUE(GetVolumeInformation("M:\\", label, sizeof(label), nullptr, nullptr, nullptr, fsName,
                                   sizeof(fsName)));
  EXPECT_GT(std::string(fsName).size(), 0u);
  // A mounted drive whose sectors can be read names its FAT label and type.
  resolver_->roots['M'].volume = fs::FileSectorDevice::Open(fat16_, false);
  // The mount path is still set, so files keep going through the host backend; the volume is
  // handed to it as an extra source for label and type.
  ASSERT_TRUE(GetVolumeInformation("M:\\", label, sizeof(label), nullptr, nullptr, nullptr, fsName,
                                   sizeof(fsName)));
  EXPECT_STREQ(label, "CARD");
  EXPECT_STREQ(fsName, "FAT");

  EXPECT_FALSE(GetDiskFreeSpace("N:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), kErrorNotReady);
  EXPECT_FALSE(GetDiskFreeSpace("Q:\\", &spc, &bps, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

// The file benchmark's round: create, write 1 MB blocks from offset 0 in
// several passes, read them back, close and delete.
TEST_F(DriveApiTest, BenchmarkFileRoundTripOnEachDrive) {
  for (const char* drive : {"E:", "F:", "M:"}) {
    std::string name = std::string(drive) + "\\TESTFILE2.TMP";
    uint64_t freeBefore = 0;
    ASSERT_TRUE(
        GetDiskFreeSpaceEx((std::string(drive) + "\\").c_str(), nullptr, nullptr, &freeBefore));
    // The file doesn't exist yet, so kOpenAlways creates it and leaves kErrorSuccess. On an
    // existing file the same call succeeds with kErrorAlreadyExists.
    auto f = FileHandle::Create(name.c_str(), kGenericRead | kGenericWrite, 0, kOpenAlways,
                                kFileFlagWriteThrough | kFileFlagNoBuffering);
    ASSERT_TRUE(f) << drive << " " << GetLastError();
    EXPECT_EQ(GetLastError(), kErrorSuccess);
    std::string block = test::Pattern(1 << 20, 7);
    // Each pass seeks back to 0 and overwrites the same 2 MB, so the file must end at 2 MB and not
    // at 6 MB.
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(f->SetFilePointer(0, nullptr, kFileBegin), 0u);
      for (int mb = 0; mb < 2; ++mb) {
        uint32_t written = 0;
        ASSERT_TRUE(f->WriteFile(block.data(), 1 << 20, &written)) << drive;
        EXPECT_EQ(written, 1u << 20);
      }
      EXPECT_TRUE(f->FlushFileBuffers());
    }
    // Starts at a nonzero value to prove that GetFileSize writes the high half even when it is 0.
    uint32_t high = 9;
    EXPECT_EQ(f->GetFileSize(&high), 2u << 20);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(f->SetFilePointer(0, nullptr, kFileBegin), 0u);
    EXPECT_EQ(ReadAll(*f), block + block) << drive;
    EXPECT_TRUE(f->CloseHandle());
    EXPECT_FALSE(f->CloseHandle());
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_TRUE(DeleteFile(name.c_str())) << drive;
    uint64_t freeAfter = 0;
    ASSERT_TRUE(
        GetDiskFreeSpaceEx((std::string(drive) + "\\").c_str(), nullptr, nullptr, &freeAfter));
    // Other processes may use the host's disk during the test, so an exact match of free space is
    // asked of the two images alone.
    if (std::string(drive) != "M:") {
      EXPECT_EQ(freeAfter, freeBefore) << drive;
    }
  }
  test::FsckReport e = test::Fsck(fat16_);
  EXPECT_TRUE(e.clean) << e.output;
  test::FsckReport f = test::Fsck(fat32_);
  EXPECT_TRUE(f.clean) << f.output;
}

TEST_F(DriveApiTest, CreateFileDispositionsAndHandleErrors) {
  for (const char* drive : {"E:", "M:"}) {
    std::string d = drive;
    auto f = Open(d + "\\new.txt", kCreateNew);
    ASSERT_TRUE(f) << d;
    uint32_t n = 0;
    ASSERT_TRUE(f->WriteFile("hello world", 11, &n));
    f.reset();
    // On M the result depends on whether the host's file system ignores case, so the condition
    // lets either outcome pass there.
    EXPECT_FALSE(Open(d + "\\NEW.TXT", kCreateNew) && d == "E:");  // case ignored on FAT
    if (d == "E:") {
      EXPECT_EQ(GetLastError(), kErrorFileExists);
    }
    EXPECT_FALSE(Open(d + "\\missing.txt", kOpenExisting));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound) << d;
    EXPECT_FALSE(Open(d + "\\nofolder\\x.txt", kCreateAlways));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound) << d;
    f = Open(d + "\\new.txt", kOpenAlways);
    ASSERT_TRUE(f);
    // Opening an existing file with kOpenAlways succeeds and still sets this code, which is how a
    // caller learns that nothing was created.
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    // Seek past the end and write: the gap reads back as zeros.
    EXPECT_EQ(f->SetFilePointer(4, nullptr, kFileEnd), 15u);
    ASSERT_TRUE(f->WriteFile("!", 1, &n));
    // The pointer stands at 16 after the write, so moving back 100 would land at -84.
    EXPECT_EQ(f->SetFilePointer(-100, nullptr, kFileCurrent), kInvalidSetFilePointer);
    EXPECT_EQ(GetLastError(), kErrorNegativeSeek);
    f->SetFilePointer(0, nullptr, kFileBegin);
    EXPECT_EQ(ReadAll(*f), std::string("hello world") + std::string(4, '\0') + "!") << d;
    // SetEndOfFile cuts at the current pointer, so the seek to 5 decides the new size.
    f->SetFilePointer(5, nullptr, kFileBegin);
    EXPECT_TRUE(f->SetEndOfFile());
    EXPECT_EQ(f->GetFileSize(nullptr), 5u);
    f.reset();
    f = Open(d + "\\new.txt", kCreateAlways);
    ASSERT_TRUE(f);
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_EQ(f->GetFileSize(nullptr), 0u);
    f.reset();
    f = Open(d + "\\new.txt", kOpenExisting, kGenericRead);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->WriteFile("x", 1, &n));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    // Truncating needs write access, so asking for it with read access alone is a bad parameter
    // rather than a denied access.
    EXPECT_FALSE(Open(d + "\\new.txt", kTruncateExisting, kGenericRead));
    EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(Open(d + "\\Sub", kOpenExisting));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied) << d;
    EXPECT_FALSE(Open(d + "\\", kOpenExisting));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied) << d;
  }
  test::FsckReport e = test::Fsck(fat16_);
  EXPECT_TRUE(e.clean) << e.output;
  // The last kCreateAlways emptied the file and nothing was written after it, so an outside tool
  // must see no content.
  EXPECT_EQ(test::MtoolsRead(fat16_, "/new.txt"), "");
}

TEST_F(DriveApiTest, FoldersAttributesAndDeletes) {
  for (const char* drive : {"E:", "M:"}) {
    std::string d = drive;
    ASSERT_TRUE(CreateDirectory((d + "\\New Folder").c_str())) << d;
    EXPECT_FALSE(CreateDirectory((d + "\\New Folder").c_str()));
    EXPECT_EQ(GetLastError(), kErrorAlreadyExists);
    EXPECT_FALSE(CreateDirectory((d + "\\no\\such").c_str()));
    EXPECT_EQ(GetLastError(), kErrorPathNotFound) << d;
    // Compared for equality, not by mask: a new folder must carry the directory bit and no other.
    EXPECT_EQ(GetFileAttributes((d + "\\New Folder").c_str()), kFileAttributeDirectory);
    EXPECT_EQ(GetFileAttributes((d + "/a.txt").c_str()) & kFileAttributeDirectory, 0u);
    EXPECT_EQ(GetFileAttributes((d + "\\gone").c_str()), kInvalidFileAttributes);
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // The temporary handle closes at the end of the statement, leaving an empty file that is
    // enough to make the folder non-empty.
    ASSERT_TRUE(Open(d + "\\New Folder\\f.txt", kCreateNew));
    EXPECT_FALSE(RemoveDirectory((d + "\\New Folder").c_str()));
    EXPECT_EQ(GetLastError(), kErrorDirNotEmpty) << d;
    EXPECT_FALSE(RemoveDirectory((d + "\\a.txt").c_str()));
    EXPECT_EQ(GetLastError(), kErrorDirectoryName) << d;
    EXPECT_FALSE(DeleteFile((d + "\\New Folder").c_str()));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied) << d;
    EXPECT_TRUE(DeleteFile((d + "\\New Folder\\f.txt").c_str()));
    EXPECT_FALSE(DeleteFile((d + "\\New Folder\\f.txt").c_str()));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // The trailing separator gives an empty last name, which ResolvePath skips, so the path still
    // means the folder.
    EXPECT_TRUE(RemoveDirectory((d + "\\New Folder\\").c_str())) << d;
  }
  EXPECT_TRUE(std::filesystem::exists(mount_ + "/a.txt"));  // "M:\a.txt" is the mount's a.txt
  test::FsckReport e = test::Fsck(fat16_);
  EXPECT_TRUE(e.clean) << e.output;
}

// Comparing a host folder with a drive the way a folder compare walks them.
TEST_F(DriveApiTest, HostPathsListAlongsideDrivePaths) {
  std::string src = dir_.File("src");
  std::u16string wide;
  // The path has no drive letter, so it goes to the host backend. It mixes '/' and '\', and
  // ResolvePath splits at both.
  ASSERT_TRUE(fs::Utf8ToUtf16(src + "\\Sub\\*.*", wide));
  FindDataW w;
  FindHandle h = FindFirstFileW(wide.c_str(), &w);
  ASSERT_NE(h, kInvalidFindHandle);
  std::vector<std::u16string> names;
  do {
    names.push_back(w.cFileName);
  } while (FindNextFileW(h, &w));
  FindClose(h);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"inner.txt"}));
  auto host =
      FileHandle::Create((src + "\\Sub\\inner.txt").c_str(), kGenericRead, 0, kOpenExisting, 0);
  // The image was filled from `src`, so the contents must agree. The upper-case name is found
  // because FAT lookups ignore case.
  auto onDrive = FileHandle::Create("E:\\Sub\\INNER.TXT", kGenericRead, 0, kOpenExisting, 0);
  ASSERT_TRUE(host && onDrive);
  EXPECT_EQ(ReadAll(*host), ReadAll(*onDrive));
}

// A volume reformatted by raw writes while the drive root stays in use.
TEST_F(DriveApiTest, RawRewriteOfTheDriveIsSeen) {
  // Works on a copy in memory, so wiping it leaves the image file untouched.
  auto device = std::make_shared<fs::MemorySectorDevice>(test::ReadHostBytes(fat16_));
  resolver_->roots['G'].volume = device;
  auto f = Open("G:\\a.txt", kOpenExisting, kGenericRead);
  ASSERT_TRUE(f);
  // Listing once before the wipe makes the volume mount and fill its state, which the raw write
  // must then make stale.
  EXPECT_EQ(Find("G:\\a.txt"), std::vector<std::string>{"a.txt"});
  std::vector<uint8_t> blank(device->Bytes().size(), 0);
  // Zeroes the whole device beneath the mounted volume. The device object stays the same, so
  // VolumeForDevice hands out the same FatVolume, which has to notice the change itself.
  device->RawWrite(0, blank.data(), blank.size());
  uint32_t error = 0;
  EXPECT_TRUE(Find("G:\\*", &error).empty());
  EXPECT_EQ(error, kErrorUnrecognizedVolume);
  char buf[8];
  uint32_t n = 0;
  // The handle opened before the wipe must fail as well, and not return data from the old volume.
  EXPECT_FALSE(f->ReadFile(buf, sizeof(buf), &n));
  EXPECT_EQ(GetLastError(), kErrorUnrecognizedVolume);
}

}  // namespace
}  // namespace plat
