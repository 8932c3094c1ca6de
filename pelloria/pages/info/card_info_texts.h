// The Info page's card and reader texts, worked out from the selected drive's
// record and the file system mounted on its letter.
#pragma once

#include <string>

#include "pelloria/device/card_device.h"

namespace pelloria {

struct CardInfoTexts {
  std::string capacityMb;       // "%u MB" of the whole card
  std::string capacityBytes;    // "%llu bytes"
  std::string capacitySectors;  // "%u sectors"
  std::string fileSystem;       // the volume's file system, or "n/a"
  std::string used;             // "%u MB (%u %%)", or "n/a"
  std::string free;
  std::string name;  // INQUIRY vendor and product
  std::string version;
};

// The capacity texts come from READ CAPACITY (the whole card); file system
// and space from the volume the drive letter names.
CardInfoTexts MakeCardInfoTexts(const CardDevice& card);

// "used" and "free" of a volume of `totalBytes` with `freeBytes` free.
void FormatSpaceTexts(uint64_t totalBytes, uint64_t freeBytes, std::string* used,
                      std::string* free);

}  // namespace pelloria
