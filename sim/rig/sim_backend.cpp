#include "sim/rig/sim_backend.h"

#include "platform/fs/drive_root.h"
#include "platform/topology/world_source.h"
#include "platform/usb/usb_link_resolver.h"
#include "sim/testdev/test_device_resolver.h"

namespace sim {
namespace {

// The USB world of the installed rig, asked anew on every call.
class RigWorldSource : public plat::topo::UsbWorldSource {
 public:
  explicit RigWorldSource(std::weak_ptr<Rig> rig) : rig_(std::move(rig)) {}
  std::shared_ptr<const plat::topo::UsbWorld> Snapshot() const override {
    auto rig = rig_.lock();
    return rig ? rig->Topology() : std::make_shared<const plat::topo::UsbWorld>();
  }

 private:
  std::weak_ptr<Rig> rig_;
};

// What the rig serves beside its drives: the USB world of the views, and the
// test devices that the vendor driver opens by the names the world gives
// them. Both follow the rig while it lives and find nothing once it is gone.
void installRigServices(const std::shared_ptr<Rig>& rig) {
  plat::topo::SetUsbWorldSource(std::make_shared<RigWorldSource>(rig));
  std::weak_ptr<Rig> weak = rig;
  plat::usb::SetUsbLinkResolver(MakeTestDeviceResolver(
      [weak]() -> std::shared_ptr<const plat::topo::UsbWorld> {
        auto r = weak.lock();
        return r ? r->Topology() : nullptr;
      },
      [weak](uint32_t stableId) -> std::shared_ptr<UsbTestDevice> {
        auto r = weak.lock();
        return r ? r->TestDeviceById(stableId) : nullptr;
      }));
}

}  // namespace

bool SimBackend::ResolveDriveRoot(char letter, plat::fs::DriveRoot& out) {
  if (!(rig_->LogicalDrives() & (1u << (letter - 'A')))) return false;
  out = plat::fs::DriveRoot{};
  out.volume = rig_->VolumeSectors(letter);
  return true;
}

std::shared_ptr<SimBackend> InstallRig(std::shared_ptr<Rig> rig) {
  auto backend = std::make_shared<SimBackend>(rig);
  plat::dev::SetBackend(backend);
  installRigServices(rig);
  return backend;
}

void RegisterSimBackend() {
  plat::dev::SetSimBackendFactory(
      [](const std::string& which,
         std::string* error) -> std::shared_ptr<plat::dev::DeviceBackend> {
        std::shared_ptr<Rig> rig = Rig::Load(which, "", error);
        if (!rig) return nullptr;
        auto backend = std::make_shared<SimBackend>(rig);
        installRigServices(rig);
        return backend;
      });
}

}  // namespace sim
