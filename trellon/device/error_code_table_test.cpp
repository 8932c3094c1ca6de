/*
 * Checks the lookup at the table's first and last rows and at some between, then the fallback for
 * ids outside it.
 */
#include "trellon/device/error_code_table.h"

#include <gtest/gtest.h>

#include "platform/base/trace.h"

namespace trellon {
namespace {

TEST(ErrorCodeTableTest, MapsMessagesToTheirDisplayCodes) {
  CErrorCodeTable table;
  struct Case {
    int id;
    int code;
  } cases[] = {{0, 0},        {225, 0x1001}, {280, 0xF901}, {284, 0x1501},
               {127, 0x8010}, {150, 0xF001}, {274, 0x3D01}, {197, 0x8401}};
  for (const Case& c : cases) EXPECT_EQ(table.GetErrorCode(c.id), c.code) << c.id;
}

// Neither 198 nor -257 has a row. The trace is cleared first so that the two lines counted come
// from these two lookups.
TEST(ErrorCodeTableTest, UnknownIdsGiveFeedAndATraceLine) {
  CErrorCodeTable table;
  plat::ClearTrace();
  EXPECT_EQ(table.GetErrorCode(198), 0xFEED);
  EXPECT_EQ(table.GetErrorCode(-257), 0xFEED);
  auto lines = plat::TraceLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GetErrorCode:: Unknown code: 198\r\n");
}

}  // namespace
}  // namespace trellon
