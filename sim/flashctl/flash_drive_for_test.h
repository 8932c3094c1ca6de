// A flash drive for tests: a mass-storage device of the rig with a flash
// controller in it, its state in a temporary folder, plugged, and helpers
// that send command blocks the way the station's pass-through sends them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/flashctl/flash_controller.h"
#include "sim/storage/mass_storage_device.h"
#include "sim/storage/temp_folder_for_test.h"

namespace sim::flashctl {

class FlashDriveForTest {
 public:
  explicit FlashDriveForTest(const FlashProfile& profile, FlashFaults faults = {},
                             const std::string& folder = "")
      : profile_(profile) {
    folder_ = folder.empty() ? temp_.Path() + "/drive" : folder;
    Build(faults);
  }

  // Builds the device again on the same state folder (the next run).
  void Rebuild(FlashFaults faults = {}) {
    device_.reset();
    Build(faults);
  }

  void Build(const FlashFaults& faults) {
    auto controller = std::make_unique<FlashController>(profile_, profile_.serial, faults);
    controller_ = controller.get();
    MassStorageDevice::Options options;
    options.name = "flash0";
    options.stateFolder = folder_;
    options.emulation = std::move(controller);
    std::string error;
    device_ = MassStorageDevice::Create(std::move(options), &error);
    if (device_) device_->Plug(&error);
    error_ = error;
  }

  // Unplugs and plugs again at once (the operator's replug).
  void Replug() {
    device_->Unplug();
    std::string error;
    device_->Plug(&error);
  }

  // One command: `cdb` (16 bytes, zero-filled behind), data in or out.
  plat::dev::ScsiReply Send(std::vector<uint8_t> cdb, uint8_t direction, void* data,
                            uint32_t length, uint8_t lun = 0) {
    plat::dev::ScsiCommand c;
    cdb.resize(16, 0);
    std::memcpy(c.cdb, cdb.data(), 16);
    c.cdbLength = 16;
    c.direction = direction;
    c.lun = lun;
    c.buffer = data;
    c.length = length;
    return device_->Execute(c, device_->Generation());
  }
  plat::dev::ScsiReply In(std::vector<uint8_t> cdb, std::vector<uint8_t>& data, uint8_t lun = 0) {
    return Send(std::move(cdb), plat::dev::kDataIn, data.data(), static_cast<uint32_t>(data.size()),
                lun);
  }
  plat::dev::ScsiReply Out(std::vector<uint8_t> cdb, std::vector<uint8_t> data, uint8_t lun = 0) {
    return Send(std::move(cdb), plat::dev::kDataOut, data.data(),
                static_cast<uint32_t>(data.size()), lun);
  }
  plat::dev::ScsiReply NoData(std::vector<uint8_t> cdb) {
    return Send(std::move(cdb), plat::dev::kDataIn, nullptr, 0);
  }

  // A named page ("" the system page).
  std::vector<uint8_t> Page(const std::string& name, uint8_t lun = 0) {
    std::vector<uint8_t> cdb = {0x06, 0x05};
    for (char ch : name) cdb.push_back(static_cast<uint8_t>(ch));
    std::vector<uint8_t> page(528, 0xEE);
    last_ = In(cdb, page, lun);
    return page;
  }
  // READ CAPACITY: the unit's sector count, 0 on failure.
  uint64_t Capacity(uint8_t lun = 0) {
    std::vector<uint8_t> data(8);
    plat::dev::ScsiReply r = In({0x25}, data, lun);
    if (!r.ioDone || r.status != 0) return 0;
    uint32_t last =
        uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
    return uint64_t{last} + 1;
  }

  MassStorageDevice& Device() { return *device_; }
  FlashController& Controller() { return *controller_; }
  const std::string& Folder() const { return folder_; }
  const std::string& Error() const { return error_; }
  const plat::dev::ScsiReply& Last() const { return last_; }

 private:
  TempFolder temp_;
  FlashProfile profile_;
  std::string folder_;
  std::unique_ptr<MassStorageDevice> device_;
  FlashController* controller_ = nullptr;
  std::string error_;
  plat::dev::ScsiReply last_;
};

inline uint8_t SenseKey(const plat::dev::ScsiReply& r) {
  return r.sense[2] & 0x0F;
}
inline uint8_t Asc(const plat::dev::ScsiReply& r) {
  return r.sense[12];
}

}  // namespace sim::flashctl
