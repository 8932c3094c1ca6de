#include "pelloria/pages/errorscan/test_pattern.h"

#include <cstring>

namespace pelloria {
namespace {

// The 496 bytes after the number are the same in every sector.
struct FixedTail {
  uint8_t bytes[496];
  FixedTail() {
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    for (int j = 0; j < 26; ++j) {
      bytes[256 + 2 * j] = static_cast<uint8_t>('A' + j);
      bytes[257 + 2 * j] = static_cast<uint8_t>('a' + j);
    }
    for (int k = 0; k < 188; ++k) bytes[308 + k] = static_cast<uint8_t>(k * 101 % 256);
  }
};

const FixedTail& tail() {
  static const FixedTail t;
  return t;
}

// "%07X%09u" of the number into `text`; returns its length (16 to 18).
size_t numberText(uint32_t sector, char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t hexDigits = sector >= (1u << 28) ? 8 : 7;
  for (size_t i = 0; i < hexDigits; ++i) {
    text[hexDigits - 1 - i] = kHex[(sector >> (4 * i)) & 0xF];
  }
  size_t decDigits = sector >= 1000000000u ? 10 : 9;
  uint32_t v = sector;
  for (size_t i = 0; i < decDigits; ++i, v /= 10) {
    text[hexDigits + decDigits - 1 - i] = static_cast<char>('0' + v % 10);
  }
  return hexDigits + decDigits;
}

// The number texts of consecutive sectors: the first is formatted in full,
// each next one is counted up in place, digit by digit. Where the count of
// digits changes (2^28, 10^9) or the number wraps, it is formatted again.
class NumberTexts {
 public:
  explicit NumberTexts(uint32_t sector) : sector_(sector) { format(); }
  const char* text() const { return text_; }
  void Next() {
    ++sector_;
    if (sector_ == 0 || sector_ == (1u << 28) || sector_ == 1000000000u) return format();
    size_t i = hexDigits_ + decDigits_ - 1;
    while (text_[i] == '9') text_[i--] = '0';
    ++text_[i];
    i = hexDigits_ - 1;
    while (text_[i] == 'F') text_[i--] = '0';
    text_[i] = text_[i] == '9' ? 'A' : static_cast<char>(text_[i] + 1);
  }

 private:
  void format() {
    size_t length = numberText(sector_, text_);
    hexDigits_ = sector_ >= (1u << 28) ? 8 : 7;
    decDigits_ = length - hexDigits_;
  }
  uint32_t sector_;
  size_t hexDigits_ = 7;
  size_t decDigits_ = 9;
  char text_[20];
};

}  // namespace

void FillTestPattern(uint8_t* out, uint32_t sector) {
  char text[20];
  numberText(sector, text);
  std::memcpy(out, text, 16);
  std::memcpy(out + 16, tail().bytes, sizeof tail().bytes);
}

void FillTestPatterns(uint8_t* out, uint32_t first, uint32_t count) {
  NumberTexts number(first);
  for (uint32_t i = 0; i < count; ++i, number.Next()) {
    uint8_t* sector = out + size_t{i} * 512;
    std::memcpy(sector, number.text(), 16);
    std::memcpy(sector + 16, tail().bytes, sizeof tail().bytes);
  }
}

void RenumberTestPatterns(uint8_t* out, uint32_t first, uint32_t count) {
  NumberTexts number(first);
  for (uint32_t i = 0; i < count; ++i, number.Next()) {
    std::memcpy(out + size_t{i} * 512, number.text(), 16);
  }
}

size_t CountPatternDifferences(const uint8_t* data, uint32_t first, uint32_t count) {
  size_t n = 0;
  NumberTexts number(first);
  for (uint32_t i = 0; i < count; ++i, number.Next()) {
    const uint8_t* sector = data + size_t{i} * 512;
    const uint8_t* head = reinterpret_cast<const uint8_t*>(number.text());
    // Most sectors match: two block compares settle them.
    if (std::memcmp(sector, head, 16) == 0 &&
        std::memcmp(sector + 16, tail().bytes, sizeof tail().bytes) == 0) {
      continue;
    }
    n += CountDifferentBytes(sector, head, 16);
    n += CountDifferentBytes(sector + 16, tail().bytes, sizeof tail().bytes);
  }
  return n;
}

size_t CountDifferentBytes(const uint8_t* a, const uint8_t* b, size_t length) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) n += a[i] != b[i];
  return n;
}

}  // namespace pelloria
