// A USB mass-storage device of the rig: its identity, its logical units with
// their sector images, the standard SCSI command set, an optional emulation
// that sees every command first, injected faults and the command log.
//
// Lock order: whoever holds the rig's lock may call in here; the device never
// calls out to the rig while it holds its own lock. What a command asks of the
// rig (vanish, replug, an eject) is collected and handed over by TakeRequests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/volume.h"
#include "sim/storage/command_log.h"
#include "sim/storage/device_emulation.h"
#include "sim/storage/device_faults.h"
#include "sim/storage/sparse_image.h"

namespace sim {

class MassStorageDevice {
 public:
  struct Options {
    std::string name;
    std::string stateFolder;  // created when missing
    UsbIdentity identity;
    std::vector<LunConfig> luns;
    std::unique_ptr<DeviceEmulation> emulation;  // may be null
  };
  // Builds the device (unplugged); the emulation's OnAttach runs here. Null
  // with *error when the folder cannot be made or the emulation refuses.
  static std::unique_ptr<MassStorageDevice> Create(Options options, std::string* error);
  ~MassStorageDevice();
  MassStorageDevice(const MassStorageDevice&) = delete;
  MassStorageDevice& operator=(const MassStorageDevice&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& StateFolder() const { return folder_; }
  bool HasEmulation() const { return emulation_ != nullptr; }
  // The emulation behind the standard command set, for tests that steer it.
  DeviceEmulation* Emulation() { return emulation_.get(); }

  // Connection. Plug enumerates with the latest identity and units (opening
  // their images); false with *error when an image cannot be opened.
  bool Plug(std::string* error);
  // Disconnects; the unit images go to disk now, or, with `syncImages`
  // false, when the caller calls SyncImages (outside its own locks).
  void Unplug(bool syncImages = true);
  void SyncImages();
  bool Plugged() const;
  // Changes with every plug; a volume opened before a replug is stale.
  uint64_t Generation() const;

  // The identity and units of the current enumeration.
  UsbIdentity ActiveIdentity() const;
  std::vector<LunConfig> ActiveLuns() const;

  // One command from the host for the current enumeration `generation`. Delays
  // of slow regions and of the throughput model are slept on the rig's clock
  // after the device's lock is released.
  plat::dev::ScsiReply Execute(const plat::dev::ScsiCommand& command, uint64_t generation);

  // What the last commands asked of the rig.
  struct Requests {
    bool vanish = false;                    // dropped off the bus
    std::optional<uint32_t> replugDelayMs;  // unplug now, plug again after the delay
    bool ejected = false;                   // START STOP UNIT ejected a unit's medium
  };
  Requests TakeRequests();

  // Removable media (a card reader's slot). Inserting gives the unit a
  // medium of `sectorCount` sectors in the image `imageName` of the state
  // folder and a UNIT ATTENTION; pulling leaves the slot empty (NOT READY).
  bool InsertMedium(uint8_t lun, uint64_t sectorCount, const std::string& imageName,
                    std::string* error);
  bool PullMedium(uint8_t lun);
  // A medium is in the unit and was not ejected.
  bool MediumReady(uint8_t lun) const;

  // Faults, applied from the next command on.
  void SetFaults(const DeviceFaults& faults);
  DeviceFaults Faults() const;
  void AddReadError(uint8_t lun, uint64_t lba);
  void AddWriteError(uint8_t lun, uint64_t lba);
  void AddSlowRegion(const SlowRegion& region);
  void VanishAfter(int64_t commands);
  void SetThroughput(double readMBps, double writeMBps);
  void SetStall(uint32_t ms);
  // Makes the unit report `reportedSectors` while only its current sectors
  // exist: writes past the real size land at lba % real size. It holds for
  // every later enumeration too, whatever units an emulation sets up, as long
  // as the claim exceeds what the unit holds.
  bool SetFakeCapacity(uint8_t lun, uint64_t reportedSectors);
  void SetWriteProtected(uint8_t lun, bool on);

  std::vector<CommandRecord> CommandLog() const;
  // The commands logged since the last look with the same counter (see
  // CommandLog::RecordsSince): a cheap way to watch a busy device.
  std::vector<CommandRecord> CommandLogSince(uint64_t* seen) const;
  void ClearCommandLog();
  // Runs on the host's thread before each command (or whole-sector transfer)
  // reaches the device, without the device's lock, so that a test can change
  // faults at a moment of its choosing. Empty: none.
  void SetCommandHook(std::function<void()> hook);

  // Writes of a unit that did not come through the file-system view (raw
  // SCSI and volume writes, medium changes); see plat::fs::SectorDevice.
  uint64_t ChangeCounter(uint8_t lun) const;
  // Whole-sector transfers of a unit as the volume and the file-system view
  // make them: READ(10)/WRITE(10) through the same path as the host's
  // commands. Writes from the file system do not bump the change counter.
  // False on any failure; *error (optional) gets a Windows error number.
  bool Transfer(uint64_t generation, uint8_t lun, uint64_t lba, uint32_t count, void* buffer,
                bool write, bool fromFileSystem, uint32_t* error);
  // Reads sectors straight from the unit's image, as the host's partition
  // manager sees the medium: no faults, no emulation, no log entry.
  bool PeekSectors(uint64_t generation, uint8_t lun, uint64_t lba, uint32_t count, void* buffer);
  // Cached views of the unit must be dropped (a dismount).
  void BumpChangeCounter(uint8_t lun);

  // Lets the emulation write what it holds in memory.
  void FlushEmulation();

 private:
  class Context;
  struct Unit {
    LunConfig config;
    std::shared_ptr<SparseImage> image;
    bool unitAttention = false;
    bool ejected = false;
    bool preventRemoval = false;
    std::optional<std::array<uint8_t, 3>> pendingSense;  // key, asc, ascq
    uint64_t changeCounter = 0;
  };

  MassStorageDevice() = default;
  plat::dev::ScsiReply ExecuteLocked(const plat::dev::ScsiCommand& command, bool fromFileSystem,
                                     uint64_t* delayMs);
  // The standard command set.
  void Standard(const plat::dev::ScsiCommand& command, Unit& unit, bool fromFileSystem,
                plat::dev::ScsiReply& reply, uint64_t* delayMs);
  void Inquiry(const plat::dev::ScsiCommand& command, const Unit* unit,
               plat::dev::ScsiReply& reply);
  void RequestSense(const plat::dev::ScsiCommand& command, Unit* unit, plat::dev::ScsiReply& reply);
  void ReadCapacity(const plat::dev::ScsiCommand& command, Unit& unit, plat::dev::ScsiReply& reply);
  void ModeSense(const plat::dev::ScsiCommand& command, Unit& unit, plat::dev::ScsiReply& reply);
  void StartStop(const plat::dev::ScsiCommand& command, Unit& unit, plat::dev::ScsiReply& reply);
  void ReadWrite(const plat::dev::ScsiCommand& command, Unit& unit, bool fromFileSystem,
                 plat::dev::ScsiReply& reply, uint64_t* delayMs);
  bool OpenImage(Unit& unit, uint8_t lun, std::string* error);
  void SyncActiveConfigs();
  // Sector transfers inside a unit, wrapping on a fake-capacity unit.
  bool UnitIo(Unit& unit, uint64_t lba, uint32_t count, void* buffer, bool write);
  std::string ImageName(const LunConfig& config, uint8_t lun) const;

  mutable std::mutex m_;
  std::string name_;
  std::string folder_;
  std::unique_ptr<DeviceEmulation> emulation_;
  std::unique_ptr<Context> context_;
  UsbIdentity pendingIdentity_;
  std::vector<LunConfig> pendingLuns_;
  UsbIdentity activeIdentity_;
  std::vector<LunConfig> activeLunConfigs_;  // mirrors units_[i].config for the context
  std::vector<Unit> units_;
  std::map<std::string, std::shared_ptr<SparseImage>> images_;  // by file name
  bool plugged_ = false;
  bool vanished_ = false;
  uint64_t generation_ = 0;
  Requests requests_;
  DeviceFaults faults_;
  std::map<uint8_t, uint64_t> fakeCapacity_;  // claimed sectors by unit
  double delayDebtMs_ = 0;
  sim::CommandLog log_;
  std::function<void()> commandHook_;

  void RunCommandHook();
};

}  // namespace sim
