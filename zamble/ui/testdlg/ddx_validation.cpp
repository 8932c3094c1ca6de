/*
 * Turns the text of number fields into integers and floating-point members into text. The two
 * strict readers share ParseWhole, which accepts only a whole number in 64 bits, and then check
 * the width of the target type before the field's own range, so each failure gets its own message.
 * LeadingDecimal is the lenient reader: it stops at the first character that does not fit and
 * never fails.
 */
#include "zamble/ui/testdlg/ddx_validation.h"

#include <cctype>
#include <limits>

#include "platform/base/format.h"

namespace zamble {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Parses [blanks][sign]digits[blanks]; false for anything else or overflow
// of a 64-bit magnitude.
bool ParseWhole(const std::string& text, bool allowSign, int64_t* out) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (allowSign && i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t digits = i;
  int64_t magnitude = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Stopping here keeps the next step from overflowing, since ten times the largest magnitude
    // let through, plus 9, still fits. The few 64-bit values refused early are far beyond what
    // either caller accepts.
    if (magnitude > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  // Without a digit after the blanks and sign, as in "" or "-", there is no number.
  if (i == digits) return false;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return false;
  *out = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool ReadIntField(const std::string& text, int lower, int upper, int* value, std::string* message) {
  int64_t v = 0;
  // The test against the int limits comes before the cast below, which would otherwise change the
  // value silently.
  if (!ParseWhole(text, true, &v) || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    *message = "Please enter an integer.";
    return false;
  }
  if (v < lower || v > upper) {
    *message = plat::Format("Please enter an integer between %d and %d.", lower, upper);
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

bool ReadUIntField(const std::string& text, uint32_t lower, uint32_t upper, uint32_t* value,
                   std::string* message) {
  int64_t v = 0;
  // Signs are not allowed here, so "-1" already fails to parse and gets this message instead of
  // the range one.
  if (!ParseWhole(text, false, &v) || v > std::numeric_limits<uint32_t>::max()) {
    *message = "Please enter a positive integer.";
    return false;
  }
  if (v < lower || v > upper) {
    *message = plat::Format("Please enter an integer between %u and %u.", lower, upper);
    return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

uint32_t LeadingDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t v = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Clamping after each digit keeps v within 32 bits, so the next multiplication by ten cannot
    // overflow 64 bits however long the text is.
    if (v > std::numeric_limits<uint32_t>::max()) v = std::numeric_limits<uint32_t>::max();
    ++i;
  }
  // A negative count reads as its 32-bit pattern, as an int stored in an
  // unsigned member would.
  return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

// Six significant digits are what a float surely holds, so 0.5f shows as "0.5" without digits of
// rounding noise.
std::string FloatFieldText(float value) {
  return plat::Format("%.*g", std::numeric_limits<float>::digits10, static_cast<double>(value));
}

std::string DoubleFieldText(double value) {
  return plat::Format("%.*g", std::numeric_limits<double>::digits10, value);
}

}  // namespace zamble
