// How long a carved file is, worked out from its own structure, reading
// the card from the file's first sector on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pelloria/device/card_device.h"

namespace pelloria {

// Sectors the PNG and GIF searches look at from the file's first sector.
constexpr uint32_t kCarveSearchSectors = 40960;
// Sectors the ZIP and PDF end searches look at: as far as a file that can
// be listed (at most 2^31 - 1 bytes) reaches.
constexpr uint64_t kCarveEndSearchSectors = (uint64_t{0x7FFFFFFF} + 511) / 512;
// Sectors one read of the length parsers takes.
constexpr uint32_t kCarveReadSectors = 128;

// Reads bytes at offsets from a file's first sector, kCarveReadSectors at a
// time; where such a read fails, two sectors at a time. A failed read counts
// one read error; bytes past the card are never read.
class CarveReader {
 public:
  CarveReader(const CardDevice& card, uint32_t firstSector, uint32_t* readErrors)
      : card_(card), first_(firstSector), errors_(readErrors), window_(kCarveReadSectors * 512) {}
  bool Read(uint64_t offset, void* out, size_t count);
  // The bytes read from `offset` on, `*available` of them, to the end of the
  // read that holds it; null past the card or when the read failed. The
  // pointer is good until the next call.
  const uint8_t* View(uint64_t offset, size_t* available);
  // The card sector that holds `offset`.
  uint32_t SectorOf(uint64_t offset) const {
    uint64_t s = first_ + offset / 512;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(s);
  }

 private:
  bool Load(uint64_t sector);

  const CardDevice& card_;
  uint32_t first_;
  uint32_t* errors_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  uint32_t windowSectors_ = 0;
};

// Called by the long parsers with the card sector they have reached; false
// when the scan is to stop (the parser then answers 0).
using CarveProgress = std::function<bool(uint32_t sector)>;

// The length in bytes of the file of `*type` that starts at `firstSector`;
// below 2 means no file. The ASF and OLE2 parsers may change `*type`. A
// length that would reach past the end of the card is no file either. Read
// failures are added to `*readErrors`.
int64_t GetCarvedFileLength(const CardDevice& card, uint32_t firstSector, uint32_t* type,
                            uint32_t* readErrors, const CarveProgress& progress);

}  // namespace pelloria
