/*
 * Works out how many bytes a file takes up from its own bytes, starting at a given card sector.
 * GetCarvedFileLength builds one Parser, whose Length picks the routine for the type: some read a
 * size from a header, some walk records until one does not fit, and some search for an end mark.
 * Their bytes come through a single CarveReader, which keeps the last block read so that nearby
 * offsets need no new device read. The routines may answer with lengths no card could hold,
 * because the check against the card's end comes last.
 */
#include "pelloria/pages/recovery/carved_length.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "pelloria/device/sector_io.h"
#include "pelloria/pages/recovery/file_signatures.h"
#include "platform/fs/byte_order.h"

namespace pelloria {
namespace {

using plat::fs::Le16;
using plat::fs::Le32;

uint32_t be16(const uint8_t* p) {
  return uint32_t{p[0]} << 8 | p[1];
}
uint32_t be32(const uint8_t* p) {
  return be16(p) << 16 | be16(p + 2);
}

// Serves one file. It keeps references to the card and the progress callback, so both must outlive
// it.
class Parser {
 public:
  Parser(const CardDevice& card, uint32_t first, uint32_t* errors, const CarveProgress& progress)
      : card_(card), first_(first), in_(card, first, errors), progress_(progress) {}

  int64_t Length(uint32_t* type) {
    switch (*type) {
      case kTypeQuickTime:
        return quickTime();
      case kTypeAvi:
      case kTypeWav:
        return riff();
      case kTypePng:
        return png();
      case kTypeGif:
        return gif();
      case kTypeBmp:
        return bmp();
      case kTypeTiff:
        return tiff();
      case kTypeMpeg:
        return mpeg();
      case kTypeAsf:
        return asf(type);
      case kTypeMp3:
        return mp3();
      case kTypeZip:
        return zip();
      case kTypeRar:
        return rar();
      case kTypePdf:
        return pdf();
      case kTypeOle2:
        return ole2(type);
      default:
        return 0;
    }
  }

 private:
  bool progress(uint64_t offset) { return progress_(in_.SectorOf(offset)); }
  // Sectors from the first one to the end of the card.
  uint64_t sectorsLeft() const { return card_.sectorCount - uint64_t{first_}; }

  // Walks the top-level atoms; the offset where the chain breaks off is the length. Atoms of 24
  // and 1000 bytes give 1024.
  int64_t quickTime() {
    uint64_t offset = 0;
    uint8_t h[8];
    while (in_.Read(offset, h, 8) && IsQuickTimeAtom(h + 4)) {
      uint32_t size = be32(h);
      // A size of 0 would leave the offset in place and the loop would never end.
      if (size == 0) break;
      offset += size;
    }
    return static_cast<int64_t>(offset);
  }

  int64_t riff() {
    uint8_t h[8];
    // The RIFF size leaves out the 8 bytes up to its own end, so a field of 1000 means 1008 bytes.
    // Widening first keeps the sum from wrapping.
    return in_.Read(0, h, 8) ? int64_t{Le32(h + 4)} + 8 : 0;
  }

  int64_t bmp() {
    uint8_t h[6];
    return in_.Read(0, h, 6) ? int64_t{Le32(h + 2)} : 0;
  }

  // Searches the windows from the first sector on for `text` starting in
  // the window's first sector.
  int64_t png() {
    uint8_t w[516];
    uint64_t limit = std::min<uint64_t>(kCarveSearchSectors, sectorsLeft());
    for (uint64_t k = 0; k < limit; ++k) {
      uint64_t base = k * 512;
      // The extra 4 bytes let a mark that starts near the sector's end be compared whole. The
      // card's last sector has nothing after it, and asking for more would make the read fail.
      size_t n = k + 1 < sectorsLeft() ? sizeof w : 512;
      if (!in_.Read(base, w, n)) return 0;
      for (size_t j = 0; j < 512 && j + 4 <= n; ++j) {
        // The mark's 4 bytes and the 4-byte CRC behind it close the file: a mark at offset 1000
        // gives 1008.
        if (std::memcmp(w + j, "IEND", 4) == 0) return static_cast<int64_t>(base + j + 8);
      }
      if (!progress(base)) return 0;
    }
    return 0;
  }

