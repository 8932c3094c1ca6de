// Device setup classes and device interface classes, in the lower-case form
// the registry keeps them.
#pragma once

namespace plat::topo::guid {

// Setup classes (ClassGUID values, keys under Control\Class).
inline constexpr const char* kUsbClass = "{36fc9e60-c465-11cf-8056-444553540000}";
inline constexpr const char* kDiskDriveClass = "{4d36e967-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kCdRomClass = "{4d36e965-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kFloppyDiskClass = "{4d36e980-e325-11ce-bfc1-08002be10318}";
inline constexpr const char* kVolumeClass = "{71a27cdd-812a-11d0-bec7-08002be2092f}";
inline constexpr const char* kHidClass = "{745a17a0-74d3-11d0-b6fe-00a0c91efb8b}";
inline constexpr const char* kKeyboardClass = "{4d36e96b-e325-11ce-bfc1-08002be10318}";

// Device interface classes (keys under Control\DeviceClasses, symbolic names).
inline constexpr const char* kUsbHubInterface = "{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr const char* kUsbHostControllerInterface = "{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
inline constexpr const char* kUsbDeviceInterface = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
inline constexpr const char* kDiskInterface = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr const char* kCdRomInterface = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr const char* kVolumeInterface = "{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr const char* kFloppyInterface = "{53f56311-b6bf-11d0-94f2-00a0c91efb8b}";

}  // namespace plat::topo::guid
