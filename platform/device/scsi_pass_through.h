// The request records of the SCSI pass-through I/O controls, laid out as the
// Windows headers lay them out for this platform's pointer size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Callers pass these values to DeviceIoControl as plain numbers, so they are part of the interface
// and have to stay as they are.
constexpr uint32_t kIoctlScsiPassThrough = 0x4D004;
constexpr uint32_t kIoctlScsiPassThroughDirect = 0x4D014;
constexpr uint32_t kFsctlLockVolume = 0x90018;
constexpr uint32_t kFsctlUnlockVolume = 0x9001C;
constexpr uint32_t kFsctlDismountVolume = 0x90020;
constexpr uint32_t kIoctlStorageQueryProperty = 0x2D1400;
constexpr uint32_t kIoctlDiskGetDriveLayout = 0x7400C;
constexpr uint32_t kIoctlDiskGetDriveGeometry = 0x70000;
constexpr uint32_t kIoctlDiskGetLengthInfo = 0x7405C;

// Values of the DataIn field in both request records below.
constexpr uint8_t kScsiIoctlDataOut = 0;
constexpr uint8_t kScsiIoctlDataIn = 1;
constexpr uint8_t kScsiIoctlDataUnspecified = 2;

// The data and sense areas are given as offsets, not pointers. Natural alignment sets the layout:
// DataIn is at byte 8, DataTransferLength at 12, and DataBufferOffset at 24 with 8-byte pointers
// but 20 with 4-byte ones.
struct SCSI_PASS_THROUGH {
  uint16_t Length;
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;
  uint8_t DataIn;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  uintptr_t DataBufferOffset;
  uint32_t SenseInfoOffset;
  uint8_t Cdb[16];
};

// Differs from the record above in carrying a pointer to the data, while sense data is still found
// by offset. Both have the same size, so only the control code tells them apart.
struct SCSI_PASS_THROUGH_DIRECT {
  uint16_t Length;
  uint8_t ScsiStatus;
  uint8_t PathId;
  uint8_t TargetId;
  uint8_t Lun;
  uint8_t CdbLength;
  uint8_t SenseInfoLength;
  uint8_t DataIn;
  uint32_t DataTransferLength;
  uint32_t TimeOutValue;
  void* DataBuffer;
  uint32_t SenseInfoOffset;
  uint8_t Cdb[16];
};

// STORAGE_PROPERTY_QUERY with PropertyId StorageDeviceProperty (0) and
// QueryType PropertyStandardQuery (0).
struct STORAGE_PROPERTY_QUERY {
  uint32_t PropertyId;
  uint32_t QueryType;
  // Padding brings sizeof to 12, although the two fields before this one fill just 8 bytes.
  uint8_t AdditionalParameters[1];
};

// STORAGE_DEVICE_DESCRIPTOR; the strings follow it at the given offsets.
struct STORAGE_DEVICE_DESCRIPTOR {
  uint32_t Version;
  uint32_t Size;
  uint8_t DeviceType;
  uint8_t DeviceTypeModifier;
  uint8_t RemovableMedia;
  uint8_t CommandQueueing;
  uint32_t VendorIdOffset;
  uint32_t ProductIdOffset;
  uint32_t ProductRevisionOffset;
  uint32_t SerialNumberOffset;
  uint32_t BusType;  // byte 28
  uint32_t RawPropertiesLength;
  // Starts at byte 36 while sizeof is 40, so use offsetof here to find where the fixed fields end.
  uint8_t RawDeviceProperties[1];
};
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);

#pragma pack(push, 8)
// The fields take 28 bytes, and the 8-byte alignment of the first two rounds that up to 32.
struct PARTITION_INFORMATION {
  int64_t StartingOffset;
  int64_t PartitionLength;
  uint32_t HiddenSectors;
  uint32_t PartitionNumber;
  uint8_t PartitionType;
  uint8_t BootIndicator;
  uint8_t RecognizedPartition;
  uint8_t RewritePartition;
};
struct DRIVE_LAYOUT_INFORMATION {
  uint32_t PartitionCount;
  uint32_t Signature;
  // First of PartitionCount entries that run on past the struct. They start at byte 8, so n
  // entries need 8 + 32n bytes: 136 for four.
  PARTITION_INFORMATION PartitionEntry[1];
};
struct DISK_GEOMETRY {
  int64_t Cylinders;
  uint32_t MediaType;  // 11 RemovableMedia, 12 FixedMedia
  uint32_t TracksPerCylinder;
  uint32_t SectorsPerTrack;
  uint32_t BytesPerSector;
};
#pragma pack(pop)
static_assert(sizeof(PARTITION_INFORMATION) == 32);

}  // namespace plat
