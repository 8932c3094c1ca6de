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
#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {

class LinuxBackend : public dev::DeviceBackend {
 public:
  // `sysRoot` and `devRoot` are "/sys" and "/dev" on a real machine.
  LinuxBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev",
               std::string pinsPath = {});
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

  std::string sysRoot_, devRoot_, pinsPath_;
  std::mutex m_;
  std::map<char, UsbDisk> disks_;
  std::map<int, dev::NoticeListener> listeners_;
  int nextListener_ = 1;
  std::atomic<bool> stop_{false};
  std::thread monitor_;
  int wakeFd_[2] = {-1, -1};
};

// Registers LinuxBackend as the factory for real devices.
void RegisterLinuxBackend();

}  // namespace plat::lnx
