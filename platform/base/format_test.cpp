/*
 * Checks printf results and output longer than the formatter's 512-byte stack buffer.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(Format, PrintfSemantics) {
  EXPECT_EQ(Format("%c: %s", 'E', "ready"), "E: ready");
  EXPECT_EQ(Format("%02X %02X", 0x0A, 0xFF), "0A FF");
  // 2.25 is exact in binary, so the tie rounds to the even digit, 2.2, padded to width 5.
  EXPECT_EQ(Format("%-4d|%5.1f", 7, 2.25), "7   |  2.2");
}

TEST(Format, LongOutputIsNotCut) {
  std::string big(5000, 'x');
  EXPECT_EQ(Format("[%s]", big.c_str()).size(), 5002u);
  std::string s = "a";
  AppendFormat(s, "%s%d", big.c_str(), 42);
  EXPECT_EQ(s.size(), 5003u);
  EXPECT_EQ(s.substr(s.size() - 2), "42");
}

}  // namespace
}  // namespace plat
