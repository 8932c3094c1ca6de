/*
 * Serves sector reads and writes as byte transfers on a volume handle that is opened on first use
 * and kept. Both directions go through transfer(), which checks the range before it asks volume()
 * for a handle; a read-only handle is replaced when a write needs more. The mutex covers the
 * choice of the handle, not the transfer itself.
 */
#include "platform/linux/volume_sectors.h"

namespace plat::lnx {

VolumeSectors::VolumeSectors(UsbDisk disk, std::shared_ptr<ChangeCount> changes)
    : disk_(std::move(disk)), changes_(std::move(changes)) {}

std::shared_ptr<LinuxVolume> VolumeSectors::volume(bool write) {
  std::lock_guard<std::mutex> lock(m_);
  if (volume_ && volume_->VolumeOpen() && (volume_->Writable() || !write)) return volume_;
  // Our own writes are not counted: the FAT code knows what it wrote.
  uint32_t error = 0;
  std::shared_ptr<LinuxVolume> v = LinuxVolume::Open(disk_, true, &error);
  if (!v || !v->VolumeOpen()) {
    if (write) return nullptr;
    v = LinuxVolume::Open(disk_, false, &error);
  }
  if (!v || !v->VolumeOpen()) return nullptr;
  volume_ = v;
  return volume_;
}

bool VolumeSectors::transfer(uint64_t lba, uint32_t count, void* buffer, bool write) {
  uint64_t sectors = SectorCount();
  if (count == 0) return true;
  // Comparing with what is left after `lba` avoids the sum lba + count, which could wrap.
  if (lba > sectors || count > sectors - lba) return false;
  uint64_t bytes = uint64_t{count} * 512;
  // The volume takes a 32-bit byte count, so 8388607 sectors are the most for one call.
  if (bytes > UINT32_MAX) return false;
  std::shared_ptr<LinuxVolume> v = volume(write);
  if (!v) return false;
  uint32_t done = 0, error = 0;
  bool ok = write ? v->WriteAt(lba * 512, buffer, static_cast<uint32_t>(bytes), &done, &error)
                  : v->ReadAt(lba * 512, buffer, static_cast<uint32_t>(bytes), &done, &error);
  return ok && done == bytes;
}

bool VolumeSectors::ReadSectors(uint64_t lba, uint32_t count, void* buffer) {
  return transfer(lba, count, buffer, false);
}

bool VolumeSectors::WriteSectors(uint64_t lba, uint32_t count, const void* buffer) {
  return transfer(lba, count, const_cast<void*>(buffer), true);
}

}  // namespace plat::lnx
