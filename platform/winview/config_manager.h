// The configuration manager's device tree: device nodes located by instance
// id, walked by child, sibling and parent, with their ids and registry
// properties. Names, numbers and results are those of Windows (cfgmgr32).
// A DEVINST stays tied to its instance id: once the device is gone, calls on
// it answer CR_NO_SUCH_DEVNODE.
#pragma once

#include <cstdint>

namespace plat::winview {

using DEVINST = uint32_t;
using CONFIGRET = uint32_t;
using HMACHINE = uintptr_t;

inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_NO_SUCH_DEVINST = CR_NO_SUCH_DEVNODE;
inline constexpr CONFIGRET CR_FAILURE = 0x13;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
inline constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
inline constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
inline constexpr CONFIGRET CR_INVALID_MACHINENAME = 0x2F;
inline constexpr CONFIGRET CR_MACHINE_UNAVAILABLE = 0x31;
inline constexpr CONFIGRET CR_INVALID_PROPERTY = 0x35;

inline constexpr uint32_t CM_LOCATE_DEVNODE_NORMAL = 0x0;

// Device registry properties (CM_DRP_*; the SPDRP_* numbers are one less).
inline constexpr uint32_t CM_DRP_DEVICEDESC = 0x01;
inline constexpr uint32_t CM_DRP_HARDWAREID = 0x02;
inline constexpr uint32_t CM_DRP_COMPATIBLEIDS = 0x03;
inline constexpr uint32_t CM_DRP_SERVICE = 0x05;
inline constexpr uint32_t CM_DRP_CLASS = 0x08;
inline constexpr uint32_t CM_DRP_CLASSGUID = 0x09;
inline constexpr uint32_t CM_DRP_DRIVER = 0x0A;
inline constexpr uint32_t CM_DRP_CONFIGFLAGS = 0x0B;
inline constexpr uint32_t CM_DRP_MFG = 0x0C;
inline constexpr uint32_t CM_DRP_FRIENDLYNAME = 0x0D;
inline constexpr uint32_t CM_DRP_LOCATION_INFORMATION = 0x0E;
inline constexpr uint32_t CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME = 0x0F;
inline constexpr uint32_t CM_DRP_ENUMERATOR_NAME = 0x17;
inline constexpr uint32_t CM_DRP_MAX = 0x24;

// Longest device instance id, without its NUL.
inline constexpr uint32_t MAX_DEVICE_ID_LEN = 200;

// `deviceId` null or empty locates the root of the tree.
CONFIGRET CM_Locate_DevNode(DEVINST* devInst, const char* deviceId, uint32_t flags);
CONFIGRET CM_Get_Child(DEVINST* child, DEVINST devInst, uint32_t flags);
CONFIGRET CM_Get_Sibling(DEVINST* sibling, DEVINST devInst, uint32_t flags);
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, uint32_t flags);
// The instance id in upper case. A buffer of fewer than length + 1 characters
// gets what fits and CR_BUFFER_SMALL.
CONFIGRET CM_Get_Device_ID(DEVINST devInst, char* buffer, uint32_t bufferLen, uint32_t flags);
CONFIGRET CM_Get_Device_ID_Size(uint32_t* length, DEVINST devInst, uint32_t flags);
// A missing property gives CR_NO_SUCH_VALUE; a buffer smaller than the value
// (or none) gives CR_BUFFER_SMALL with the size needed in *length.
CONFIGRET CM_Get_DevNode_Registry_Property(DEVINST devInst, uint32_t property, uint32_t* regType,
                                           void* buffer, uint32_t* length, uint32_t flags);

// Machine forms: the local machine, by a null name or "\\" and its computer name.
CONFIGRET CM_Connect_Machine(const char* machineName, HMACHINE* machine);
CONFIGRET CM_Disconnect_Machine(HMACHINE machine);
CONFIGRET CM_Locate_DevNode_Ex(DEVINST* devInst, const char* deviceId, uint32_t flags,
                               HMACHINE machine);
CONFIGRET CM_Get_Child_Ex(DEVINST* child, DEVINST devInst, uint32_t flags, HMACHINE machine);
CONFIGRET CM_Get_Sibling_Ex(DEVINST* sibling, DEVINST devInst, uint32_t flags, HMACHINE machine);
CONFIGRET CM_Get_Parent_Ex(DEVINST* parent, DEVINST devInst, uint32_t flags, HMACHINE machine);
CONFIGRET CM_Get_Device_ID_Ex(DEVINST devInst, char* buffer, uint32_t bufferLen, uint32_t flags,
                              HMACHINE machine);
CONFIGRET CM_Get_DevNode_Registry_Property_Ex(DEVINST devInst, uint32_t property, uint32_t* regType,
                                              void* buffer, uint32_t* length, uint32_t flags,
                                              HMACHINE machine);

}  // namespace plat::winview
