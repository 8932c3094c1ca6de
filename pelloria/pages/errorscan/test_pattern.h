// The error scan's test pattern: every sector carries its own number, so a
// card that maps two addresses onto one place shows it on reading back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelloria {

// 512 bytes for sector `sector`: "%07X%09d" of the number (first 16
// characters), the bytes 0..255, "AaBb..Zz", then k * 101 mod 256.
void FillTestPattern(uint8_t* out, uint32_t sector);
// Patterns of `count` consecutive sectors from `first`.
void FillTestPatterns(uint8_t* out, uint32_t first, uint32_t count);
// The same for a buffer that already holds `count` patterns (of any
// sectors): only the 16 bytes of each sector's number are written again.
void RenumberTestPatterns(uint8_t* out, uint32_t first, uint32_t count);
// Number of bytes of `count` sectors from `first` in `data` that differ
// from their patterns.
size_t CountPatternDifferences(const uint8_t* data, uint32_t first, uint32_t count);
// Number of bytes at which the two buffers differ.
size_t CountDifferentBytes(const uint8_t* a, const uint8_t* b, size_t length);

}  // namespace pelloria
