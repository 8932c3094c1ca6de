/*
 * Works out the Info page's texts for one card. The capacity texts come from the record's sector
 * count, while file system and space are asked from the volume at the drive letter and stay "n/a"
 * when that fails. FormatSpaceTexts derives used and free from the same cut megabytes, so the two
 * add up to the total.
 */
#include "pelloria/pages/info/card_info_texts.h"

#include <algorithm>
#include <cstring>

#include "platform/base/format.h"
#include "platform/fs/volume_info.h"

namespace pelloria {
namespace {
constexpr const char* kNotAvailable = "n/a";
constexpr uint32_t kFileSystemNameChars = 100;
}  // namespace

void FormatSpaceTexts(uint64_t totalBytes, uint64_t freeBytes, std::string* used,
                      std::string* free) {
  // Keeps both subtractions below from wrapping when more is reported free than the volume holds.
  freeBytes = std::min(freeBytes, totalBytes);
  uint64_t totalMb = totalBytes >> 20;
  uint64_t freeMb = freeBytes >> 20;
  // The share comes from the megabytes; a volume below 1 MB has none, so
  // its bytes give it.
  uint64_t p = totalMb > 0      ? freeMb * 100 / totalMb
               : totalBytes > 0 ? freeBytes * 100 / totalBytes
                                : 0;
  *free = plat::Format("%llu MB (%llu %%)", static_cast<unsigned long long>(freeMb),
                       static_cast<unsigned long long>(p));
  *used = plat::Format("%llu MB (%llu %%)", static_cast<unsigned long long>(totalMb - freeMb),
                       static_cast<unsigned long long>(100 - p));
}

CardInfoTexts MakeCardInfoTexts(const CardDevice& card) {
  CardInfoTexts t;
  // 2048 sectors of 512 bytes make a megabyte, and the shift cuts: 4095 sectors give "1 MB".
  t.capacityMb = plat::Format("%u MB", card.capacity >> 11);
  // Widened before multiplying, because from 8388608 sectors (4 GB) on the product no longer fits
  // 32 bits.
  t.capacityBytes =
      plat::Format("%llu bytes", static_cast<unsigned long long>(uint64_t{card.capacity} * 512));
  t.capacitySectors = plat::Format("%u sectors", card.capacity);
  std::string root = plat::Format("%c:\\", card.Letter());

  t.fileSystem = kNotAvailable;
  if (card.sectorCount > 0 && card.driveIndex > 0) {
    char name[kFileSystemNameChars + 1] = {};
    if (plat::GetVolumeInformation(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                                   sizeof name)) {
      // The array has one char more than the name limit, so this index is inside it.
      name[kFileSystemNameChars] = 0;
      t.fileSystem = name;
    }
  }
  t.used = t.free = kNotAvailable;
  uint64_t caller = 0, total = 0, free = 0;
  if (card.driveIndex > 0 && plat::GetDiskFreeSpaceEx(root.c_str(), &caller, &total, &free)) {
    FormatSpaceTexts(total, free, &t.used, &t.free);
  }
  // The record's texts are terminated within their arrays; copy no further.
  t.name.assign(card.productText, strnlen(card.productText, sizeof card.productText));
  t.version.assign(card.revision, strnlen(card.revision, sizeof card.revision));
  return t;
}

}  // namespace pelloria
