// The sectors of a real drive's volume for our FAT code: an adapter over the
// volume's sector I/O, whose change counter follows the writes made through
// every other handle of the disk (pass-through commands included).
#pragma once

#include <memory>
#include <mutex>

#include "platform/fs/sector_device.h"
#include "platform/linux/linux_volume.h"
#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {

class VolumeSectors : public fs::SectorDevice {
 public:
  // `changes` is the disk's counter that the other handles bump.
  VolumeSectors(UsbDisk disk, std::shared_ptr<ChangeCount> changes);

  uint32_t SectorSize() const override { return 512; }
  uint64_t SectorCount() const override { return disk_.volumeSectors; }
  bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) override;
  bool WriteSectors(uint64_t lba, uint32_t count, const void* buffer) override;
  uint64_t ChangeCounter() const override { return changes_ ? changes_->load() : 0; }

  const UsbDisk& Disk() const { return disk_; }

 private:
  bool transfer(uint64_t lba, uint32_t count, void* buffer, bool write);
  // The open volume, opened on first use (read-write where allowed).
  std::shared_ptr<LinuxVolume> volume(bool write);

  UsbDisk disk_;
  std::shared_ptr<ChangeCount> changes_;
  std::mutex m_;
  std::shared_ptr<LinuxVolume> volume_;
};

}  // namespace plat::lnx
