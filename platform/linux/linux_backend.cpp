#include "platform/linux/linux_backend.h"

#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/linux/drive_letters.h"
#include "platform/linux/linux_volume.h"

namespace plat::lnx {

LinuxBackend::LinuxBackend(std::string sysRoot, std::string devRoot, std::string pinsPath)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      pinsPath_(pinsPath.empty() ? DefaultLetterPinsPath() : std::move(pinsPath)) {
  Rescan();
  if (sysRoot_ == "/sys" && pipe(wakeFd_) == 0) monitor_ = std::thread([this] { monitor(); });
}

LinuxBackend::~LinuxBackend() {
  stop_ = true;
  if (wakeFd_[1] >= 0) {
    char c = 0;
    (void)!write(wakeFd_[1], &c, 1);
  }
  if (monitor_.joinable()) monitor_.join();
  for (int fd : wakeFd_) {
    if (fd >= 0) close(fd);
  }
}

void LinuxBackend::Rescan() {
  std::vector<UsbDisk> found = ScanUsbDisks(sysRoot_, devRoot_);
  std::vector<char> letters = AssignLetters(found, ReadLetterPins(pinsPath_));
  std::map<char, UsbDisk> next;
  for (size_t i = 0; i < found.size(); ++i) {
    if (letters[i]) next[letters[i]] = found[i];
  }
  uint32_t before = 0, after = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [l, d] : disks_) before |= 1u << (l - 'A');
    for (auto& [l, d] : next) after |= 1u << (l - 'A');
    disks_ = std::move(next);
  }
  if (after & ~before) notify({dev::NoticeKind::kArrival, after & ~before});
  if (before & ~after) notify({dev::NoticeKind::kRemoval, before & ~after});
}

bool LinuxBackend::DiskOf(char letter, UsbDisk& out) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = disks_.find(letter);
  if (it == disks_.end()) return false;
  out = it->second;
  return true;
}

uint32_t LinuxBackend::LogicalDrives() {
  std::lock_guard<std::mutex> lock(m_);
  uint32_t mask = 0;
  for (auto& [l, d] : disks_) mask |= 1u << (l - 'A');
  return mask;
}

uint32_t LinuxBackend::DriveType(char letter) {
  UsbDisk d;
  if (!DiskOf(letter, d)) return dev::kDriveNoRootDir;
  return d.removable ? dev::kDriveRemovable : dev::kDriveFixed;
}

std::shared_ptr<dev::Volume> LinuxBackend::OpenVolume(char letter, uint32_t access, uint32_t,
                                                      uint32_t* error) {
  UsbDisk d;
  if (!DiskOf(letter, d)) {
    if (error) *error = kErrorFileNotFound;
    return nullptr;
  }
  bool write = access & (kGenericWrite | kGenericAll);
  return LinuxVolume::Open(d, write, error);
}

bool LinuxBackend::ResolveDriveRoot(char letter, fs::DriveRoot& out) {
  // Files on a real drive are reached where the system mounted it; wired to
  // the file layer once a drive root can be described.
  (void)letter;
  (void)out;
  return false;
}

std::shared_ptr<const topo::UsbWorld> LinuxBackend::Topology() {
  return nullptr;
}

int LinuxBackend::AddNoticeListener(dev::NoticeListener listener) {
  std::lock_guard<std::mutex> lock(m_);
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void LinuxBackend::RemoveNoticeListener(int id) {
  std::lock_guard<std::mutex> lock(m_);
  listeners_.erase(id);
}

void LinuxBackend::notify(const dev::DeviceNotice& notice) {
  std::vector<dev::NoticeListener> targets;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [id, l] : listeners_) targets.push_back(l);
  }
  for (auto& l : targets) l(notice);
}

void LinuxBackend::monitor() {
  udev* u = udev_new();
  if (!u) return;
  udev_monitor* mon = udev_monitor_new_from_netlink(u, "udev");
  if (!mon) {
    udev_unref(u);
    return;
  }
  udev_monitor_filter_add_match_subsystem_devtype(mon, "block", nullptr);
  udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", "usb_device");
  udev_monitor_enable_receiving(mon);
  int fd = udev_monitor_get_fd(mon);
  while (!stop_) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (poll(fds, 2, 1000) <= 0) continue;
    if (fds[1].revents) break;
    bool usbChange = false;
    while (udev_device* dev = udev_monitor_receive_device(mon)) {
      const char* subsystem = udev_device_get_subsystem(dev);
      if (subsystem && std::string(subsystem) == "usb") usbChange = true;
      udev_device_unref(dev);
    }
    Rescan();
    if (usbChange) notify({dev::NoticeKind::kNodesChanged, 0});
  }
  udev_monitor_unref(mon);
  udev_unref(u);
}

void RegisterLinuxBackend() {
  dev::SetRealBackendFactory([](std::string*) -> std::shared_ptr<dev::DeviceBackend> {
    return std::make_shared<LinuxBackend>();
  });
}

}  // namespace plat::lnx
