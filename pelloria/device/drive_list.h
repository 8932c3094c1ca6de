// The removable drives the program lists: the scan of the letters C to V for
// removable direct-access drives that hold a card, the records behind the
// drive list and the text of each entry.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pelloria/device/card_device.h"

namespace pelloria {

class CardDriveList {
 public:
  static constexpr int kMaxDevices = 20;

  CardDriveList() = default;
  ~CardDriveList();
  CardDriveList(const CardDriveList&) = delete;
  CardDriveList& operator=(const CardDriveList&) = delete;

  // Closes the records of the last scan and lists every drive C..V that is
  // a removable direct-access device with a medium. The drive whose index
  // is `keepDriveIndex` becomes the current one when it is found again
  // (otherwise the first listed).
  void Scan(int keepDriveIndex);
  // Reads the current drive's capacity again and renews its entry text;
  // true when it holds a medium.
  bool RefreshCurrent();
  // Closes every volume handle of the records.
  void CloseAll();

  int count() const { return count_; }
  int current() const { return current_; }
  void SetCurrent(int index);
  CardDevice& device(int index) { return devices_[static_cast<size_t>(index)]; }
  CardDevice& currentDevice() { return device(current_); }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  // Reads capacity and layout into the record and makes its entry text;
  // true when the drive holds a medium.
  bool formatEntry(CardDevice& d, std::string& text);

  std::array<CardDevice, kMaxDevices> devices_{};
  int count_ = 0;
  int current_ = 0;
  std::vector<std::string> entries_;
};

// "E:\ Vendor Product (123 MB)", "(2 GB)" above 1000 MB, or
// "E:\ Vendor Product - no media" without a medium.
std::string DriveEntryText(const CardDevice& device);
// The sectors of the volume's first partition from the drive layout, or 0
// when the layout cannot be read.
uint64_t FirstPartitionSectors(plat::HANDLE volume);

}  // namespace pelloria
