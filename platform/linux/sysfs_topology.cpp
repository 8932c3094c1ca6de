/*
 * Hands out a shared, constant snapshot of the USB world and rebuilds it only after a change.
 * SetDisks and Invalidate just mark it stale; the next Snapshot scans sysfs and builds anew if the
 * scan, disks or letters differ from the last build. One mutex is held throughout, so other
 * callers wait while devices are probed. The world source refers to the topology weakly and yields
 * null once it is gone.
 */
#include "platform/linux/sysfs_topology.h"

#include <set>

namespace plat::lnx {

SysfsTopology::SysfsTopology(std::string sysRoot, std::unique_ptr<UsbDeviceProbe> probe)
    : sysRoot_(std::move(sysRoot)), probe_(std::move(probe)) {}

void SysfsTopology::SetDisks(std::vector<UsbDisk> disks, std::vector<char> letters) {
  std::lock_guard<std::mutex> lock(m_);
  if (disks == disks_ && letters == letters_) return;
  disks_ = std::move(disks);
  letters_ = std::move(letters);
  stale_ = true;
}

void SysfsTopology::Invalidate() {
  std::lock_guard<std::mutex> lock(m_);
  stale_ = true;
}

void SysfsTopology::probeNewDevices(const SysfsUsbScan& scan) {
  std::set<std::string> present;
  for (const SysfsUsbDevice& d : scan.devices) {
    std::string key = DeviceKey(d);
    present.insert(key);
    if (!probe_ || probed_.count(key)) continue;
    // Asked once per device: a device that refuses is not asked again.
    ProbedDevice& p = probed_[key];
    probe_->Probe(d.busnum, d.devnum, StringIndexes(d), IsUsb2Hub(d), p);
  }
  // Forgets devices that are gone, so the cache stays small and a device that returns after such a
  // pass is probed again.
  for (auto it = probed_.begin(); it != probed_.end();) {
    it = present.count(it->first) ? std::next(it) : probed_.erase(it);
  }
}

std::shared_ptr<const topo::UsbWorld> SysfsTopology::Snapshot() {
  std::lock_guard<std::mutex> lock(m_);
  if (world_ && !stale_) return world_;
  stale_ = false;
  SysfsUsbScan scan = ScanUsbDevices(sysRoot_);
  // Callers keep getting the same object when a stale mark turns out to have changed nothing.
  if (world_ && scan == scan_ && disks_ == builtDisks_ && letters_ == builtLetters_) return world_;
  probeNewDevices(scan);
  world_ =
      std::make_shared<const topo::UsbWorld>(BuildUsbWorld(scan, disks_, letters_, probed_, ids_));
  scan_ = std::move(scan);
  builtDisks_ = disks_;
  builtLetters_ = letters_;
  return world_;
}

namespace {

class SysfsWorldSource : public topo::UsbWorldSource {
 public:
  explicit SysfsWorldSource(std::weak_ptr<SysfsTopology> topology)
      : topology_(std::move(topology)) {}
  std::shared_ptr<const topo::UsbWorld> Snapshot() const override {
    std::shared_ptr<SysfsTopology> t = topology_.lock();
    return t ? t->Snapshot() : nullptr;
  }

 private:
  std::weak_ptr<SysfsTopology> topology_;
};

}  // namespace

std::shared_ptr<const topo::UsbWorldSource> MakeSysfsWorldSource(
    std::weak_ptr<SysfsTopology> topology) {
  return std::make_shared<SysfsWorldSource>(std::move(topology));
}

}  // namespace plat::lnx
