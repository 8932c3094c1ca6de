// The USB world of the machine as snapshots: read from sysfs when asked after
// a change, and the same snapshot handed out again while nothing changed, so
// that the views built per snapshot stay cached.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/sysfs_disks.h"
#include "platform/linux/sysfs_usb.h"
#include "platform/linux/sysfs_world.h"
#include "platform/linux/usb_probe.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"

namespace plat::lnx {

class SysfsTopology {
 public:
  // `probe` may be null: then the strings are those sysfs shows.
  SysfsTopology(std::string sysRoot, std::unique_ptr<UsbDeviceProbe> probe);

  // The removable disks and their letters (parallel; 0 for none).
  void SetDisks(std::vector<UsbDisk> disks, std::vector<char> letters);
  // Something may have changed: sysfs is read again on the next Snapshot.
  void Invalidate();
  // The current world; the same pointer until a read finds a change.
  std::shared_ptr<const topo::UsbWorld> Snapshot();

 private:
  void probeNewDevices(const SysfsUsbScan& scan);

  std::string sysRoot_;
  std::unique_ptr<UsbDeviceProbe> probe_;
  std::mutex m_;
  bool stale_ = true;
  std::vector<UsbDisk> disks_;
  std::vector<char> letters_;
  SysfsUsbScan scan_;
  std::vector<UsbDisk> builtDisks_;
  std::vector<char> builtLetters_;
  std::shared_ptr<const topo::UsbWorld> world_;
  std::map<std::string, ProbedDevice> probed_;  // by DeviceKey, also failed probes
  StableIds ids_;
};

// The world source over a topology; an empty world once it is gone.
std::shared_ptr<const topo::UsbWorldSource> MakeSysfsWorldSource(
    std::weak_ptr<SysfsTopology> topology);

}  // namespace plat::lnx
