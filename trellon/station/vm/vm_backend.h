// The device backend of the VM tests: the linux backend over the VM's own
// /sys and /dev, with the USB node opener and the device keys the station's
// scan reads through, and its removal again.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/device/backend.h"
#include "platform/linux/linux_backend.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"

namespace trellon::testing {

// Installs the backend, its pin file in `folder`; returns it.
inline std::shared_ptr<plat::lnx::LinuxBackend> InstallVmBackend(
    const std::filesystem::path& folder) {
  auto backend =
      std::make_shared<plat::lnx::LinuxBackend>("/sys", "/dev", (folder / "pins.ini").string());
  plat::dev::SetBackend(backend);
  plat::winview::RegisterUsbNodeOpener();
  plat::winview::InstallDeviceKeys();
  return backend;
}

// Takes away what InstallVmBackend installed and lets go of the backend.
inline void RemoveVmBackend(std::shared_ptr<plat::lnx::LinuxBackend>& backend) {
  plat::dev::SetBackend(nullptr);
  plat::topo::SetUsbWorldSource(nullptr);
  plat::reg::SetDeviceKeyProvider(nullptr);
  backend.reset();
}

}  // namespace trellon::testing
