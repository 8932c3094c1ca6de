// The flash behind the controller as physical pages of 528 bytes (512 data,
// 16 spare) by zone, block and page. Pages nobody wrote read erased (0xFF);
// factory bad blocks carry their mark (spare byte 5 = 0xF0) until an erase
// that does not keep marks clears it. Only written pages take memory, and
// only they (with the cleared marks) go to the state file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim::flashctl {

class FlashArray {
 public:
  static constexpr uint32_t kPageBytes = 528;
  static constexpr uint32_t kDataBytes = 512;
  static constexpr uint8_t kFactoryBadMark = 0xF0;  // spare byte 5 of a bad block

  FlashArray(uint16_t zones, uint16_t blocksPerZone, uint16_t pagesPerBlock, bool eraseKeepsMarks);

  uint16_t Zones() const { return zones_; }
  uint16_t BlocksPerZone() const { return blocks_; }
  uint16_t PagesPerBlock() const { return pages_; }
  bool Contains(uint32_t zone, uint32_t block, uint32_t page) const {
    return zone < zones_ && block < blocks_ && page < pages_;
  }

  // Factory bad blocks, by zone and block.
  void AddFactoryBad(uint32_t zone, uint32_t block);
  bool IsFactoryBad(uint32_t zone, uint32_t block) const;
  // Whether the block reads bad now: its factory mark is still there.
  bool HasBadMark(uint32_t zone, uint32_t block) const;
  uint32_t FactoryBadCount() const { return static_cast<uint32_t>(factoryBad_.size()); }

  // One page; an address outside the flash reads as an erased page.
  void ReadPage(uint32_t zone, uint32_t block, uint32_t page, uint8_t* out) const;
  // False when the address is outside the flash.
  bool WritePage(uint32_t zone, uint32_t block, uint32_t page, const uint8_t* data);
  bool EraseBlock(uint32_t zone, uint32_t block);
  bool EraseZone(uint32_t zone);
  // Pages written since the factory (or the last erase of their block).
  bool IsWritten(uint32_t zone, uint32_t block, uint32_t page) const;
  size_t WrittenPages() const { return pages_map_.size(); }

  // The state file: written pages and cleared marks. Load of a missing file
  // is a fresh flash (true); a damaged file gives false with *error and
  // leaves the flash fresh.
  bool Load(const std::string& path, std::string* error);
  bool Save(const std::string& path, std::string* error);
  bool Dirty() const { return dirty_; }

 private:
  static uint64_t Key(uint32_t zone, uint32_t block, uint32_t page) {
    return (uint64_t{zone} << 40) | (uint64_t{block} << 20) | page;
  }
  uint32_t BlockIndex(uint32_t zone, uint32_t block) const { return zone * blocks_ + block; }

  uint16_t zones_;
  uint16_t blocks_;
  uint16_t pages_;
  bool keepMarks_;
  std::set<uint32_t> factoryBad_;
  std::set<uint32_t> cleared_;
  std::map<uint64_t, std::vector<uint8_t>> pages_map_;
  bool dirty_ = false;
};

}  // namespace sim::flashctl
