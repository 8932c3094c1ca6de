// A card reader with a card in memory and a backend serving such readers by
// letter, for the card layer's and the tools' tests: INQUIRY, READ CAPACITY
// and TEST UNIT READY as a reader answers them, sector I/O with bad sectors,
// a capacity that wraps around (a fake card), a pulled card, a drive layout.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/volume.h"

namespace pelloria::testing {

class FakeCard : public plat::dev::Volume {
 public:
  explicit FakeCard(uint32_t sectors, std::string vendor = "ACME",
                    std::string product = "CARD READER")
      : data_(size_t{sectors} * 512, 0), vendor_(std::move(vendor)), product_(std::move(product)) {}

  // Test controls.
  std::mutex m;
  bool mediaPresent = true;
  bool removable = true;
  uint8_t deviceType = 0;
  uint32_t realSectors = 0;     // non-zero: sectors the flash holds; addresses wrap around it
  uint64_t claimedSectors = 0;  // non-zero: the size the card claims, beyond the bytes it keeps
  std::set<uint32_t> badReadSectors, badWriteSectors;
  std::vector<plat::dev::PartitionEntry> partitions;
  bool layoutFails = false;
  uint32_t lockError = 0;
  int lockCalls = 0, dismountCalls = 0, unlockCalls = 0;
  bool locked = false;
  uint64_t writesWhileUnlocked = 0;  // bytes written while not locked
  int readsUntilPull = -1;           // >= 0: the card is pulled after that many reads
  uint32_t msPerTransfer = 0;        // a fake clock moves on this much per read or write
  uint32_t usPerTransfer = 0;        // and this many microseconds more
  std::function<void()> beforeRead;  // runs on the reading thread before each read
  uint64_t readCalls = 0;            // reads asked for
  uint64_t readEnd = 0;              // one past the highest sector asked for

  std::vector<uint8_t>& bytes() { return data_; }
  uint32_t sectors() const { return static_cast<uint32_t>(data_.size() / 512); }

  plat::dev::ScsiReply PassThrough(const plat::dev::ScsiCommand& c) override {
    std::lock_guard<std::mutex> lock(m);
    plat::dev::ScsiReply r;
    uint8_t* out = static_cast<uint8_t*>(c.buffer);
    switch (c.cdb[0]) {
      case 0x12: {  // INQUIRY
        uint8_t inq[36] = {};
        inq[0] = deviceType;
        inq[1] = removable ? 0x80 : 0;
        inq[4] = 31;
        std::memset(inq + 8, ' ', 28);
        std::memcpy(inq + 8, vendor_.data(), std::min<size_t>(vendor_.size(), 8));
        std::memcpy(inq + 16, product_.data(), std::min<size_t>(product_.size(), 16));
        std::memcpy(inq + 32, "1.00", 4);
        uint32_t n = std::min<uint32_t>(c.length, sizeof inq);
        if (out) std::memcpy(out, inq, n);
        r.transferred = n;
        return r;
      }
      case 0x00:  // TEST UNIT READY
        if (!mediaPresent) return notReady(r);
        return r;
      case 0x25: {  // READ CAPACITY(10)
        if (!mediaPresent) return notReady(r);
        uint32_t last = sectors() - 1;
        uint8_t cap[8] = {uint8_t(last >> 24),
                          uint8_t(last >> 16),
                          uint8_t(last >> 8),
                          uint8_t(last),
                          0,
                          0,
                          2,
                          0};
        uint32_t n = std::min<uint32_t>(c.length, 8);
        if (out) std::memcpy(out, cap, n);
        r.transferred = n;
        return r;
      }
      default:
        r.status = 2;
        r.senseLength = 18;
        r.sense[0] = 0x70;
        r.sense[2] = 0x05;
        return r;
    }
  }
  uint64_t SizeBytes() override { return claimedSectors ? claimedSectors * 512 : data_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
              uint32_t* error) override {
    if (beforeRead) beforeRead();
    std::lock_guard<std::mutex> lock(m);
    *done = 0;
    advanceClock();
    ++readCalls;
    readEnd = std::max<uint64_t>(readEnd, (offset + length) / 512);
    if (readsUntilPull == 0) mediaPresent = false;
    if (readsUntilPull > 0) --readsUntilPull;
    if (!mediaPresent) return (*error = plat::kErrorNotReady, false);
    for (uint32_t s = 0; s < length / 512; ++s) {
      uint32_t sector = static_cast<uint32_t>(offset / 512) + s;
      if (badReadSectors.count(sector)) return (*error = plat::kErrorCrc, false);
      std::memcpy(static_cast<uint8_t*>(buffer) + size_t{s} * 512, at(sector), 512);
      *done += 512;
    }
    return true;
  }
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t* error) override {
    if (beforeRead) beforeRead();
    std::lock_guard<std::mutex> lock(m);
    *done = 0;
    advanceClock();
    if (!mediaPresent) return (*error = plat::kErrorNotReady, false);
    if (!locked) writesWhileUnlocked += length;
    for (uint32_t s = 0; s < length / 512; ++s) {
      uint32_t sector = static_cast<uint32_t>(offset / 512) + s;
      if (badWriteSectors.count(sector)) return (*error = plat::kErrorWriteFault, false);
      std::memcpy(at(sector), static_cast<const uint8_t*>(buffer) + size_t{s} * 512, 512);
      *done += 512;
    }
    return true;
  }
  uint32_t Lock() override {
    std::lock_guard<std::mutex> lock(m);
    ++lockCalls;
    if (lockError) return lockError;
    locked = true;
    return 0;
  }
  uint32_t Dismount() override {
    std::lock_guard<std::mutex> lock(m);
    ++dismountCalls;
    return 0;
  }
  uint32_t Unlock() override {
    std::lock_guard<std::mutex> lock(m);
    ++unlockCalls;
    locked = false;
    return 0;
  }
  bool QueryStorage(plat::dev::StorageProperties& out, uint32_t*) override {
    out.vendorId = vendor_;
    out.productId = product_;
    return true;
  }
  bool GetDriveLayout(plat::dev::DriveLayout& out, uint32_t* error) override {
    if (layoutFails) return (*error = plat::kErrorInvalidFunction, false);
    out.partitions = partitions;
    return true;
  }
  bool MediaPresent() override {
    std::lock_guard<std::mutex> lock(m);
    return mediaPresent;
  }

