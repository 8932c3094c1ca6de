// For tests: a bus tree sink that keeps the items as a plain tree and prints
// them one per line, indented by depth.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zamble/usb/bus_enumerator.h"

namespace zamble::testing {

class PlainBusTree : public BusTreeSink {
 public:
  struct Item {
    uintptr_t parent = 0;
    LeafKind kind = LeafKind::kPlain;
    std::unique_ptr<BusNodeRecord> record;
    std::string text;
    std::vector<uintptr_t> children;
  };

  PlainBusTree() {
    items_.emplace_back();  // item 0: no item
    items_.emplace_back();  // item 1: the root the walk starts below
    items_[1].text = "My Computer";
  }
  static constexpr uintptr_t kRoot = 1;

  uintptr_t AddTreeLeaf(uintptr_t parent, LeafKind kind, std::unique_ptr<BusNodeRecord> record,
                        const std::string& text) override {
    Item item;
    item.parent = parent;
    item.kind = kind;
    item.record = std::move(record);
    item.text = text;
    items_.push_back(std::move(item));
    uintptr_t id = items_.size() - 1;
    items_[parent].children.push_back(id);
    return id;
  }
  void SelectItem(uintptr_t item) override { selected_ = item; }

  const Item& At(uintptr_t id) const { return items_[id]; }
  uintptr_t Selected() const { return selected_; }
  // The first item whose text is `text`, or 0.
  uintptr_t Find(const std::string& text) const {
    for (size_t i = 1; i < items_.size(); ++i) {
      if (items_[i].text == text) return i;
    }
    return 0;
  }
  std::string Print(uintptr_t id = kRoot, int depth = 0) const {
    std::string out = std::string(static_cast<size_t>(depth) * 2, ' ') + items_[id].text + "\n";
    for (uintptr_t c : items_[id].children) out += Print(c, depth + 1);
    return out;
  }

 private:
  std::vector<Item> items_;
  uintptr_t selected_ = 0;
};

}  // namespace zamble::testing
