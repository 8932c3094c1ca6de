/*
 * Serves one drive letter of the simulated rig as a volume: byte offsets from the caller become
 * sectors of one LUN, kept inside the extent found on its medium. ReadAt, WriteAt and the writes
 * of Format pass through Io, which checks the device, the medium and the range before it
 * transfers. The extent is cached with the device's change counter and examined again when the
 * counter has moved. Locking, dismounting and ejecting are left to the rig, which is held weakly,
 * while the device object is kept alive by the volume.
 */
#include "sim/rig/sim_volume.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/win_types.h"
#include "sim/rig/fat_volume_builder.h"
#include "sim/rig/rig.h"

namespace sim {

// False means that there is no such LUN, no ready medium or a medium of no sectors. A medium whose
// first sector can't be read still counts: it gets a default extent with the LUN's full sector
// count.
bool ExamineUnit(MassStorageDevice& device, uint64_t generation, uint8_t lun, VolumeExtent& out) {
  std::vector<LunConfig> luns = device.ActiveLuns();
  if (lun >= luns.size() || !device.MediumReady(lun)) return false;
  const LunConfig& c = luns[lun];
  std::vector<uint8_t> first(std::max<uint32_t>(c.sectorSize, 512), 0);
  if (c.sectorCount == 0 || !device.PeekSectors(generation, lun, 0, 1, first.data())) {
    out = VolumeExtent{};
    out.sectorCount = c.sectorCount;
    return c.sectorCount != 0;
  }
  out = ExamineMedium(first.data(), c.sectorSize, c.sectorCount);
  return true;
}

SimVolume::SimVolume(std::weak_ptr<Rig> rig, std::shared_ptr<MassStorageDevice> device,
                     uint64_t generation, uint8_t lun, char letter)
    : rig_(std::move(rig)),
      device_(std::move(device)),
      generation_(generation),
      lun_(lun),
      letter_(letter) {
  std::vector<LunConfig> luns = device_->ActiveLuns();
  if (lun_ < luns.size()) sectorSize_ = luns[lun_].sectorSize;
  Examine();
}

// A volume closed without Unlock must not leave its drive locked; the rig is told which volume
// asks.
SimVolume::~SimVolume() {
  if (auto rig = rig_.lock()) rig->UnlockDrive(letter_, this);
}

// A device that is plugged in but at another generation counts as gone too, so a volume serves
// just the generation it was opened with.
bool SimVolume::Gone() const {
  return !device_->Plugged() || device_->Generation() != generation_;
}

void SimVolume::Examine() {
  // The counter is taken before the medium is read. A change during the read then leaves an old
  // value here, and the next check examines again.
  examinedAt_ = device_->ChangeCounter(lun_);
  if (!ExamineUnit(*device_, generation_, lun_, extent_)) extent_ = VolumeExtent{};
}

plat::dev::ScsiReply SimVolume::PassThrough(const plat::dev::ScsiCommand& command) {
  // The disk's own address is used whatever the request says, as the class
  // driver does for a pass-through on a volume.
  plat::dev::ScsiCommand c = command;
  c.lun = lun_;
  plat::dev::ScsiReply reply = device_->Execute(c, generation_);
  if (auto rig = rig_.lock()) rig->AfterCommand(device_);
  return reply;
}

uint64_t SimVolume::SizeBytes() {
  // A device that is gone keeps the size it had, as MediaPresent keeps its
  // medium: the I/O itself then reports the device's absence, not a range
  // past an empty volume.
  if (!Gone() && device_->ChangeCounter(lun_) != examinedAt_) Examine();
  return extent_.sectorCount * sectorSize_;
}

uint32_t SimVolume::SectorSize() {
  return sectorSize_;
}

bool SimVolume::Io(uint64_t offset, void* buffer, uint32_t length, bool write, uint32_t* done,
                   uint32_t* error) {
  *done = 0;
  if (Gone()) {
    *error = plat::kErrorDeviceNotConnected;
    return false;
  }
  if (!device_->MediumReady(lun_)) {
    *error = plat::kErrorNotReady;
    return false;
  }
  // Must come before the range check and the transfer, which both rely on the extent of the medium
  // now present.
  if (device_->ChangeCounter(lun_) != examinedAt_) Examine();
  if (offset % sectorSize_ || length % sectorSize_) {
    *error = plat::kErrorInvalidParameter;
    return false;
  }
  uint64_t first = offset / sectorSize_;
  uint32_t count = length / sectorSize_;
  // Subtracting avoids an overflow of first + count. With 100 sectors and first 98, a count of 2
  // passes and 3 fails.
  if (first > extent_.sectorCount || count > extent_.sectorCount - first) {
    *error = plat::kErrorSectorNotFound;
    return false;
  }
  // Offsets count from the start of the volume: with firstSector 63 and 512-byte sectors, offset
  // 1024 is sector 65 of the medium.
  bool ok = device_->Transfer(generation_, lun_, extent_.firstSector + first, count, buffer, write,
                              false, error);
  if (ok) *done = length;
  if (auto rig = rig_.lock()) rig->AfterCommand(device_);
  return ok;
}

bool SimVolume::ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
                       uint32_t* error) {
  return Io(offset, buffer, length, false, done, error);
}

