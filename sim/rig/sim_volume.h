// The volume of one drive letter of the rig, as one open handle sees it:
// SCSI commands go to the unit of the drive's device, sector I/O to the
// bytes of its volume (the first partition, or the whole medium).
#pragma once

#include <memory>

#include "platform/device/volume.h"
#include "sim/rig/volume_extent.h"
#include "sim/storage/mass_storage_device.h"

namespace sim {

class Rig;

class SimVolume : public plat::dev::Volume {
 public:
  SimVolume(std::weak_ptr<Rig> rig, std::shared_ptr<MassStorageDevice> device, uint64_t generation,
            uint8_t lun, char letter);
  ~SimVolume() override;

  plat::dev::ScsiReply PassThrough(const plat::dev::ScsiCommand& command) override;
  uint64_t SizeBytes() override;
  uint32_t SectorSize() override;
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
              uint32_t* error) override;
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t* error) override;
  uint32_t Flush() override;
  uint32_t Lock() override;
  uint32_t Dismount() override;
  uint32_t Unlock() override;
  uint32_t EjectDevice() override;
  // The rig's own FAT builder over the volume, locked and dismounted
  // meanwhile.
  uint32_t Format(const plat::dev::FormatOptions& options) override;
  bool QueryStorage(plat::dev::StorageProperties& out, uint32_t* error) override;
  bool GetDriveLayout(plat::dev::DriveLayout& out, uint32_t* error) override;
  bool MediaPresent() override;

 private:
  // Finds the volume on the medium again (at open, after a dismount or a
  // medium change).
  void Examine();
  bool Io(uint64_t offset, void* buffer, uint32_t length, bool write, uint32_t* done,
          uint32_t* error);
  bool Gone() const;
  // Writes `length` bytes at byte `offset`, whole sectors or not.
  bool WriteBytes(uint64_t offset, const void* data, size_t length, uint32_t* error);

  std::weak_ptr<Rig> rig_;
  std::shared_ptr<MassStorageDevice> device_;
  uint64_t generation_;
  uint8_t lun_;
  char letter_;
  uint32_t sectorSize_ = 512;
  uint64_t examinedAt_ = ~uint64_t{0};  // the change counter when examined
  VolumeExtent extent_;
};

// Examines the medium of a unit; false without one.
bool ExamineUnit(MassStorageDevice& device, uint64_t generation, uint8_t lun, VolumeExtent& out);

}  // namespace sim
