// The SetupAPI device lists: present devices of a setup class (or of all
// classes), their registry properties, and the device interfaces of an
// interface class with their device paths. Names, numbers and errors are
// those of Windows; a failing call returns false with the error number in
// plat::GetLastError(). A list holds the snapshot it was made from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::winview {

inline constexpr uint32_t DIGCF_DEFAULT = 0x01;
inline constexpr uint32_t DIGCF_PRESENT = 0x02;
inline constexpr uint32_t DIGCF_ALLCLASSES = 0x04;
inline constexpr uint32_t DIGCF_PROFILE = 0x08;
inline constexpr uint32_t DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr uint32_t SPDRP_DEVICEDESC = 0x00;
inline constexpr uint32_t SPDRP_HARDWAREID = 0x01;
inline constexpr uint32_t SPDRP_COMPATIBLEIDS = 0x02;
inline constexpr uint32_t SPDRP_SERVICE = 0x04;
inline constexpr uint32_t SPDRP_CLASS = 0x07;
inline constexpr uint32_t SPDRP_CLASSGUID = 0x08;
inline constexpr uint32_t SPDRP_DRIVER = 0x09;
inline constexpr uint32_t SPDRP_CONFIGFLAGS = 0x0A;
inline constexpr uint32_t SPDRP_MFG = 0x0B;
inline constexpr uint32_t SPDRP_FRIENDLYNAME = 0x0C;
inline constexpr uint32_t SPDRP_LOCATION_INFORMATION = 0x0D;
inline constexpr uint32_t SPDRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0E;
inline constexpr uint32_t SPDRP_ENUMERATOR_NAME = 0x16;

// Windows' error for a property the device does not have.
inline constexpr uint32_t kErrorInvalidData = 13;

struct SP_DEVINFO_DATA {
  std::string ClassGuid;
  uint32_t DevInst = 0;
};

struct SP_DEVICE_INTERFACE_DATA {
  std::string InterfaceClassGuid;
  uint32_t Flags = 0;  // SPINT_ACTIVE (1) for a present device
  uint32_t Reserved = 0;
};

class DeviceInfoSet;
using HDEVINFO = std::shared_ptr<const DeviceInfoSet>;  // null: INVALID_HANDLE_VALUE

// `classGuid` null with DIGCF_ALLCLASSES lists every class; with
// DIGCF_DEVICEINTERFACE it is an interface class. `enumerator` ("USB", "PCI")
// narrows a device list; null lists all.
HDEVINFO SetupDiGetClassDevs(const char* classGuid, const char* enumerator, uint32_t flags);
bool SetupDiDestroyDeviceInfoList(HDEVINFO& set);
// kErrorNoMoreItems past the last device.
bool SetupDiEnumDeviceInfo(const HDEVINFO& set, uint32_t index, SP_DEVINFO_DATA* data);
// kErrorInvalidData for a missing property; kErrorInsufficientBuffer with the
// size in *requiredSize for a buffer that is too small.
bool SetupDiGetDeviceRegistryProperty(const HDEVINFO& set, const SP_DEVINFO_DATA* data,
                                      uint32_t property, uint32_t* regType, uint8_t* buffer,
                                      uint32_t bufferSize, uint32_t* requiredSize);
// The interfaces of `interfaceGuid` in the list (of one device when `device` is given).
bool SetupDiEnumDeviceInterfaces(const HDEVINFO& set, const SP_DEVINFO_DATA* device,
                                 const char* interfaceGuid, uint32_t index,
                                 SP_DEVICE_INTERFACE_DATA* data);
// The device path ("\\?\usb#vid_04b4&pid_1004#...#{guid}") and the device of an interface.
bool SetupDiGetDeviceInterfaceDetail(const HDEVINFO& set, const SP_DEVICE_INTERFACE_DATA* data,
                                     std::string* devicePath, SP_DEVINFO_DATA* device);

}  // namespace plat::winview
