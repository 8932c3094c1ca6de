// The header sector of a burner or firmware image: "BtPramCd", two
// big-endian sizes at 16-17 and 18-19 and a copy count at 20. A file is
// sent only when its header describes it: the header sector, the first
// part and the second part times its count make up the file, whose last
// sector may be padded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trellon {

inline constexpr size_t kIspHeaderBytes = 512;

// True when the `size` bytes of `image` (the whole file) are an image whose
// header matches its length.
bool IsIspImageComplete(const uint8_t* image, uint64_t size);

}  // namespace trellon
