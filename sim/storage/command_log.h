// What the host sent to a device, newest last, kept to a bounded length.
#pragma once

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
    if (capacity_ == 0) return;
    if (records_.size() == capacity_) records_.pop_front();
    records_.push_back(std::move(record));
  }
  std::vector<CommandRecord> Records() const { return {records_.begin(), records_.end()}; }
  void Clear() { records_.clear(); }

 private:
  size_t capacity_;
  std::deque<CommandRecord> records_;
};

}  // namespace sim
