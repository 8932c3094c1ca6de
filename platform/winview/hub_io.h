// The USB hub and host-controller I/O controls on an opened controller
// ("\\.\HCD0" to "\\.\HCD9", or a controller's interface path) or hub ("\\.\"
// followed by its name), shaped like DeviceIoControl: records in their Windows
// byte layouts (packed, little endian), the variable-length name records with
// their ActualLength rules, failures as false with a Windows error number in
// plat::GetLastError(). A handle keeps naming its controller or hub across
// snapshots; once that is gone, calls fail with kErrorDeviceNotConnected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::winview {

inline constexpr uint32_t IOCTL_USB_GET_ROOT_HUB_NAME = 0x220408;     // on a controller
inline constexpr uint32_t IOCTL_USB_GET_NODE_INFORMATION = 0x220408;  // on a hub
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
inline constexpr uint32_t IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION = 0x220410;
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_NAME = 0x220414;
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x220420;
inline constexpr uint32_t IOCTL_GET_HCD_DRIVERKEY_NAME = 0x220424;
// The same record as IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, but byte 23
// holds the device's speed (kUsbLowSpeed, kUsbFullSpeed, kUsbHighSpeed) in
// place of the low-speed flag.
inline constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX = 0x220448;
inline constexpr uint8_t kUsbLowSpeed = 0;
inline constexpr uint8_t kUsbFullSpeed = 1;
inline constexpr uint8_t kUsbHighSpeed = 2;

// Record sizes.
inline constexpr uint32_t kUsbNodeInformationSize = 76;
inline constexpr uint32_t kUsbNodeConnectionInformationSize = 35;  // without pipe entries
inline constexpr uint32_t kUsbPipeInfoSize = 11;
inline constexpr uint32_t kUsbDescriptorRequestSize = 12;   // header before the data
inline constexpr uint32_t kUsbHcdDriverKeyNameSize = 6;     // also USB_ROOT_HUB_NAME
inline constexpr uint32_t kUsbNodeConnectionNameSize = 10;  // also ..._DRIVERKEY_NAME

class UsbNodeHandle {
 public:
  enum class Kind { kHostController, kHub };
  UsbNodeHandle(Kind kind, std::string instanceId);

  // DeviceIoControl on the handle. `in` and `out` may be the same buffer.
  bool Ioctl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
             uint32_t* returned) const;
  Kind GetKind() const { return kind_; }

 private:
  Kind kind_;
  std::string instanceId_;  // the controller's or hub's device instance id
};

// Null with kErrorFileNotFound in plat::GetLastError() when nothing has the name.
std::unique_ptr<UsbNodeHandle> OpenHostController(const std::string& path);
std::unique_ptr<UsbNodeHandle> OpenHub(const std::string& path);
// A controller or a hub, whichever the path names.
std::unique_ptr<UsbNodeHandle> OpenUsbNode(const std::string& path);

}  // namespace plat::winview
