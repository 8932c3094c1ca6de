// The hook through which a device emulation (a flash controller, for one)
// plugs into a mass-storage device of the rig. The device hands every SCSI
// command to its emulation first; what the emulation does not take, the
// device answers with the standard command set (INQUIRY, READ(10), ...).
//
// Threading: every call of a DeviceEmulation runs with the device's lock
// held, one at a time. The context may be used only inside those calls; it
// must not be kept beyond them nor used from another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/volume.h"
#include "sim/storage/scsi_sense.h"

namespace sim {

enum class LunType : uint8_t { kDisk = 0, kFloppy = 1, kCdRom = 2 };

// One logical unit as the device presents it.
struct LunConfig {
  LunType type = LunType::kDisk;  // INQUIRY peripheral type: 0 (disk, floppy) or 5 (CD-ROM)
  bool removable = true;          // INQUIRY RMB bit
  uint64_t sectorCount = 0;       // what READ CAPACITY reports
  uint32_t sectorSize = 512;
  // Sectors that really exist in the image; 0 means sectorCount. Fewer than
  // sectorCount makes a fake-capacity unit: sector n lands on n % realSectors.
  uint64_t realSectors = 0;
  std::string vendor;   // INQUIRY vendor (8), product (16) and revision (4)
  std::string product;  // texts; shorter ones are blank-padded
  std::string revision;
  bool writeProtected = false;  // MODE SENSE WP bit; writes get DATA PROTECT
  bool mediumPresent = true;    // false: an empty reader slot (NOT READY, 3A)
  // Image file in the device's state folder holding the unit's sectors;
  // "" gives "lun<N>.img". Two configurations naming the same file share contents.
  std::string imageName;
  // Byte offset of the unit's first sector in its image: units that split one
  // storage area between them name the same image at different offsets.
  uint64_t imageOffset = 0;
};

// The USB identity of the device: its device descriptor fields and strings.
struct UsbIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t bcdDevice = 0x0100;
  std::string manufacturer;  // "" no string
  std::string product;       // "" no string
  std::string serialNumber;  // "" no serial number string
};

// What an emulation may do with the device it runs in.
class EmulatedDeviceContext {
 public:
  virtual ~EmulatedDeviceContext() = default;

  // The device's name in the rig ("flash3") and its state folder, which
  // exists and survives between runs (no trailing slash). The emulation keeps
  // its own files there; the unit images live there too.
  virtual const std::string& DeviceName() const = 0;
  virtual const std::string& StateFolder() const = 0;

  // The identity and units the device shows at its next enumeration. Before
  // the first plug (in OnAttach) they are what the first plug shows; while
  // plugged they wait for Replug. Identity() and Luns() give the latest set.
  virtual const UsbIdentity& Identity() const = 0;
  virtual void SetIdentity(const UsbIdentity& identity) = 0;
  virtual const std::vector<LunConfig>& Luns() const = 0;
  virtual void SetLuns(const std::vector<LunConfig>& luns) = 0;
  // The units as the host sees them now (the ones of the last plug).
  virtual const std::vector<LunConfig>& ActiveLuns() const = 0;
  // Takes effect at once on a unit of the current enumeration (a lock switch).
  virtual void SetWriteProtected(uint8_t lun, bool on) = 0;

  // Direct sector access to a unit of the current enumeration, bypassing
  // injected faults and the command log; lba is a logical sector of the
  // unit, wrapped like the host's I/O on a fake-capacity unit. False when the
  // unit does not exist, has no medium, or the range leaves it.
  virtual bool ReadSectors(uint8_t lun, uint64_t lba, uint32_t count, void* buffer) = 0;
  virtual bool WriteSectors(uint8_t lun, uint64_t lba, uint32_t count, const void* buffer) = 0;

  // The sense REQUEST SENSE gives next (once). A CHECK CONDITION reply hands
  // its sense to the host at once (autosense), so it does not stay pending.
  virtual void SetPendingSense(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq) = 0;

  // Unplugs the device after the current command, and plugs it again
  // `delayMs` later on the rig's clock with the latest identity and units
  // (a mode switch). Notices and letters follow as for any plug.
  virtual void Replug(uint32_t delayMs) = 0;
  // The device drops off the bus: this command and every later one fail
  // with kErrorDeviceNotConnected and the drive letters go away.
  virtual void VanishNow() = 0;

  // Milliseconds on the rig's clock (plat::clock()).
  virtual uint64_t NowMs() const = 0;
};

class DeviceEmulation {
 public:
  virtual ~DeviceEmulation() = default;

  // Once, when the rig builds the device, before the first plug: set the
  // identity and units, load the emulation's state. False with *error for a
  // configuration it cannot run; the rig then refuses to load.
  virtual bool OnAttach(EmulatedDeviceContext& context, std::string* error) = 0;

  // Every command for the device. True when the emulation answered it
  // (`reply` filled, data moved within command.length); false lets the
  // standard set answer it.
  virtual bool HandleCommand(EmulatedDeviceContext& context, const plat::dev::ScsiCommand& command,
                             plat::dev::ScsiReply& reply) = 0;

  // The device was connected (enumerated) or disconnected.
  virtual void OnPlug(EmulatedDeviceContext& context) {}
  virtual void OnUnplug(EmulatedDeviceContext& context) {}
  // The rig is being closed or saved: write any state still held in memory.
  virtual void Flush(EmulatedDeviceContext& context) {}
};

// What a rig gives an emulation factory: the device's section of the rig file
// (every key except placement, in file order, keys in lower case), its name
// and its state folder. The demo rig gives only "kind" and "serial" (a unique
// one per drive); the emulation picks defaults for the rest.
struct EmulationSpec {
  std::string deviceName;
  std::string stateFolder;
  std::vector<std::pair<std::string, std::string>> keys;

  // The value of `key` (lower case), or `fallback`.
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    for (const auto& kv : keys) {
      if (kv.first == key) return kv.second;
    }
    return fallback;
  }
};

// Makes an emulation for one device; null with *error on a bad section.
using EmulationFactory =
    std::function<std::unique_ptr<DeviceEmulation>(const EmulationSpec& spec, std::string* error)>;

// Registers the factory for devices of rig-file kind `kind` ("flash");
// an empty factory removes it. Programs and tests register before loading a rig.
void RegisterEmulationFactory(const std::string& kind, EmulationFactory factory);
// The factory for `kind`, or an empty function.
EmulationFactory FindEmulationFactory(const std::string& kind);

}  // namespace sim
