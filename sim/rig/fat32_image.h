// Makes the file system of a fresh simulated card: a partition table with one
// FAT32 partition, and an empty FAT32 volume in it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/storage/sparse_image.h"

namespace sim {

// Writes an empty FAT32 volume over sectors [first, first + count) of the
// image (512-byte sectors). False with *error when the range is too small
// for FAT32 or the image cannot be written.
bool FormatFat32(SparseImage& image, uint64_t first, uint64_t count, const std::string& label,
                 uint32_t volumeId, std::string* error);

// Writes a master boot record with one partition of `type` over
// [first, first + count).
bool WritePartitionTable(SparseImage& image, uint64_t first, uint64_t count, uint8_t type,
                         uint32_t diskSignature, std::string* error);

}  // namespace sim
