// The flash-ID record: what identification learns about the flash parts of a
// drive (maker and ID bytes, chip count, layout, chip size). The drive record
// carries the same 36 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trellon {

struct FlashIdRecord {
  uint8_t details = 0;      // 1 when the layout below comes from a valid RD page
  uint8_t maker = 0;        // JEDEC maker code (READ ID byte 0)
  uint8_t deviceCode = 0;   // flash device code of the controller status
  uint8_t readId[8] = {};   // READ ID bytes 1-8
  uint8_t flashCount = 0;   // chips, controller status byte 7
  uint8_t countPerDie = 0;  // chips divided by the dies per package of the cell type
  uint8_t pageKind = 0;     // 2 for flash with 256-byte pages, else 1
  uint8_t zones = 0;
  uint8_t reserved15 = 0;
  uint32_t blocksPerZone = 0;
  uint32_t pagesPerBlock = 0;
  uint32_t chipMB = 0;        // size of one flash chip in MB
  uint8_t wholeCylinder = 0;  // FAT builder rounds to whole cylinders
  uint8_t reserved29[3] = {};
  uint32_t rdSizeMB = 0;  // zones x blocks x pages / 2048, from the RD page
};
static_assert(sizeof(FlashIdRecord) == 36);
static_assert(offsetof(FlashIdRecord, blocksPerZone) == 16);
static_assert(offsetof(FlashIdRecord, chipMB) == 24);
static_assert(offsetof(FlashIdRecord, rdSizeMB) == 32);

}  // namespace trellon
