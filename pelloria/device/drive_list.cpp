/*
 * Builds the drive list by trying each letter in turn: open the volume, ask INQUIRY whether it is
 * a removable disk, then read capacity and layout. Drives that pass all steps fill the records
 * from the front, and entries_ grows in step, so one index serves both. A refresh repeats only the
 * capacity and layout step on the handle the scan left open.
 */
#include "pelloria/device/drive_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "pelloria/device/card_scsi.h"
#include "pelloria/device/sector_io.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/device/scsi_pass_through.h"

namespace pelloria {
namespace {
constexpr int kFirstLetter = 2;  // C
constexpr int kLastLetter = 21;  // V
// 1953 sectors of 512 bytes are 999,936 bytes: the drive list's megabyte.
constexpr uint32_t kSectorsPerListMegabyte = 1953;
constexpr uint32_t kLayoutBufferBytes = 4100;
}  // namespace

CardDriveList::~CardDriveList() {
  CloseAll();
}

void CardDriveList::CloseAll() {
  // Goes through all slots, listed or not, and leaves count_, current_ and entries_ as they were.
  for (CardDevice& d : devices_) CloseCardVolume(d);
}

void CardDriveList::SetCurrent(int index) {
  // Index 0 is accepted even for an empty list, where slot 0 is still a valid record.
  current_ = (index >= 0 && index < std::max(count_, 1)) ? index : 0;
}

std::string DriveEntryText(const CardDevice& device) {
  uint32_t c = device.capacity;
  if (c == 0) {
    return plat::Format("%c:\\ %s - %s", device.Letter(), device.productText,
                        plat::LoadString(kIdsNoMedia).c_str());
  }
  uint32_t m = c / kSectorsPerListMegabyte;
  // The division rounds down: 1000 * 1953 sectors show as 1000 MB, 1001 * 1953 as 1 GB.
  if (m <= 1000) return plat::Format("%c:\\ %s (%u MB)", device.Letter(), device.productText, m);
  return plat::Format("%c:\\ %s (%u GB)", device.Letter(), device.productText, m / 1000);
}

uint64_t FirstPartitionSectors(plat::HANDLE volume) {
  std::vector<uint8_t> buffer(kLayoutBufferBytes, 0);
  uint32_t returned = 0;
  if (!plat::DeviceIoControl(volume, plat::kIoctlDiskGetDriveLayout, nullptr, 0, buffer.data(),
                             kLayoutBufferBytes, &returned)) {
    return 0;
  }
  plat::DRIVE_LAYOUT_INFORMATION head;
  // Only the part before the partition entries is copied, so head.PartitionEntry holds no layout
  // data; the first entry is copied separately below.
  std::memcpy(&head, buffer.data(), offsetof(plat::DRIVE_LAYOUT_INFORMATION, PartitionEntry));
  if (head.PartitionCount == 0) return 0;
  plat::PARTITION_INFORMATION entry;
  std::memcpy(&entry, buffer.data() + offsetof(plat::DRIVE_LAYOUT_INFORMATION, PartitionEntry),
              sizeof entry);
  return entry.PartitionLength > 0 ? static_cast<uint64_t>(entry.PartitionLength) / 512 : 0;
}

bool CardDriveList::formatEntry(CardDevice& d, std::string& text) {
  uint32_t c = ScsiReadCapacity(d.volume);
  // The full capacity stands as the sector count unless the layout gives a usable first partition.
  d.sectorCount = c;
  d.capacity = c;
  if (c > 0) {
    // The tools work on the volume the letter names. Its first partition's
    // length says how many sectors that is; it never counts past the end of
    // the volume itself.
    uint64_t partition = FirstPartitionSectors(d.volume);
    if (partition > 0) {
      uint64_t volume = VolumeSectors(d.volume, 512);
      // A volume size of 0 means unknown and must not cut the partition to nothing.
      if (volume > 0) partition = std::min(partition, volume);
      d.sectorCount = static_cast<uint32_t>(std::min<uint64_t>(partition, 0xFFFFFFFFu));
    }
  }
  text = DriveEntryText(d);
  return c > 0;
}

void CardDriveList::Scan(int keepDriveIndex) {
  // The loop overwrites the records, so their handles have to be closed first or they would be
  // lost.
  CloseAll();
  current_ = 0;
  count_ = 0;
  entries_.clear();
  for (int letter = kFirstLetter; letter <= kLastLetter; ++letter) {
    // The slot is reused until a drive is accepted. C to V are 20 letters, as many as kMaxDevices,
    // so the index stays in range.
    CardDevice& d = devices_[static_cast<size_t>(count_)];
    d = CardDevice{};
    d.volume = OpenCardVolume(letter);
    if (!d.HasVolume()) continue;
    if (!IsRemovableDisk(d)) {
      CloseCardVolume(d);
      continue;
    }
    d.driveIndex = letter;
    std::string text;
    if (formatEntry(d, text)) {
      // count_ is still this drive's own index here; it goes up only after the entry is stored.
      if (d.driveIndex == keepDriveIndex) current_ = count_;
      entries_.push_back(text);
      ++count_;
    } else {
      CloseCardVolume(d);
    }
  }
  // Clears what the last rejected drive left in the slot after the list. With all 20 slots in use
  // there is no such slot.
  if (count_ < kMaxDevices) devices_[static_cast<size_t>(count_)] = CardDevice{};
}

bool CardDriveList::RefreshCurrent() {
  if (count_ < 1) return false;
  std::string text;
  // Without a medium the record stays listed and its handle open, so a later refresh can find a
  // card put back in.
  bool medium = formatEntry(currentDevice(), text);
  entries_[static_cast<size_t>(current_)] = text;
  return medium;
}

}  // namespace pelloria
