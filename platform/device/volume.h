// One open volume of a drive, as a device backend gives it: SCSI commands
// to its device, sector I/O on its bytes, lock and dismount, properties.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

namespace plat::dev {

enum DataDirection : uint8_t { kDataOut = 0, kDataIn = 1, kDataUnspecified = 2 };

struct ScsiCommand {
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  uint8_t direction = kDataIn;
  uint8_t lun = 0;
  void* buffer = nullptr;  // `length` bytes; in or out as `direction` says
  uint32_t length = 0;
  uint32_t timeoutSeconds = 10;
};

struct ScsiReply {
  bool ioDone = true;  // false: the request never reached the device
  uint32_t error = 0;  // the Windows error number when !ioDone
  uint8_t status = 0;  // SCSI status: 0 GOOD, 2 CHECK CONDITION, 8 BUSY...
  uint8_t senseLength = 0;
  uint8_t sense[32] = {};
  uint32_t transferred = 0;  // bytes actually moved
};

// Bus types of STORAGE_BUS_TYPE.
enum BusType : uint32_t {
  kBusTypeUnknown = 0,
  kBusTypeScsi = 1,
  kBusTypeAtapi = 2,
  kBusTypeAta = 3,
  kBusType1394 = 4,
  kBusTypeSsa = 5,
  kBusTypeFibre = 6,
  kBusTypeUsb = 7,
  kBusTypeRaid = 8
};

struct StorageProperties {
  uint8_t deviceType = 0;  // peripheral device type of INQUIRY (0 disk, 5 CD-ROM)
  uint8_t deviceTypeModifier = 0;
  bool removableMedia = true;
  uint32_t busType = kBusTypeUsb;
  std::string vendorId;
  std::string productId;
  std::string productRevision;
  std::string serialNumber;
};

struct PartitionEntry {
  uint64_t startingOffset = 0;  // bytes
  uint64_t length = 0;          // bytes
  uint32_t hiddenSectors = 0;
  uint32_t partitionNumber = 0;
  uint8_t partitionType = 0;
  bool bootIndicator = false;
  bool recognized = false;
};

struct DriveLayout {
  uint32_t signature = 0;
  std::vector<PartitionEntry> partitions;
};

// What a format of a volume makes: the choices the system's format dialog
// offers.
struct FormatOptions {
  enum FileSystem { kFat, kFat32 };
  FileSystem fileSystem = kFat32;
  uint32_t clusterBytes = 0;  // the allocation unit; 0 picks the default for the size
  std::string label;          // up to 11 characters
  bool quick = true;          // false: every sector is cleared first
};

class Volume {
 public:
  virtual ~Volume() = default;

  virtual ScsiReply PassThrough(const ScsiCommand& command) = 0;

  // The volume's bytes: what ReadFile and WriteFile on "\\.\X:" reach.
  virtual uint64_t SizeBytes() = 0;
  virtual uint32_t SectorSize() { return 512; }
  // Whole-sector transfers inside the volume; false with a Windows error in
  // *error on failure (a short transfer is a failure). *done gets the bytes moved.
  virtual bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
                      uint32_t* error) = 0;
  virtual bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
                       uint32_t* error) = 0;
  virtual uint32_t Flush() { return 0; }

  // 0 on success, else a Windows error number (kErrorAccessDenied while
  // another handle uses the volume, kErrorNotReady without media...).
  virtual uint32_t Lock() = 0;
  virtual uint32_t Dismount() = 0;
  virtual uint32_t Unlock() = 0;
  // Asks the system to let go of the USB device behind the volume, as the
  // safe-removal request does: afterwards the device and its drive letters
  // are gone until it is plugged in again. 0, or a Windows error number
  // (kErrorNotSupported where the backend cannot do it).
  virtual uint32_t EjectDevice() { return kErrorNotSupported; }
  // Puts a new, empty FAT file system on the volume, as the system's
  // format does: 0, or a Windows error number (kErrorNotSupported where the
  // backend cannot, kErrorInvalidParameter for a choice the volume's size
  // does not allow).
  virtual uint32_t Format(const FormatOptions& options) {
    (void)options;
    return kErrorNotSupported;
  }

  virtual bool QueryStorage(StorageProperties& out, uint32_t* error) = 0;
  virtual bool GetDriveLayout(DriveLayout& out, uint32_t* error) = 0;
  // Whether a medium is present (an empty card reader has none).
  virtual bool MediaPresent() { return true; }
};

}  // namespace plat::dev
