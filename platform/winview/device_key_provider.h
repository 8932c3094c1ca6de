// The read-only device keys of HKEY_LOCAL_MACHINE as the registry functions
// see them, answered from the view of the current USB world snapshot.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/registry/device_keys.h"

namespace plat::winview {

class WinView;

class UsbDeviceKeyProvider : public reg::DeviceKeyProvider {
 public:
  // With a view, that view's keys; without, the current snapshot's on each call.
  explicit UsbDeviceKeyProvider(std::shared_ptr<const WinView> fixedView = nullptr);

  bool KeyExists(const std::string& path) const override;
  std::vector<std::string> SubKeys(const std::string& path) const override;
  std::vector<std::string> ValueNames(const std::string& path) const override;
  bool QueryValue(const std::string& path, const std::string& name, reg::Value& out) const override;

 private:
  std::shared_ptr<const WinView> View() const;
  std::shared_ptr<const WinView> fixedView_;
};

// Installs a provider that follows the current snapshot as the device keys.
void InstallDeviceKeys();

}  // namespace plat::winview
