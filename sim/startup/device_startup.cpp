/*
 * Registers the backends, serial ports, flash emulation, device openers and keys, then installs
 * the backend that the environment selects.
 */
#include "sim/startup/device_startup.h"

#include "platform/device/backend.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/tty_serial_port.h"
#include "platform/usb/vendor_opener.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/sim_backend.h"

namespace sim {

bool InstallProgramBackend(std::string* error) {
  plat::lnx::RegisterLinuxBackend();
  plat::lnx::RegisterTtySerialPorts();
  RegisterSimBackend();
  RegisterFlashControllerEmulation();
  plat::winview::RegisterUsbNodeOpener();
  plat::usb::RegisterVendorDeviceOpener();
  plat::winview::InstallDeviceKeys();
  // Comes last because loading a rig may look up an emulation factory, which must be registered by
  // then.
  return plat::dev::InstallBackendFromEnvironment(error);
}

void ReleaseProgramBackend() {
  plat::dev::SetBackend(nullptr);
}

}  // namespace sim
