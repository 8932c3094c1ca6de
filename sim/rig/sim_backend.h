// The device backend over a simulated rig, and its registration as the
// factory that SIM_RIG selects.
#pragma once

#include <memory>
#include <string>

#include "platform/device/backend.h"
#include "sim/rig/rig.h"

namespace sim {

class SimBackend : public plat::dev::DeviceBackend {
 public:
  explicit SimBackend(std::shared_ptr<Rig> rig) : rig_(std::move(rig)) {}

  std::string Name() const override { return "sim " + rig_->Name(); }
  bool IsSimulated() const override { return true; }
  uint32_t LogicalDrives() override { return rig_->LogicalDrives(); }
  uint32_t DriveType(char letter) override { return rig_->DriveType(letter); }
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t access, uint32_t share,
                                                uint32_t* error) override {
    return rig_->OpenVolume(letter, access, share, error);
  }
  bool ResolveDriveRoot(char letter, plat::fs::DriveRoot& out) override;
  std::shared_ptr<const plat::topo::UsbWorld> Topology() override { return rig_->Topology(); }
  int AddNoticeListener(plat::dev::NoticeListener listener) override {
    return rig_->AddNoticeListener(std::move(listener));
  }
  void RemoveNoticeListener(int id) override { rig_->RemoveNoticeListener(id); }

  const std::shared_ptr<Rig>& rig() const { return rig_; }

 private:
  std::shared_ptr<Rig> rig_;
};

// Makes `rig` the process's backend, the source of the USB world and the
// place where the vendor driver finds its test devices.
std::shared_ptr<SimBackend> InstallRig(std::shared_ptr<Rig> rig);

// Registers the factory for SIM_RIG ("demo" or a rig file's path); programs
// call it in main before plat::dev::InstallBackendFromEnvironment.
void RegisterSimBackend();

}  // namespace sim