 private:
  void advanceClock() {
    if (auto* fake = dynamic_cast<plat::FakeClock*>(&plat::clock())) {
      fake->Advance(msPerTransfer);
      fake->AdvanceNs(uint64_t{usPerTransfer} * 1000u);
    }
  }
  plat::dev::ScsiReply& notReady(plat::dev::ScsiReply& r) {
    r.status = 2;
    r.senseLength = 18;
    r.sense[0] = 0x70;
    r.sense[2] = 0x02;
    r.sense[12] = 0x3A;
    return r;
  }
  uint8_t* at(uint32_t sector) {
    if (realSectors) sector %= realSectors;
    return data_.data() + size_t{sector} * 512;
  }

  std::vector<uint8_t> data_;
  std::string vendor_, product_;
};

// Drives by letter; a letter maps to a card (removable) or is absent.
class FakeCardBackend : public plat::dev::DeviceBackend {
 public:
  std::map<char, std::shared_ptr<FakeCard>> cards;
  std::set<char> fixedLetters;  // present but never a removable card

  std::string Name() const override { return "sim fake"; }
  bool IsSimulated() const override { return true; }
  uint32_t LogicalDrives() override {
    uint32_t mask = 0;
    for (auto& [letter, card] : cards) mask |= 1u << (letter - 'A');
    return mask;
  }
  uint32_t DriveType(char) override { return plat::dev::kDriveRemovable; }
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t, uint32_t,
                                                uint32_t* error) override {
    auto it = cards.find(letter);
    if (it == cards.end()) {
      *error = plat::kErrorFileNotFound;
      return nullptr;
    }
    return it->second;
  }
  bool ResolveDriveRoot(char, plat::fs::DriveRoot&) override { return false; }
  std::shared_ptr<const plat::topo::UsbWorld> Topology() override { return nullptr; }
  int AddNoticeListener(plat::dev::NoticeListener) override { return 0; }
  void RemoveNoticeListener(int) override {}
};

// Installs a FakeCardBackend for a scope.
class ScopedFakeCards {
 public:
  ScopedFakeCards() : backend(std::make_shared<FakeCardBackend>()) {
    previous_ = plat::dev::backend();
    plat::dev::SetBackend(backend);
  }
  ~ScopedFakeCards() { plat::dev::SetBackend(previous_); }
  std::shared_ptr<FakeCard> Add(char letter, uint32_t sectors,
                                std::string product = "CARD READER") {
    auto card = std::make_shared<FakeCard>(sectors, "ACME", std::move(product));
    backend->cards[letter] = card;
    return card;
  }
  std::shared_ptr<FakeCardBackend> backend;

 private:
  std::shared_ptr<plat::dev::DeviceBackend> previous_;
};

}  // namespace pelloria::testing
