// Whole-sector access to a drive or volume: what the FAT code reads and writes
// through. The device layer, the simulated rig and the tests implement it.
#pragma once

#include <cstdint>

namespace plat::fs {

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  virtual uint32_t SectorSize() const = 0;  // 512 for our drives
  virtual uint64_t SectorCount() const = 0;
  // Whole sectors; false on any error or short transfer; never past SectorCount().
  virtual bool ReadSectors(uint64_t lba, uint32_t count, void* buffer) = 0;
  virtual bool WriteSectors(uint64_t lba, uint32_t count, const void* buffer) = 0;
  // Bumped by every write that did not go through this interface (raw SCSI writes),
  // so cached file-system state is dropped; 0 if the device never changes behind our back.
  virtual uint64_t ChangeCounter() const { return 0; }
};

}  // namespace plat::fs
