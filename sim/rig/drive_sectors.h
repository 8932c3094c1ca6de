// The sectors of a drive's volume for the file-system view of the rig: the
// first partition of the medium, or the whole medium, found again whenever
// the unit changed behind the view's back.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/fs/sector_device.h"
#include "sim/rig/volume_extent.h"
#include "sim/storage/mass_storage_device.h"

namespace sim {

class DriveSectors : public plat::fs::SectorDevice {
 public:
  // `locked` tells whether a volume handle holds the drive's lock; the file
  // system cannot reach the drive then. `afterCommand` runs after every
  // transfer, so that what the device asked of the rig on the way (dropping
  // off the bus, a replug) happens as it does for the volume path.
  DriveSectors(std::shared_ptr<MassStorageDevice> device, uint64_t generation, uint8_t lun,
               std::function<bool()> locked, std::function<void()> afterCommand = {});

  uint32_t SectorSize() const override;
  uint64_t SectorCount() const override;
  bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) override;
  bool WriteSectors(uint64_t lba, uint32_t count, const void* buffer) override;
  uint64_t ChangeCounter() const override;

 private:
  // The extent for the unit's current change counter.
  VolumeExtent Extent() const;

  std::shared_ptr<MassStorageDevice> device_;
  uint64_t generation_;
  uint8_t lun_;
  std::function<bool()> locked_;
  std::function<void()> afterCommand_;
  uint32_t sectorSize_ = 512;
  mutable std::mutex m_;
  mutable uint64_t examinedAt_ = ~uint64_t{0};
  mutable VolumeExtent extent_;
};

}  // namespace sim