bool SimVolume::WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
                        uint32_t* error) {
  return Io(offset, const_cast<void*>(buffer), length, true, done, error);
}

uint32_t SimVolume::Flush() {
  // Io hands each write straight to the device, so nothing is held back here to write out.
  return Gone() ? static_cast<uint32_t>(plat::kErrorDeviceNotConnected) : 0u;
}

uint32_t SimVolume::Lock() {
  auto rig = rig_.lock();
  if (!rig || Gone()) return plat::kErrorDeviceNotConnected;
  return rig->LockDrive(letter_, this);
}

uint32_t SimVolume::Unlock() {
  // Unlike Lock, this doesn't ask whether the device is gone, so a lock can still be given back
  // after an unplug.
  auto rig = rig_.lock();
  if (!rig) return plat::kErrorDeviceNotConnected;
  return rig->UnlockDrive(letter_, this);
}

uint32_t SimVolume::Dismount() {
  auto rig = rig_.lock();
  if (!rig || Gone()) return plat::kErrorDeviceNotConnected;
  uint32_t e = rig->DismountDrive(letter_, this);
  // Examined whatever the change counter says, so that a layout written through this volume takes
  // effect.
  if (e == 0) Examine();
  return e;
}

// Widens the range to whole sectors, as Io demands. With 512-byte sectors, offset 500 and length
// 20 give first 0 and end 1024: two sectors are read, patched at 500 and written back. An aligned
// range skips the read.
bool SimVolume::WriteBytes(uint64_t offset, const void* data, size_t length, uint32_t* error) {
  uint64_t first = offset / sectorSize_ * sectorSize_;
  uint64_t end = (offset + length + sectorSize_ - 1) / sectorSize_ * sectorSize_;
  std::vector<uint8_t> sectors(static_cast<size_t>(end - first));
  uint32_t done = 0;
  // What the write leaves of its first and last sector is kept.
  if ((first != offset || end != offset + length) &&
      !Io(first, sectors.data(), static_cast<uint32_t>(sectors.size()), false, &done, error)) {
    return false;
  }
  std::memcpy(sectors.data() + (offset - first), data, length);
  return Io(first, sectors.data(), static_cast<uint32_t>(sectors.size()), true, &done, error);
}

