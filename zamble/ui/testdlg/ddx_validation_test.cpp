/*
 * Checks the field readers and the number texts by plain calls, with no dialog. The table runs
 * ReadIntField over accepted, out-of-range and malformed texts, and the remaining checks cover the
 * unsigned reader, the lenient reader and the float texts.
 */
#include "zamble/ui/testdlg/ddx_validation.h"

#include <gtest/gtest.h>

namespace zamble {
namespace {

TEST(DdxValidationTest, IntegerFieldsWithinTheirRange) {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* message;
  } cases[] = {
      {"100", true, 100, ""},
      {" 65535 ", true, 65535, ""},
      {"1", true, 1, ""},
      {"0", false, 7, "Please enter an integer between 1 and 65535."},
      {"65536", false, 7, "Please enter an integer between 1 and 65535."},
      {"-3", false, 7, "Please enter an integer between 1 and 65535."},
      {"12a", false, 7, "Please enter an integer."},
      {"", false, 7, "Please enter an integer."},
      {"99999999999999999999999", false, 7, "Please enter an integer."},
  };
  for (const Case& c : cases) {
    // The start value 7 matches none of the accepted numbers, so a failing row that still shows 7
    // proves the target was left alone.
    int value = 7;
    std::string message;
    EXPECT_EQ(ReadIntField(c.text, 1, 65535, &value, &message), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
  }

  uint32_t u = 5;
  std::string message;
  // The largest 32-bit number passes, which a reader working through a signed int could not
  // manage.
  EXPECT_TRUE(ReadUIntField("4294967295", 1, 4294967295u, &u, &message));
  EXPECT_EQ(u, 4294967295u);
  EXPECT_FALSE(ReadUIntField("-1", 1, 4294967295u, &u, &message));
  EXPECT_EQ(message, "Please enter a positive integer.");
  // "0" parses and fails only on the range, unlike "-1" above, so the message differs.
  EXPECT_FALSE(ReadUIntField("0", 1, 4294967295u, &u, &message));
  EXPECT_EQ(message, "Please enter an integer between 1 and 4294967295.");
  // Both failures leave the value of the first, successful call in place.
  EXPECT_EQ(u, 4294967295u);
}

TEST(DdxValidationTest, LeadingNumbersAndFloatTexts) {
  EXPECT_EQ(LeadingDecimal("12x"), 12u);
  EXPECT_EQ(LeadingDecimal("  7"), 7u);
  EXPECT_EQ(LeadingDecimal("x12"), 0u);
  EXPECT_EQ(LeadingDecimal(""), 0u);
  // The number needs more than 32 bits and stops at the largest 32-bit value instead of wrapping.
  EXPECT_EQ(LeadingDecimal("99999999999"), 4294967295u);
  // The %g format drops trailing zeros and the decimal point, so a whole number shows as an
  // integer would.
  EXPECT_EQ(FloatFieldText(8.0f), "8");
  EXPECT_EQ(FloatFieldText(0.5f), "0.5");
  EXPECT_EQ(DoubleFieldText(80.0), "80");
  EXPECT_EQ(DoubleFieldText(0.0), "0");
}

}  // namespace
}  // namespace zamble
