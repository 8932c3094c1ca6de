/*
 * Exercises the image and the folder helper on the real file system: sparse growth, range limits
 * at the end, contents kept across a reopen, error text and folder creation. Each test builds its
 * own objects and shares no state with the others.
 */
#include "sim/storage/sparse_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

TEST(SparseImage, LargeImageTakesNoSpaceUntilWritten) {
  TempFolder folder;
  std::string path = folder / "big.img";
  const uint64_t size = 64ull << 30;  // 64 GiB
  std::string error;
  auto image = SparseImage::Open(path, size, &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->SizeBytes(), size);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
  // st_blocks counts 512-byte units, so this compares the space really allocated, not the 64 GiB
  // length, with 1 MiB.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);

  std::vector<uint8_t> sector(512, 0x5A), back(512, 0);
  EXPECT_TRUE(image->Write(size - 512, sector.data(), sector.size()));
  EXPECT_TRUE(image->Read(size - 512, back.data(), back.size()));
  EXPECT_EQ(back, sector);
  // Starts inside the image but needs 256 bytes past its end, so it must fail whole and not come
  // back short.
  EXPECT_FALSE(image->Read(size - 256, back.data(), back.size()));
  EXPECT_FALSE(image->Write(size, sector.data(), sector.size()));
}

TEST(SparseImage, ReopenKeepsContentsAndNeverShrinks) {
  TempFolder folder;
  std::string path = folder / "a.img";
  std::string error;
  {
    // The inner scope closes the first image, so the second Open works from the file alone.
    auto image = SparseImage::Open(path, 8192, &error);
    ASSERT_TRUE(image);
    uint8_t b[512];
    std::fill(std::begin(b), std::end(b), 0x11);
    ASSERT_TRUE(image->Write(1024, b, sizeof b));
  }
  auto image = SparseImage::Open(path, 4096, &error);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->SizeBytes(), 8192u);
  uint8_t b[512] = {};
  ASSERT_TRUE(image->Read(1024, b, sizeof b));
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[511], 0x11);
}

TEST(SparseImage, UnopenablePathGivesAClearError) {
  std::string error;
  // The parent folder is missing, and O_CREAT makes only the file itself.
  EXPECT_FALSE(SparseImage::Open("/nonexistent-folder/x/y.img", 512, &error));
  EXPECT_NE(error.find("/nonexistent-folder/x/y.img"), std::string::npos);
}

TEST(MakeFolders, CreatesNestedFoldersAndRefusesAFile) {
  TempFolder folder;
  std::string error;
  EXPECT_TRUE(MakeFolders(folder / "a/b/c", &error)) << error;
  struct stat st {};
  EXPECT_EQ(::stat((folder / "a/b/c").c_str(), &st), 0);
  FILE* f = std::fopen((folder / "file").c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_FALSE(MakeFolders(folder / "file", &error));
}

}  // namespace
}  // namespace sim
