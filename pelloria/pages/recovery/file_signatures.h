// The file types the full scan knows: the filter's table, the extensions
// of carved files, and the signature test on a sector's first bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelloria {

enum FileTypeId : uint32_t {
  kTypeNone = 0,
  kTypeJpeg = 1,
  kTypeQuickTime = 2,
  kTypeAvi = 3,
  kTypePng = 4,
  kTypeGif = 5,
  kTypeBmp = 6,
  kTypeTiff = 7,
  kTypeMpeg = 8,
  kTypeWmv = 9,
  kTypeAsf = 10,  // shown as "wma"
  kTypeWav = 11,
  kTypeMp3 = 12,
  kTypeZip = 13,
  kTypeRar = 14,
  kTypePdf = 15,
  kTypeOle2 = 16,  // shown as "doc"
  kTypeXls = 17,
  kTypePpt = 18,
  kTypePps = 19,
};

struct FileTypeEntry {
  uint32_t id;
  char description[64];
  char extension[4];
};

// The filter's rows in order, closed by the entry of id 0.
extern const std::array<FileTypeEntry, 20> kFileTypeTable;

// Set of type ids, bit n for id n.
using RecoveryTypeMask = uint64_t;
// The mask of the filter's last row: every type.
constexpr RecoveryTypeMask kAllFileTypes = 0xFFFFFFFFull;

inline bool MaskHas(RecoveryTypeMask mask, uint32_t id) {
  return id < 64 && (mask >> id & 1);
}

// The lower-case extension of carved files of type `id`; "000" for others.
const char* GetFileTypeExtension(uint32_t id);

// Whether the four bytes name one of the QuickTime atoms the scan follows.
bool IsQuickTimeAtom(const uint8_t* bytes);

// The type whose signature starts `sector` (512 bytes), among the types in
// `mask`; 0 for none.
uint32_t DetectFileType(const uint8_t* sector, RecoveryTypeMask mask);

// The table of the reflected CRC-32 (polynomial 0xEDB88320).
std::array<uint32_t, 256> BuildCrc32Table();
// The low 16 bits of the CRC-32 of `count` bytes: a RAR header's check.
uint16_t RarHeaderCrc(const std::array<uint32_t, 256>& table, const uint8_t* bytes, size_t count);

}  // namespace pelloria