uint32_t SimVolume::Format(const plat::dev::FormatOptions& options) {
  if (Gone()) return plat::kErrorDeviceNotConnected;
  if (!device_->MediumReady(lun_)) return plat::kErrorNotReady;
  if (device_->ChangeCounter(lun_) != examinedAt_) Examine();
  uint64_t sectors = extent_.sectorCount;
  FatVolumeChoice choice;
  choice.fat32 = options.fileSystem == plat::dev::FormatOptions::kFat32;
  choice.clusterBytes = options.clusterBytes;
  choice.label = options.label;
  choice.volumeId = static_cast<uint32_t>(plat::clock().UnixMs());
  choice.hiddenSectors =
      static_cast<uint32_t>(std::min<uint64_t>(extent_.firstSector, 0xFFFFFFFFu));
  FatVolumeLayout layout;
  // Planned before the lock and the first write, so a choice that can't be met leaves the medium
  // as it was. The clearing below also counts on 512-byte sectors.
  if (sectorSize_ != 512 || !PlanFatVolume(sectors, choice, &layout, nullptr)) {
    return plat::kErrorInvalidParameter;
  }
  // From a successful lock on, failures are carried in e, ok and error instead of returning, so
  // that Unlock is reached.
  uint32_t e = Lock();
  if (e) return e;
  e = Dismount();
  uint32_t error = 0;
  bool ok = e == 0;
  if (ok && !options.quick) {
    // Every sector cleared, in large blocks.
    constexpr uint32_t kBlock = 256;
    std::vector<uint8_t> zeros(size_t{kBlock} * 512, 0);
    // 600 sectors are cleared as 256, 256 and 88.
    for (uint64_t s = 0; ok && s < sectors; s += kBlock) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, sectors - s));
      uint32_t done = 0;
      ok = Io(s * 512, zeros.data(), n * 512, true, &done, &error);
    }
  }
  ok = ok && BuildFatVolume([&](uint64_t offset, const void* data,
                                size_t length) { return WriteBytes(offset, data, length, &error); },
                            sectors, choice, nullptr);
  Unlock();
  if (e) return e;
  // Building can fail without an I/O error to pass on; a write fault is reported then.
  return ok ? 0u : (error ? error : static_cast<uint32_t>(plat::kErrorWriteFault));
}

uint32_t SimVolume::EjectDevice() {
  auto rig = rig_.lock();
  if (!rig || Gone()) return plat::kErrorDeviceNotConnected;
  return rig->EjectDevice(letter_);
}

bool SimVolume::QueryStorage(plat::dev::StorageProperties& out, uint32_t* error) {
  if (Gone()) {
    *error = plat::kErrorDeviceNotConnected;
    return false;
  }
  std::vector<LunConfig> luns = device_->ActiveLuns();
  if (lun_ >= luns.size()) {
    *error = plat::kErrorDeviceNotConnected;
    return false;
  }
  const LunConfig& c = luns[lun_];
  out = plat::dev::StorageProperties{};
  out.deviceType = c.type == LunType::kCdRom ? 0x05 : 0x00;
  out.removableMedia = c.removable;
  out.busType = plat::dev::kBusTypeUsb;
  // Cuts or fills with spaces to the fixed field widths of SCSI INQUIRY data: "ABC" at width 4
  // becomes "ABC ".
  auto pad = [](std::string s, size_t n) {
    s.resize(std::min(s.size(), n));
    s.resize(n, ' ');
    return s;
  };
  out.vendorId = pad(c.vendor, 8);
  out.productId = pad(c.product, 16);
  out.productRevision = pad(c.revision, 4);
  out.serialNumber = device_->ActiveIdentity().serialNumber;
  return true;
}

bool SimVolume::GetDriveLayout(plat::dev::DriveLayout& out, uint32_t* error) {
  if (Gone()) {
    *error = plat::kErrorDeviceNotConnected;
    return false;
  }
  // Examined into a local, so the caller gets the layout on the medium now while the extent that
  // bounds Io stays as it is.
  VolumeExtent now;
  if (!ExamineUnit(*device_, generation_, lun_, now)) {
    *error = plat::kErrorNotReady;
    return false;
  }
  out = now.layout;
  return true;
}

// A device that is gone has no medium to tell of: say there is one, so the
// I/O itself reports the device's absence rather than a missing medium.
bool SimVolume::MediaPresent() {
  return Gone() || device_->MediumReady(lun_);
}

}  // namespace sim
