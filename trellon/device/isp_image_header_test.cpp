/*
 * Checks IsIspImageComplete from two sides. The first test feeds it images built by Image, whose
 * header and length are set apart so that they can agree or disagree. The second runs it on
 * headers filled in by the shared DeclareIspImageSizes helper, so that images other tests build
 * with it count as complete.
 */
#include "trellon/device/isp_image_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trellon/device/test_support.h"

namespace trellon {
namespace {

// An image of `size` bytes whose header declares `first`, `second` and `count`.
std::string Image(size_t size, uint16_t first, uint16_t second, uint8_t count,
                  const char* magic = "BtPramCd") {
  std::string bytes(size, 'x');
  std::memcpy(bytes.data(), magic, std::min<size_t>(8, size));
  // Byte 20 is the last header byte written, so shorter images keep only their magic and filler.
  // Sizes go high byte first: 1000 is stored as 03 E8.
  if (size >= 21) {
    bytes[16] = static_cast<char>(first >> 8);
    bytes[17] = static_cast<char>(first);
    bytes[18] = static_cast<char>(second >> 8);
    bytes[19] = static_cast<char>(second);
    bytes[20] = static_cast<char>(count);
  }
  return bytes;
}

TEST(IspImageHeaderTest, HeaderMustDescribeTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"one part", Image(512 + 1000, 1000, 0, 0), true},
      {"two parts", Image(512 + 1000 + 3 * 200, 1000, 200, 3), true},
      {"zeros up to the end of the last sector", Image(1536, 1000, 0, 0), true},
      {"truncated", Image(512 + 999, 1000, 0, 0), false},
      {"longer than declared", Image(512 + 1000 + 512, 1000, 0, 0), false},
      {"second part without copies", Image(2048, 1000, 200, 0), false},
      {"copies without a second part", Image(2048, 1000, 0, 2), false},
      {"header alone", Image(512, 0, 0, 0), false},
      {"three bytes", std::string("Bt!"), false},
      {"empty", std::string(), false},
      {"only Bt", Image(1512, 1000, 0, 0, "BtXXXXXX"), false},
      {"upper case", Image(1512, 1000, 0, 0, "BTPramCd"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsIspImageComplete(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.complete)
        << c.what;
  }
  // The size is plausible, so only the null test can refuse this call before the magic is read.
  EXPECT_FALSE(IsIspImageComplete(nullptr, 4096));
}

TEST(IspImageHeaderTest, TestImagesDeclareTheirSizes) {
  // Behind the header, 70000 leaves 69488 bytes, more than a 16-bit first size can hold, so the
  // second part must carry some.
  for (size_t size : {size_t{1024}, size_t{70000}, size_t{131072}}) {
    std::string bytes(size, 'x');
    std::memcpy(bytes.data(), "BtPramCd", 8);
    testing::DeclareIspImageSizes(bytes);
    EXPECT_TRUE(IsIspImageComplete(reinterpret_cast<const uint8_t*>(bytes.data()), size)) << size;
  }
}

}  // namespace
}  // namespace trellon