  int64_t gif() {
    uint8_t s[512];
    uint64_t limit = std::min<uint64_t>(kCarveSearchSectors, sectorsLeft());
    for (uint64_t k = 0; k < limit; ++k) {
      if (!in_.Read(k * 512, s, 512)) return 0;
      for (size_t j = 0; j < 512; ++j) {
        // The trailer byte must follow a zero byte, except at the start of a sector, where the
        // byte before it is not in the buffer.
        if (s[j] != 0x3B || (j > 0 && s[j - 1] != 0)) continue;
        size_t z = j + 1;
        while (z < 512 && s[z] == 0) ++z;
        // Only zeros up to the sector's end confirm the trailer. Found at byte 99 of sector 2, it
        // gives 2 * 512 + 99 + 1 = 1124.
        if (z == 512) return static_cast<int64_t>(k * 512 + j + 1);
      }
      if (!progress(k * 512)) return 0;
    }
    return 0;
  }

  // The last element of a TIFF entry's value, or its value field.
  bool tiffValue(const uint8_t* e, uint32_t* out) {
    uint32_t kind = Le16(e + 2), count = Le32(e + 4), value = Le32(e + 8);
    if (count <= 1) {
      *out = kind == 3 ? Le16(e + 8) : value;
      return true;
    }
    uint8_t v[4];
    uint32_t width = kind == 3 ? 2 : 4;
    // For more than one element the field is an offset to them. With value 1000, count 5 and
    // 2-byte elements, the last one is read at 1008.
    if (!in_.Read(uint64_t{value} + uint64_t{count - 1} * width, v, width)) return false;
    *out = kind == 3 ? Le16(v) : Le32(v);
    return true;
  }

  // Takes the last strip's offset (tag 273) plus its byte count (tag 279) as the end of the file:
  // 8000 and 500 give 8500. If both tags are absent the sum is 0, which means no file.
  int64_t tiff() {
    uint8_t h[8], c[2], e[12];
    if (!in_.Read(0, h, 8)) return 0;
    uint64_t ifd = Le32(h + 4);
    if (!in_.Read(ifd, c, 2)) return 0;
    uint32_t start = 0, size = 0;
    for (uint32_t n = 0; n < Le16(c); ++n) {
      if (!in_.Read(ifd + 2 + uint64_t{n} * 12, e, 12)) return 0;
      uint32_t tag = Le16(e);
      if (tag == 273 && !tiffValue(e, &start)) return 0;
      if (tag == 279 && !tiffValue(e, &size)) return 0;
    }
    return int64_t{start} + size;
  }

  int64_t mpeg() {
    uint64_t offset = 0;
    uint8_t h[14];
    if (!progress(0)) return 0;
    while (in_.Read(offset, h, 6) && h[0] == 0 && h[1] == 0 && h[2] == 1) {
      if (h[3] == 0xBA) {
        if (!in_.Read(offset, h, 14)) break;
        // Zeros at bytes 12 and 13 are taken as the start of the next start code, so this pack
        // header is 12 bytes long, not 14.
        offset += h[12] == 0 && h[13] == 0 ? 12 : 14;
      } else {
        // The length field does not count the 6 bytes before the data, so 2028 moves the offset by
        // 2034. It moves by at least 6 even for a length of 0.
        offset += be16(h + 4) + 6;
      }
      if (!progress(offset)) return 0;
    }
    return static_cast<int64_t>(offset);
  }

