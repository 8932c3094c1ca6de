// A simulated station rig for the discovery tests: a rig text (controllers,
// hubs, flash drives of the family, other USB devices) built into a rig in a
// scratch folder and installed as the process's backend, with the device
// keys and hub names of its views, the station's names and files, and a
// fake clock.
#pragma once

#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "sim/rig/rig.h"
#include "trellon/device/test_support.h"

namespace trellon::testing {

class DiscoveryRig {
 public:
  // `devices` is the rig text below the [rig] section.
  explicit DiscoveryRig(const std::string& devices);
  explicit DiscoveryRig(const sim::RigDescription& description);
  ~DiscoveryRig();
  DiscoveryRig(const DiscoveryRig&) = delete;
  DiscoveryRig& operator=(const DiscoveryRig&) = delete;

  bool ok() const { return rig_ != nullptr; }
  const std::string& Error() const { return error_; }
  sim::Rig& Rig() { return *rig_; }
  // The letter index (0 = A) of a unit of the device, 0xFF without a letter.
  uint8_t LetterIndex(const std::string& device, uint8_t lun = 0);

  std::string ParamPath() const { return folder_.File("slot.ini"); }
  std::string StationPath() const { return folder_.File("PC01.ini"); }
  void WriteParameters(const std::string& text) const { WriteAll(ParamPath(), text); }
  plat::FakeClock& Clock() { return *clock_; }

 private:
  plat::ScopedFakeClock clock_;
  ScratchFolder folder_;
  std::shared_ptr<sim::Rig> rig_;
  std::string error_;

  void Install(const sim::RigDescription& description);
};

// Rig text of one flash drive of the family.
std::string FlashDevice(const std::string& name, const std::string& on, const std::string& serial,
                        const std::string& more = "", const std::string& profile = "qx7150");

// Rig text of three root hubs of eight ports each, with a drive on the last
// port of the first ("last") and on the first port of the others ("second",
// "third"): under port mapping the third hub's block of slots starts at 16,
// beyond the last slot.
std::string ThreeRootHubsPastTheSlots();

}  // namespace trellon::testing
