/*
 * Turns sector numbers of the volume into sector numbers of the unit and passes the transfers to
 * the device. A transfer first asks for the lock, then finds the extent, checks the range against
 * it and adds the extent's first sector. The extent is kept under m_ and worked out again when the
 * unit's change counter differs from the one it was found at.
 */
#include "sim/rig/drive_sectors.h"

#include "sim/rig/sim_volume.h"

namespace sim {

DriveSectors::DriveSectors(std::shared_ptr<MassStorageDevice> device, uint64_t generation,
                           uint8_t lun, std::function<bool()> locked,
                           std::function<void()> afterCommand)
    : device_(std::move(device)),
      generation_(generation),
      lun_(lun),
      locked_(std::move(locked)),
      afterCommand_(std::move(afterCommand)) {
  std::vector<LunConfig> luns = device_->ActiveLuns();
  if (lun_ < luns.size()) sectorSize_ = luns[lun_].sectorSize;
}

VolumeExtent DriveSectors::Extent() const {
  std::lock_guard<std::mutex> lock(m_);
  uint64_t now = device_->ChangeCounter(lun_);
  // examinedAt_ starts at all ones, so the first call examines the unit; a failed examination is
  // kept as an empty extent until the counter moves.
  if (now != examinedAt_) {
    examinedAt_ = now;
    if (!ExamineUnit(*device_, generation_, lun_, extent_)) extent_ = VolumeExtent{};
  }
  return extent_;
}

uint32_t DriveSectors::SectorSize() const {
  return sectorSize_;
}

uint64_t DriveSectors::SectorCount() const {
  if (!device_->MediumReady(lun_)) return 0;
  return Extent().sectorCount;
}

bool DriveSectors::ReadSectors(uint64_t lba, uint32_t count, void* buffer) {
  if (locked_ && locked_()) return false;
  VolumeExtent x = Extent();
  // Written as a subtraction so that lba + count cannot overflow: with 100 sectors, lba 90 and
  // count 20, 20 > 10 refuses.
  if (lba > x.sectorCount || count > x.sectorCount - lba) return false;
  bool ok = device_->Transfer(generation_, lun_, x.firstSector + lba, count, buffer, false, true,
                              nullptr);
  if (afterCommand_) afterCommand_();
  return ok;
}

bool DriveSectors::WriteSectors(uint64_t lba, uint32_t count, const void* buffer) {
  if (locked_ && locked_()) return false;
  VolumeExtent x = Extent();
  if (lba > x.sectorCount || count > x.sectorCount - lba) return false;
  bool ok = device_->Transfer(generation_, lun_, x.firstSector + lba, count,
                              const_cast<void*>(buffer), true, true, nullptr);
  if (afterCommand_) afterCommand_();
  return ok;
}

uint64_t DriveSectors::ChangeCounter() const {
  return device_->ChangeCounter(lun_);
}

}  // namespace sim