  int64_t asf(uint32_t* type) {
    uint8_t h[30], o[44];
    if (!in_.Read(0, h, 30)) return 0;
    // One byte is read, so the walk ends after at most 255 objects even if an object's size is 0.
    uint32_t objects = h[24];
    int64_t length = 0;
    uint64_t at = 30;
    for (uint32_t n = 0; n < objects; ++n) {
      // A failed read ends the walk but keeps a length already found.
      if (!in_.Read(at, o, sizeof o)) break;
      uint32_t id = Le32(o);
      if (id == 0x8CABDCA1u) length = Le32(o + 40);
      if (id == 0xB7DC0791u && Le32(o + 24) == 0xBC19EFC0u) *type = kTypeWmv;
      at += Le32(o + 16);
      if (!progress(at)) return 0;
    }
    return length;
  }

  int64_t mp3() {
    static const uint32_t kRates[] = {44100, 48000, 32000};
    static const uint32_t kBitRates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320, 0};
    uint64_t offset = 0;
    uint32_t frames = 0;
    uint8_t h[3];
    if (!progress(0)) return 0;
    while (in_.Read(offset, h, 3) && h[0] == 0xFF && (h[1] == 0xFA || h[1] == 0xFB)) {
      uint32_t rate = (h[2] >> 2) & 3;
      // Index 3 would read past the end of kRates.
      if (rate == 3) return 0;
      // Kilobits times 144000 over the sample rate, plus the padding bit: 128 at 44100 gives 417,
      // or 418 when padded.
      uint32_t frame = kBitRates[h[2] >> 4] * 144000 / kRates[rate] + ((h[2] >> 1) & 1);
      // A frame of 0 bytes would loop for ever on the same offset.
      if (frame == 0 || frame > 1440) return 0;
      offset += frame;
      ++frames;
      if (!progress(offset)) return 0;
    }
    return frames >= 20 ? static_cast<int64_t>(offset) : 0;
  }

  // Sectors an end search looks at from the first sector.
  uint64_t endSearchSectors() const { return std::min(kCarveEndSearchSectors, sectorsLeft()); }

  // The first offset at which the four bytes of `pattern` start and that
  // `accept`(offset, bytes from there, how many) takes, searched read by
  // read; -1 when there is none within the end search, a read failed or the
  // scan is to stop.
  template <typename Accept>
  int64_t search(const uint8_t (&pattern)[4], Accept accept) {
    uint64_t end = endSearchSectors() * 512;  // starts lie below this
    uint64_t offset = 0;
    while (offset < end) {
      size_t available = 0;
      const uint8_t* v = in_.View(offset, &available);
      if (!v) return -1;
      size_t span = static_cast<size_t>(std::min<uint64_t>(available, end - offset));
      // Starts whose four bytes lie in this read.
      size_t whole = available >= 4 ? std::min(span, available - 3) : 0;
      for (size_t at = 0; at < whole;) {
        // The 3 added bytes let the last start in `whole` be compared in full; they still lie
        // inside this read.
        const void* hit = memmem(v + at, whole - at + 3, pattern, 4);
        if (!hit) break;
        size_t h = static_cast<size_t>(static_cast<const uint8_t*>(hit) - v);
        if (accept(offset + h, v + h, available - h)) return static_cast<int64_t>(offset + h);
        // Going on one byte after a refused hit keeps overlapping matches in play.
        at = h + 1;
      }
      // Starts whose bytes run on into the next read: the tail of this one
      // joined to the head of the next, which the next round then uses.
      if (whole < span) {
        uint8_t joined[6] = {};
        size_t filled = available - whole;
        // At most 3 bytes are left here. They must be copied before the next View, which may
        // overwrite the window `v` points into.
        std::memcpy(joined, v + whole, filled);
        size_t nextAvailable = 0;
        const uint8_t* next = in_.View(offset + available, &nextAvailable);
        // No next read is a failure only while its sector is still on the card; at the card's end
        // the tail is just too short to match.
        if (!next && first_ + (offset + available) / 512 < card_.sectorCount) return -1;
        size_t more = std::min<size_t>(nextAvailable, 3);
        if (next) std::memcpy(joined + filled, next, more);
        filled += more;
        for (size_t h = whole; h < span; ++h) {
          size_t i = h - whole;
          if (i + 4 <= filled && std::memcmp(joined + i, pattern, 4) == 0 &&
              accept(offset + h, joined + i, filled - i)) {
            return static_cast<int64_t>(offset + h);
          }
        }
      }
      offset += span;
      if (!progress(offset)) return -1;
    }
    return -1;
  }

