// The backend of the real devices: removable USB disks from sysfs with
// letters in a stable order, their volumes, and udev notices.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device/backend.h"
#include "platform/linux/linux_volume.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_disks.h"
#include "platform/linux/sysfs_topology.h"
#include "platform/linux/volume_sectors.h"
#include "platform/topology/world_source.h"

namespace plat::lnx {

// Created, it is also the process's source of the USB world (the views of
// the registry, device tree and hub calls read it), until it goes.
class LinuxBackend : public dev::DeviceBackend {
 public:
  // `sysRoot`, `devRoot` and `mountsPath` are "/sys", "/dev" and
  // "/proc/self/mounts" on a real machine; `probe` reads strings in other
  // languages (libusb on a real machine when null there).
  LinuxBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev",
               std::string pinsPath = {}, std::string mountsPath = kProcMounts,
               std::unique_ptr<UsbDeviceProbe> probe = nullptr);
  ~LinuxBackend() override;

  std::string Name() const override { return "linux"; }
  bool IsSimulated() const override { return false; }
  uint32_t LogicalDrives() override;
  uint32_t DriveType(char letter) override;
  std::shared_ptr<dev::Volume> OpenVolume(char letter, uint32_t access, uint32_t share,
                                          uint32_t* error) override;
  bool ResolveDriveRoot(char letter, fs::DriveRoot& out) override;
  std::shared_ptr<const topo::UsbWorld> Topology() override;
  int AddNoticeListener(dev::NoticeListener listener) override;
  void RemoveNoticeListener(int id) override;

  // Reads sysfs again (the udev thread does this on every change).
  void Rescan();
  // The disk behind a letter, if any.
  bool DiskOf(char letter, UsbDisk& out);

 private:
  void monitor();
  void notify(const dev::DeviceNotice& notice);
  std::shared_ptr<ChangeCount> changesOf(const UsbDisk& disk);
  std::shared_ptr<VolumeSectors> sectorsOf(const UsbDisk& disk);

  std::string sysRoot_, devRoot_, pinsPath_, mountsPath_;
  std::shared_ptr<SysfsTopology> topology_;
  std::shared_ptr<const topo::UsbWorldSource> worldSource_;
  std::mutex m_;
  std::map<char, UsbDisk> disks_;
  std::map<std::string, std::shared_ptr<ChangeCount>> changes_;    // by disk node
  std::map<std::string, std::shared_ptr<VolumeSectors>> sectors_;  // by disk node
  std::map<int, dev::NoticeListener> listeners_;
  int nextListener_ = 1;
  std::atomic<bool> stop_{false};
  std::thread monitor_;
  int wakeFd_[2] = {-1, -1};
};

// Registers LinuxBackend as the factory for real devices.
void RegisterLinuxBackend();

}  // namespace plat::lnx
