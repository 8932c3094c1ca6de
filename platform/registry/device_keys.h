// The read-only device keys of HKEY_LOCAL_MACHINE ("SYSTEM\...", "HARDWARE\...")
// come from an installable provider that builds them from the USB model. The
// registry functions ask the provider installed at the moment of each call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::reg {

enum ValueType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7
};

struct Value {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

// Read-only keys below HKEY_LOCAL_MACHINE, such as "SYSTEM\\MountedDevices" or
// "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR". Paths are '\\'-separated and
// match without regard to case.
class DeviceKeyProvider {
 public:
  virtual ~DeviceKeyProvider() = default;
  virtual bool KeyExists(const std::string& path) const = 0;
  // Both lists are in enumeration order.
  virtual std::vector<std::string> SubKeys(const std::string& path) const = 0;
  virtual std::vector<std::string> ValueNames(const std::string& path) const = 0;
  virtual bool QueryValue(const std::string& path, const std::string& name, Value& out) const = 0;
};

void SetDeviceKeyProvider(
    std::shared_ptr<const DeviceKeyProvider> provider);  // null: no device keys
std::shared_ptr<const DeviceKeyProvider> GetDeviceKeyProvider();

}  // namespace plat::reg