  // Ends at the first end record: 22 fixed bytes plus the comment. A record at 5000 with a 10-byte
  // comment gives 5032.
  int64_t zip() {
    static const uint8_t kEnd[4] = {0x50, 0x4B, 0x05, 0x06};
    int64_t end = search(kEnd, [](uint64_t, const uint8_t*, size_t) { return true; });
    uint8_t e[22];
    if (end < 0 || !in_.Read(static_cast<uint64_t>(end), e, 22)) return 0;
    // The comment's length is a 16-bit field.
    return end + 22 + Le16(e + 20);
  }

  int64_t rar() {
    static const std::array<uint32_t, 256> kTable = BuildCrc32Table();
    // The 7-byte marker and the 13-byte archive header come before the first block.
    uint64_t offset = 20;
    uint8_t h[11];
    std::vector<uint8_t> header;
    if (!progress(0)) return 0;
    while (in_.Read(offset, h, 11) && (h[2] >> 4) == 7) {
      uint32_t headSize = Le16(h + 5);
      // A header shorter than its fixed fields has no CRC to check.
      if (headSize < 7) break;
      // The CRC covers the header without its own 2 bytes. The check above keeps this subtraction
      // from wrapping.
      header.resize(headSize - 2);
      if (!in_.Read(offset + 2, header.data(), header.size())) break;
      if (Le16(h) != RarHeaderCrc(kTable, header.data(), header.size())) break;
      // Skips the header and the data behind it: 32 and 1000 bytes move the offset by 1032.
      offset += headSize + uint64_t{Le32(h + 7)};
      if (!progress(offset)) return 0;
    }
    return static_cast<int64_t>(offset);
  }

  // "%EOF" followed, two bytes on, by zeros to the end of its sector.
  int64_t pdf() {
    static const uint8_t kEof[4] = {'%', 'E', 'O', 'F'};
    int64_t at = search(kEof, [](uint64_t offset, const uint8_t* b, size_t available) {
      // Bytes from the mark to its sector's end: a mark at 612 is 100 into its sector, which
      // leaves 412. A refused mark sends the search on to a later one.
      size_t sectorEnd = 512 - static_cast<size_t>(offset % 512);
      for (size_t z = 6; z < sectorEnd && z < available; ++z) {
        if (b[z] != 0) return false;
      }
      return true;
    });
    return at < 0 ? 0 : at + 6;
  }

  int64_t ole2(uint32_t* type) {
    uint8_t h[512];
    if (!in_.Read(0, h, 512)) return 0;
    // Sector sizes beyond 1 MB are no compound file's.
    if (h[30] > 20) return 0;
    uint64_t sectorSize = uint64_t{1} << h[30];
    uint64_t fatSectors = Le16(h + 44);
    uint64_t dirStart = Le16(h + 48);
    // Each FAT sector maps sectorSize / 4 sectors, and the header adds 512 bytes: one FAT sector
    // of 512 bytes gives 128 * 512 + 512 = 66048.
    uint64_t estimate = (fatSectors * sectorSize / 4) * sectorSize + 512;
    int64_t length = static_cast<int64_t>(estimate);
    // The header has room for 109 FAT sector numbers, from byte 76 to 512. Otherwise the estimate
    // stands.
    if (sectorSize == 512 && fatSectors <= 109) {
      int64_t highest = -1;
      for (uint64_t n = 0; n < fatSectors; ++n) {
        uint8_t fat[512];
        uint64_t at = (uint64_t{Le32(h + 76 + n * 4)} + 1) * 512;
        if (!in_.Read(at, fat, 512)) {
          // -2 marks a failed read, which keeps the estimate; -1 means no used entry was found.
          highest = -2;
          break;
        }
        // Going backwards, the first entry that is not free is the highest used sector of this FAT
        // sector.
        for (int i = 127; i >= 0; --i) {
          if (Le32(fat + i * 4) != 0xFFFFFFFFu) {
            highest = std::max<int64_t>(highest, static_cast<int64_t>(n * 128 + i));
            break;
          }
        }
      }
      // Sectors count from 0 after the header, so a highest sector of 9 gives 11 * 512 = 5632
      // bytes.
      if (highest != -2) length = (highest + 2) * 512;
    }
    uint8_t clsid[4];
    // The class id lies 80 bytes into the first directory entry. If it cannot be read, the type
    // stays as it was.
    if (in_.Read((dirStart + 1) * sectorSize + 80, clsid, 4)) {
      uint32_t c = Le32(clsid);
      if (c == 0x00020810u) *type = kTypeXls;
      if (c == 0x64818D10u) *type = kTypePps;
      if (c == 0x64818D11u) *type = kTypePpt;
    }
    return length;
  }

