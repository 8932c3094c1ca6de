/*
 * Keeps an emulated flash as an ordered map from a packed zone, block and page number to 528
 * bytes, so a page absent from the map is an erased one. Factory bad marks are not stored as pages
 * but worked out at read time from two sets: the factory bad blocks and those whose mark an erase
 * has cleared. Writes and erases raise the dirty flag, and a successful Save or Load of an
 * existing file lowers it. The factory bad set is not in the file, so the owner has to add it
 * again on each start.
 */
#include "sim/flashctl/flash_array.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace sim::flashctl {

namespace {

constexpr char kMagic[8] = {'F', 'L', 'A', 'S', 'H', 'P', 'G', '1'};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Assembles the value from single bytes, low byte first, so the file reads alike on any host: 05
// 00 00 00 gives 5. On a short read *v keeps its old value.
bool ReadU32(FILE* f, uint32_t* v) {
  uint8_t b[4];
  if (fread(b, 1, 4, f) != 4) return false;
  *v = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool WriteU32(FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return fwrite(b, 1, 4, f) == 4;
}

}  // namespace

FlashArray::FlashArray(uint16_t zones, uint16_t blocksPerZone, uint16_t pagesPerBlock,
                       bool eraseKeepsMarks)
    : zones_(zones), blocks_(blocksPerZone), pages_(pagesPerBlock), keepMarks_(eraseKeepsMarks) {}

void FlashArray::AddFactoryBad(uint32_t zone, uint32_t block) {
  // An address out of range is dropped silently; its index would otherwise name another block.
  // With 8 blocks per zone, zone 0 block 8 would give 8, which is zone 1 block 0.
  if (zone < zones_ && block < blocks_) factoryBad_.insert(BlockIndex(zone, block));
}

bool FlashArray::IsFactoryBad(uint32_t zone, uint32_t block) const {
  return zone < zones_ && block < blocks_ && factoryBad_.count(BlockIndex(zone, block)) != 0;
}

bool FlashArray::HasBadMark(uint32_t zone, uint32_t block) const {
  return IsFactoryBad(zone, block) && cleared_.count(BlockIndex(zone, block)) == 0;
}

void FlashArray::ReadPage(uint32_t zone, uint32_t block, uint32_t page, uint8_t* out) const {
  if (Contains(zone, block, page)) {
    auto it = pages_map_.find(Key(zone, block, page));
    if (it != pages_map_.end()) {
      std::memcpy(out, it->second.data(), kPageBytes);
      return;
    }
  }
  std::memset(out, 0xFF, kPageBytes);
  // Only pages absent from the map get here, so a written page shows its own spare bytes and no
  // added mark. The mark lands at 512 + 5 = 517.
  if (Contains(zone, block, page) && HasBadMark(zone, block)) out[kDataBytes + 5] = kFactoryBadMark;
}

bool FlashArray::WritePage(uint32_t zone, uint32_t block, uint32_t page, const uint8_t* data) {
  if (!Contains(zone, block, page)) return false;
  pages_map_[Key(zone, block, page)].assign(data, data + kPageBytes);
  dirty_ = true;
  return true;
}

bool FlashArray::EraseBlock(uint32_t zone, uint32_t block) {
  if (zone >= zones_ || block >= blocks_) return false;
  auto first = pages_map_.lower_bound(Key(zone, block, 0));
  // The range ends before page 0 of the next block. For the last block, block + 1 still fits the
  // 20 bits of its field, so the range does not reach into the next zone.
  auto last = pages_map_.lower_bound(Key(zone, block + 1, 0));
  pages_map_.erase(first, last);
  if (!keepMarks_ && IsFactoryBad(zone, block)) cleared_.insert(BlockIndex(zone, block));
  dirty_ = true;
  return true;
}

bool FlashArray::EraseZone(uint32_t zone) {
  if (zone >= zones_) return false;
  for (uint32_t b = 0; b < blocks_; ++b) EraseBlock(zone, b);
  return true;
}

bool FlashArray::IsWritten(uint32_t zone, uint32_t block, uint32_t page) const {
  return Contains(zone, block, page) && pages_map_.count(Key(zone, block, page)) != 0;
}

bool FlashArray::Load(const std::string& path, std::string* error) {
  File f(fopen(path.c_str(), "rb"));
  if (!f) return true;  // a fresh flash
  auto fail = [&](const char* why) {
    pages_map_.clear();
    cleared_.clear();
    if (error) *error = path + ": " + why;
    return false;
  };
  char magic[8];
  if (fread(magic, 1, 8, f.get()) != 8 || std::memcmp(magic, kMagic, 8) != 0) {
    return fail("not a flash page file");
  }
  uint32_t n = 0;
  if (!ReadU32(f.get(), &n)) return fail("truncated");
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t index = 0;
    if (!ReadU32(f.get(), &index)) return fail("truncated");
    // The index is zone * blocks per zone + block, so it names the same block only under the same
    // geometry: with 16 blocks, 17 is zone 1 block 1.
    cleared_.insert(index);
  }
  if (!ReadU32(f.get(), &n)) return fail("truncated");
  std::vector<uint8_t> data(kPageBytes);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t zone = 0, block = 0, page = 0;
    if (!ReadU32(f.get(), &zone) || !ReadU32(f.get(), &block) || !ReadU32(f.get(), &page) ||
        fread(data.data(), 1, kPageBytes, f.get()) != kPageBytes) {
      return fail("truncated");
    }
    if (!Contains(zone, block, page)) return fail("page outside the flash");
    pages_map_[Key(zone, block, page)] = data;
  }
  dirty_ = false;
  return true;
}

bool FlashArray::Save(const std::string& path, std::string* error) {
  std::string temp = path + ".new";
  File f(fopen(temp.c_str(), "wb"));
  if (!f) {
    if (error) *error = temp + ": cannot be created";
    return false;
  }
  bool ok = fwrite(kMagic, 1, 8, f.get()) == 8 &&
            WriteU32(f.get(), static_cast<uint32_t>(cleared_.size()));
  // Once a write fails, ok stays false and the && skips the writes that follow.
  for (uint32_t index : cleared_) ok = ok && WriteU32(f.get(), index);
  ok = ok && WriteU32(f.get(), static_cast<uint32_t>(pages_map_.size()));
  for (const auto& [key, data] : pages_map_) {
    // Takes Key apart again: zone from bit 40 up, block from bits 20 to 39, page from the low 20
    // bits.
    ok = ok && WriteU32(f.get(), static_cast<uint32_t>(key >> 40)) &&
         WriteU32(f.get(), static_cast<uint32_t>((key >> 20) & 0xFFFFF)) &&
         WriteU32(f.get(), static_cast<uint32_t>(key & 0xFFFFF)) &&
         fwrite(data.data(), 1, kPageBytes, f.get()) == kPageBytes;
  }
  // fclose stands first so that it runs even after a failed write, and its result counts because
  // it flushes the buffer. release() keeps File from closing the handle a second time.
  ok = (fclose(f.release()) == 0) && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    remove(temp.c_str());
    if (error) *error = path + ": cannot be written";
    return false;
  }
  dirty_ = false;
  return true;
}

}  // namespace sim::flashctl
