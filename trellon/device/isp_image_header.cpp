#include "trellon/device/isp_image_header.h"

#include <cstring>

namespace trellon {

bool IsIspImageComplete(const uint8_t* image, uint64_t size) {
  if (image == nullptr || size < kIspHeaderBytes) return false;
  if (std::memcmp(image, "BtPramCd", 8) != 0) return false;
  const uint64_t first = uint64_t{image[16]} << 8 | image[17];
  const uint64_t second = uint64_t{image[18]} << 8 | image[19];
  const uint64_t count = image[20];
  // A second part needs copies, and copies need a second part.
  if ((second == 0) != (count == 0)) return false;
  const uint64_t declared = kIspHeaderBytes + first + second * count;
  if (declared <= kIspHeaderBytes) return false;  // nothing behind the header
  // The file holds every declared byte and at most the padding of its last sector.
  auto sectors = [](uint64_t bytes) { return (bytes + 511) / 512; };
  return size >= declared && sectors(size) == sectors(declared);
}

}  // namespace trellon