  const CardDevice& card_;
  uint32_t first_;
  CarveReader in_;
  const CarveProgress& progress_;
};

}  // namespace

// `sector` must lie on the card, or `left` would wrap; View and Read check this before they call.
bool CarveReader::Load(uint64_t sector) {
  uint64_t left = card_.sectorCount - sector;
  // Emptied before reading, so that after a failure the buffer is not taken for the old window.
  windowSectors_ = 0;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kCarveReadSectors, left));
  if (ReadSectors(card_.volume, static_cast<uint32_t>(sector), n, 512, window_.data()) != 1) {
    // A bad sector anywhere in the block fails it: the two sectors from
    // `sector` on are tried alone, as far as they go.
    n = static_cast<uint32_t>(std::min<uint64_t>(2, left));
    if (ReadSectors(card_.volume, static_cast<uint32_t>(sector), n, 512, window_.data()) != 1) {
      // Counted only when both tries fail; a block rescued by the shorter read adds no error.
      ++*errors_;
      return false;
    }
  }
  windowStart_ = sector;
  windowSectors_ = n;
  return true;
}

const uint8_t* CarveReader::View(uint64_t offset, size_t* available) {
  uint64_t sector = first_ + offset / 512;
  *available = 0;
  if (sector >= card_.sectorCount) return nullptr;
  if (windowSectors_ == 0 || sector < windowStart_ || sector >= windowStart_ + windowSectors_) {
    if (!Load(sector)) return nullptr;
  }
  size_t from = static_cast<size_t>((sector - windowStart_) * 512 + offset % 512);
  *available = size_t{windowSectors_} * 512 - from;
  return window_.data() + from;
}

// Copies piece by piece across windows, so `count` may exceed one block. On failure `out` may
// already be partly filled.
bool CarveReader::Read(uint64_t offset, void* out, size_t count) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    uint64_t sector = first_ + offset / 512;
    if (sector >= card_.sectorCount) return false;
    if (windowSectors_ == 0 || sector < windowStart_ || sector >= windowStart_ + windowSectors_) {
      if (!Load(sector)) return false;
    }
    size_t from = static_cast<size_t>((sector - windowStart_) * 512 + offset % 512);
    size_t n = std::min(count, size_t{windowSectors_} * 512 - from);
    std::memcpy(dst, window_.data() + from, n);
    dst += n;
    offset += n;
    count -= n;
  }
  return true;
}

// `firstSector` must not lie past the card's end, or the room computed below would wrap.
int64_t GetCarvedFileLength(const CardDevice& card, uint32_t firstSector, uint32_t* type,
                            uint32_t* readErrors, const CarveProgress& progress) {
  int64_t length = Parser(card, firstSector, readErrors, progress).Length(type);
  // A length that runs past the card or past what a listed length holds
  // comes from a damaged header: no file.
  uint64_t room = (uint64_t{card.sectorCount} - firstSector) * 512;
  if (length < 0 || static_cast<uint64_t>(length) > room || length > INT32_MAX) return 0;
  return length;
}

}  // namespace pelloria
