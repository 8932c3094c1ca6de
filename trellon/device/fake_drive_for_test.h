// A device backend for the layer's tests: drive letters whose volumes answer
// SCSI commands through a function the test supplies, and that record every
// command and every open.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/volume.h"

namespace trellon::testing {

// A copy of one command as PassThrough received it. The bytes are copied because the buffer
// belongs to the caller and may be gone when the test looks.
struct SentCommand {
  std::vector<uint8_t> cdb;  // all 16 bytes
  uint8_t cdbLength = 0;
  uint8_t direction = 0;
  uint32_t length = 0;
  uint32_t timeout = 0;
  std::vector<uint8_t> dataOut;  // what went to the drive
};

using ScsiHandler = std::function<plat::dev::ScsiReply(const plat::dev::ScsiCommand&)>;

inline plat::dev::ScsiReply Good(uint32_t transferred = 0) {
  plat::dev::ScsiReply r;
  r.transferred = transferred;
  return r;
}
// Status 2 is the SCSI CHECK CONDITION. The sense data is in fixed format: 0x70 in byte 0, the key
// in byte 2, the additional length in byte 7 and the additional sense code in byte 12. Eight bytes
// plus the additional 10 give the length of 18.
inline plat::dev::ScsiReply CheckCondition(uint8_t key, uint8_t asc = 0, bool withSense = true) {
  plat::dev::ScsiReply r;
  r.status = 2;
  if (withSense) {
    r.senseLength = 18;
    r.sense[0] = 0x70;
    r.sense[2] = key;
    r.sense[7] = 10;
    r.sense[12] = asc;
  }
  return r;
}
// A command that failed below SCSI: no completed transfer, just a system error code.
inline plat::dev::ScsiReply IoFailure(uint32_t error) {
  plat::dev::ScsiReply r;
  r.ioDone = false;
  r.error = error;
  return r;
}

// Commands go through PassThrough and are recorded; ReadAt and WriteAt work straight on `data` and
// leave no record.
class FakeDrive : public plat::dev::Volume {
 public:
  explicit FakeDrive(uint64_t bytes = 1 << 20) : data(bytes, 0) {}

  plat::dev::ScsiReply PassThrough(const plat::dev::ScsiCommand& c) override {
    SentCommand s;
    // Copies the full 16 bytes whatever cdbLength says, so a test can also check the bytes after
    // the command's end.
    s.cdb.assign(c.cdb, c.cdb + 16);
    s.cdbLength = c.cdbLength;
    s.direction = c.direction;
    s.length = c.length;
    s.timeout = c.timeoutSeconds;
    if (c.direction == plat::dev::kDataOut && c.buffer) {
      auto* p = static_cast<const uint8_t*>(c.buffer);
      s.dataOut.assign(p, p + c.length);
    }
    ScsiHandler h;
    {
      // The lock covers the record and the copying of the handler, not the call. A handler may
      // therefore call Sent or SetHandler itself without deadlocking on this non-recursive mutex.
      std::lock_guard<std::mutex> lock(m);
      sent.push_back(s);
      h = handler;
    }
    if (h) return h(c);
    // With no handler set, a command succeeds in full and its buffer is left untouched.
    return Good(c.length);
  }
  uint64_t SizeBytes() override { return data.size(); }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done, uint32_t*) override {
    std::memcpy(buffer, data.data() + offset, length);
    *done = length;
    return true;
  }
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t*) override {
    std::memcpy(data.data() + offset, buffer, length);
    *done = length;
    return true;
  }
  // Fails as many times as lockErrors says, then succeeds: with 2, two calls return lockError and
  // the third returns 0.
  uint32_t Lock() override { return lockErrors > 0 ? (--lockErrors, lockError) : 0; }
  // Counts the attempt even when it is set to fail.
  uint32_t Dismount() override {
    ++dismounts;
    return dismountError;
  }
  uint32_t Unlock() override { return 0; }
  bool QueryStorage(plat::dev::StorageProperties&, uint32_t*) override { return true; }
  bool GetDriveLayout(plat::dev::DriveLayout&, uint32_t*) override { return true; }

  std::vector<SentCommand> Sent() {
    std::lock_guard<std::mutex> lock(m);
    return sent;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(m);
    sent.clear();
  }
  // Applies to commands that take their copy afterwards; one already past that point finishes with
  // the old handler.
  void SetHandler(ScsiHandler h) {
    std::lock_guard<std::mutex> lock(m);
    handler = std::move(h);
  }

  std::mutex m;
  std::vector<SentCommand> sent;
  ScsiHandler handler;
  std::vector<uint8_t> data;
  int lockErrors = 0;
  uint32_t lockError = plat::kErrorAccessDenied;
  uint32_t dismountError = 0;
  int dismounts = 0;
};

class FakeBackend : public plat::dev::DeviceBackend {
 public:
  std::string Name() const override { return "sim test"; }
  bool IsSimulated() const override { return true; }
  // Bit 0 stands for A, so drives C and E give 0x14.
  uint32_t LogicalDrives() override {
    std::lock_guard<std::mutex> lock(m);
    uint32_t bits = 0;
    for (auto& [letter, drive] : drives) bits |= 1u << (letter - 'A');
    return bits;
  }
  uint32_t DriveType(char letter) override {
    std::lock_guard<std::mutex> lock(m);
    return drives.count(letter) ? plat::dev::kDriveRemovable : plat::dev::kDriveNoRootDir;
  }
  // Counts failed opens too. Each open of a letter returns the same drive object, so its handles
  // share one state.
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t, uint32_t,
                                                uint32_t* error) override {
    std::lock_guard<std::mutex> lock(m);
    ++opens;
    auto it = drives.find(letter);
    if (it == drives.end()) {
      *error = plat::kErrorFileNotFound;
      return nullptr;
    }
    return it->second;
  }
  bool ResolveDriveRoot(char, plat::fs::DriveRoot&) override { return false; }
  std::shared_ptr<const plat::topo::UsbWorld> Topology() override { return nullptr; }
  int AddNoticeListener(plat::dev::NoticeListener) override { return 0; }
  void RemoveNoticeListener(int) override {}

  // Replaces a drive already at this letter. The returned pointer lets the test set up and inspect
  // the drive that OpenVolume hands out.
  std::shared_ptr<FakeDrive> Add(char letter, uint64_t bytes = 1 << 20) {
    auto d = std::make_shared<FakeDrive>(bytes);
    std::lock_guard<std::mutex> lock(m);
    drives[letter] = d;
    return d;
  }
  // Drops the map's reference only; volumes still open keep the drive alive and usable.
  void Remove(char letter) {
    std::lock_guard<std::mutex> lock(m);
    drives.erase(letter);
  }
  int Opens() {
    std::lock_guard<std::mutex> lock(m);
    return opens;
  }

  std::mutex m;
  std::map<char, std::shared_ptr<FakeDrive>> drives;
  int opens = 0;
};

// Installs a FakeBackend for the lifetime of the object.
class ScopedFakeBackend {
 public:
  // The backend is global, and the destructor sets it to null instead of restoring an earlier one,
  // so these objects must not be nested.
  ScopedFakeBackend() : backend(std::make_shared<FakeBackend>()) { plat::dev::SetBackend(backend); }
  ~ScopedFakeBackend() { plat::dev::SetBackend(nullptr); }
  FakeBackend* operator->() { return backend.get(); }
  std::shared_ptr<FakeBackend> backend;
};

}  // namespace trellon::testing
