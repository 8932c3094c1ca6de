/*
 * Recognises file types by the first bytes of a sector and supplies the names that go with them.
 * DetectFileType returns a type id, which GetFileTypeExtension turns into an extension, while
 * kFileTypeTable lists the types in the filter's order. RarHeaderCrc works on the table from
 * BuildCrc32Table, so that has to be built first.
 */
#include "pelloria/pages/recovery/file_signatures.h"

#include <cstring>

#include "platform/fs/byte_order.h"

namespace pelloria {
namespace {

using plat::fs::Le32;

// Compares without the terminating zero; `s` must have offset + strlen(text) readable bytes.
bool at(const uint8_t* s, size_t offset, const char* text) {
  return std::memcmp(s + offset, text, std::strlen(text)) == 0;
}

}  // namespace

// Row order is the filter's order and differs from the ids: row 0 is AVI with id 3. An extension
// has room for three characters and its terminating zero.
const std::array<FileTypeEntry, 20> kFileTypeTable = {{
    {kTypeAvi, "Windows video", "AVI"},
    {kTypeBmp, "Windows bitmap", "BMP"},
    {kTypeOle2, "Word document", "DOC"},
    {kTypeGif, "Compuserve GIF", "GIF"},
    {kTypeJpeg, "Jpeg file", "JPG"},
    {kTypeQuickTime, "QuickTime movie", "MOV"},
    {kTypeMp3, "Mpeg audio", "MP3"},
    {kTypeMpeg, "Mpeg video", "MPG"},
    {kTypePdf, "Portable Document File", "PDF"},
    {kTypePng, "Portable Network Graphics", "PNG"},
    {kTypePps, "Powerpoint slideshow", "PPS"},
    {kTypePpt, "Powerpoint presentation", "PPT"},
    {kTypeRar, "Rar archive", "RAR"},
    {kTypeTiff, "Tagged Image File Format", "TIF"},
    {kTypeWav, "Waveform Audio", "WAV"},
    {kTypeAsf, "Windows Media Audio", "WMA"},
    {kTypeWmv, "Windows Media Video", "WMV"},
    {kTypeXls, "Excel spreadsheet", "XLS"},
    {kTypeZip, "Zip archive", "ZIP"},
    {kTypeNone, "none", "..."},
}};

// Indexed by id, so the order must follow FileTypeId: 4 gives "png", and 20 or more gives "000".
const char* GetFileTypeExtension(uint32_t id) {
  static const char* const kExtensions[] = {"000", "jpg", "mov", "avi", "png", "gif", "bmp",
                                            "tif", "mpg", "wmv", "wma", "wav", "mp3", "zip",
                                            "rar", "pdf", "doc", "xls", "ppt", "pps"};
  return id < sizeof kExtensions / sizeof kExtensions[0] ? kExtensions[id] : "000";
}

bool IsQuickTimeAtom(const uint8_t* b) {
  static const char* const kAtoms[] = {"mdat", "moov", "free", "skip", "wide", "pnot", "ftyp"};
  for (const char* a : kAtoms) {
    if (std::memcmp(b, a, 4) == 0) return true;
  }
  return false;
}

// The first match wins. A type missing from the mask is skipped, and later tests still get their
// turn.
uint32_t DetectFileType(const uint8_t* s, RecoveryTypeMask mask) {
  if (MaskHas(mask, kTypeJpeg) && s[0] == 0xFF && s[1] == 0xD8 &&
      (at(s, 6, "JFIF") || at(s, 6, "Exif"))) {
    return kTypeJpeg;
  }
  if (MaskHas(mask, kTypePng) && s[0] == 0x89 && at(s, 1, "PNG")) return kTypePng;
  if (MaskHas(mask, kTypeGif) && at(s, 0, "GIF8")) return kTypeGif;
  // "BM" alone is short enough to turn up by chance, so the low byte of the info header's size
  // must also be 40.
  if (MaskHas(mask, kTypeBmp) && at(s, 0, "BM") && s[14] == 0x28) return kTypeBmp;
  if (MaskHas(mask, kTypeTiff) && at(s, 0, "II*") && s[3] == 0) return kTypeTiff;
  // An atom starts with its four-byte size, so its name is at offset 4.
  if (MaskHas(mask, kTypeQuickTime) && IsQuickTimeAtom(s + 4)) return kTypeQuickTime;
  if (MaskHas(mask, kTypeAvi) && at(s, 0, "RIFF") && at(s, 8, "AVI")) return kTypeAvi;
  // Accepts start codes 00 00 01 B0 to BF, such as BA for a pack header.
  if (MaskHas(mask, kTypeMpeg) && s[0] == 0 && s[1] == 0 && s[2] == 1 && (s[3] >> 4) == 0xB) {
    return kTypeMpeg;
  }
  // Both types share the ASF header, so a mask with only kTypeWmv also yields kTypeAsf.
  if ((MaskHas(mask, kTypeAsf) || MaskHas(mask, kTypeWmv)) && Le32(s) == 0x75B22630u) {
    return kTypeAsf;
  }
  if (MaskHas(mask, kTypeWav) && at(s, 0, "RIFF") && at(s, 8, "WAVE")) return kTypeWav;
  if (MaskHas(mask, kTypeMp3) && s[0] == 0xFF && (s[1] == 0xFA || s[1] == 0xFB)) return kTypeMp3;
  if (MaskHas(mask, kTypeZip) && Le32(s) == 0x04034B50u) return kTypeZip;
  if (MaskHas(mask, kTypeRar) && at(s, 0, "Rar")) return kTypeRar;
  if (MaskHas(mask, kTypePdf) && at(s, 0, "%PDF")) return kTypePdf;
  // Word, Excel and PowerPoint files share this container signature; whichever of the four is
  // wanted, the answer is kTypeOle2.
  if ((MaskHas(mask, kTypeOle2) || MaskHas(mask, kTypeXls) || MaskHas(mask, kTypePpt) ||
       MaskHas(mask, kTypePps)) &&
      Le32(s) == 0xE011CFD0u) {
    return kTypeOle2;
  }
  return kTypeNone;
}

// Entry n is the byte n after eight shift steps. For n = 0x80, seven shifts leave 1 and the eighth
// gives 0xEDB88320.
std::array<uint32_t, 256> BuildCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  return table;
}

uint16_t RarHeaderCrc(const std::array<uint32_t, 256>& table, const uint8_t* bytes, size_t count) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) r = (r >> 8) ^ table[(r ^ bytes[i]) & 0xFF];
  // Subtracting from 0xFFFF inverts the low 16 bits, the CRC's final step: 0x1234 becomes 0xEDCB.
  // With no bytes the result is 0.
  return static_cast<uint16_t>(0xFFFF - (r & 0xFFFF));
}

}  // namespace pelloria
