// A volume held in memory, with a scripted SCSI reply, for the layer's tests.
#pragma once

#include <cstring>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/device/volume.h"

namespace plat::dev {

// Tests steer it through its public fields: `data` is the volume's content, `reply` answers
// PassThrough, `lockError` makes Lock fail and `partitions` fills the drive layout. `last` and
// `locked` show afterwards what the code under test did.
class MemoryVolume : public Volume {
 public:
  explicit MemoryVolume(size_t bytes) : data(bytes, 0) {}

  ScsiReply PassThrough(const ScsiCommand& command) override {
    last = command;
    // Works on a copy, so the transferred count set below does not stay in the script. A read with
    // status 0 fills the whole buffer with 0xA5, which a test can tell from zeroed memory.
    ScsiReply r = reply;
    if (command.direction == kDataIn && command.buffer && r.status == 0) {
      std::memset(command.buffer, 0xA5, command.length);
      r.transferred = command.length;
    }
    return r;
  }
  uint64_t SizeBytes() override { return data.size(); }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
              uint32_t* error) override {
    std::memcpy(buffer, data.data() + offset, length);
    *done = length;
    return true;
  }
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t* error) override {
    std::memcpy(data.data() + offset, buffer, length);
    *done = length;
    return true;
  }
  // A scripted error leaves `locked` as it was; otherwise the comma expression sets it and yields
  // 0.
  uint32_t Lock() override { return lockError ? lockError : (locked = true, 0); }
  uint32_t Dismount() override { return 0; }
  uint32_t Unlock() override {
    locked = false;
    return 0;
  }
  bool QueryStorage(StorageProperties& out, uint32_t*) override {
    out.vendorId = "VENDOR";
    out.productId = "FLASH DISK";
    return true;
  }
  bool GetDriveLayout(DriveLayout& out, uint32_t*) override {
    out.partitions = partitions;
    return true;
  }

  std::vector<uint8_t> data;
  ScsiReply reply;
  ScsiCommand last;
  uint32_t lockError = 0;
  bool locked = false;
  std::vector<PartitionEntry> partitions;
};

}  // namespace plat::dev
