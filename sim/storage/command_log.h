// What the host sent to a device, newest last, kept to a bounded length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

struct CommandRecord {
  uint64_t timeMs = 0;  // rig clock
  uint8_t lun = 0;
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  uint8_t direction = 0;
  uint32_t length = 0;
  std::vector<uint8_t> dataOut;  // the first bytes sent with a data-out command
  bool ioDone = true;
  uint8_t status = 0;
  uint8_t senseKey = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t transferred = 0;

  uint8_t Opcode() const { return cdb[0]; }
};

class CommandLog {
 public:
  static constexpr size_t kDefaultCapacity = 512;
  static constexpr size_t kDataOutBytes = 64;

  explicit CommandLog(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
  void Add(CommandRecord record) {
    ++added_;
    if (capacity_ == 0) return;
    if (records_.size() == capacity_) records_.pop_front();
    records_.push_back(std::move(record));
  }
  std::vector<CommandRecord> Records() const { return {records_.begin(), records_.end()}; }
  // The records added since the log had `*seen` in all (those still kept),
  // oldest first; sets `*seen` to the count now. A watcher that starts at 0
  // and passes the same counter each time sees every kept command once,
  // without copying the whole log on each look.
  std::vector<CommandRecord> RecordsSince(uint64_t* seen) const {
    const uint64_t oldestKept = added_ - records_.size();
    const uint64_t from = std::max(*seen, oldestKept);
    *seen = added_;
    if (from >= added_) return {};
    auto first = records_.begin() + static_cast<std::ptrdiff_t>(from - oldestKept);
    return {first, records_.end()};
  }
  // Forgets the kept records; the count of all added goes on.
  void Clear() { records_.clear(); }

 private:
  size_t capacity_;
  std::deque<CommandRecord> records_;
  uint64_t added_ = 0;  // every record ever added, kept or not
};

}  // namespace sim
