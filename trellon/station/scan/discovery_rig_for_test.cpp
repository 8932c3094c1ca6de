/*
 * Builds a simulated USB station from rig text or a ready description and installs it behind the
 * platform's process-wide hooks. Both constructors register the flash emulation and end in
 * Install, which creates the rig before anything that depends on it. The destructor undoes the
 * hooks, so two such rigs should not overlap in one process. The free functions compose device
 * text for the first constructor.
 */
#include "trellon/station/scan/discovery_rig_for_test.h"

#include "platform/device/backend.h"
#include "platform/registry/device_keys.h"
#include "platform/topology/world_source.h"
#include "platform/winview/device_key_provider.h"
#include "platform/winview/node_opener.h"
#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/sim_backend.h"
#include "trellon/device/station_context.h"

namespace trellon::testing {

DiscoveryRig::DiscoveryRig(const std::string& devices) {
  sim::RegisterFlashControllerEmulation();
  // The device text follows the [rig] keys directly, so it must open with its own section header
  // or its lines would join [rig].
  std::string text = "[rig]\nname = station\ncomputer = STATION7\nworkgroup = LINE2\n" + devices;
  sim::RigDescription description;
  if (!sim::ParseRigText(text, "station.ini", description, &error_)) return;
  Install(description);
}

DiscoveryRig::DiscoveryRig(const sim::RigDescription& description) {
  sim::RegisterFlashControllerEmulation();
  Install(description);
}

void DiscoveryRig::Install(const sim::RigDescription& description) {
  sim::Rig::Options options;
  options.stateFolder = folder_.File("rig");
  options.ticker = false;
  rig_ = sim::Rig::Create(description, options, &error_);
  if (!rig_) return;
  sim::InstallRig(rig_);
  plat::winview::RegisterUsbNodeOpener();
  plat::winview::InstallDeviceKeys();
  SetStationFilePath(StationPath());
  SetStationNames("STATION7", "LINE2");
  WriteParameters("");
}

DiscoveryRig::~DiscoveryRig() {
  // The global hooks are cleared before this object lets go of the rig they were installed for.
  plat::reg::SetDeviceKeyProvider(nullptr);
  plat::dev::SetBackend(nullptr);
  plat::topo::SetUsbWorldSource(nullptr);
  rig_.reset();
  sim::RegisterEmulationFactory("flash", {});
  SetStationFilePath("");
}

uint8_t DiscoveryRig::LetterIndex(const std::string& device, uint8_t lun) {
  char c = rig_->LetterOf(device, lun);
  // 'C' gives 2; a device without a letter gives 0xFF, because 0 already means 'A'.
  return c ? static_cast<uint8_t>(c - 'A') : 0xFF;
}

std::string FlashDevice(const std::string& name, const std::string& on, const std::string& serial,
                        const std::string& more, const std::string& profile) {
  // `more` comes last so that its keys fall in this device's section; it needs a closing newline
  // if another section follows.
  return "[device " + name + "]\nkind = flash\non = " + on + "\nprofile = " + profile +
         "\nserial = " + serial + "\n" + more;
}

std::string ThreeRootHubsPastTheSlots() {
  return "[controller usb0]\nindex = 0\nports = 8\n"
         "[controller usb1]\nindex = 1\nports = 8\n"
         "[controller usb2]\nindex = 2\nports = 8\n" +
         FlashDevice("last", "usb0:8", "SER0001", "", "qx7150-small") +
         FlashDevice("second", "usb1:1", "SER0002", "", "qx7150-small") +
         FlashDevice("third", "usb2:1", "SER0003", "", "qx7150-small");
}

}  // namespace trellon::testing
