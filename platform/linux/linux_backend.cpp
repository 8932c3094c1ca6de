#include "platform/linux/linux_backend.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <unistd.h>

#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/fs/drive_root.h"
#include "platform/linux/drive_letters.h"
#include "platform/linux/linux_volume.h"
#include "platform/usb/libusb_link.h"
#include "platform/usb/usb_link_resolver.h"

namespace plat::lnx {

LinuxBackend::LinuxBackend(std::string sysRoot, std::string devRoot, std::string pinsPath,
                           std::string mountsPath, std::unique_ptr<UsbDeviceProbe> probe)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      pinsPath_(pinsPath.empty() ? DefaultLetterPinsPath() : std::move(pinsPath)),
      mountsPath_(std::move(mountsPath)) {
  bool real = sysRoot_ == "/sys";
  if (!probe && real) probe = MakeLibusbProbe();
  topology_ = std::make_shared<SysfsTopology>(sysRoot_, std::move(probe));
  worldSource_ = MakeSysfsWorldSource(topology_);
  topo::SetUsbWorldSource(worldSource_);
  // The vendor driver reaches real devices through libusb. It opens only the
  // devices this backend's world lists, and stops when the backend goes; a
  // machine without USB devices or without permission on their nodes just has
  // none to open. A fixture tree has no devices behind it.
  usb::SetUsbLinkResolver(usb::MakeWorldBoundResolver(
      worldSource_, real ? usb::SharedLinkResolver(usb::LibusbLinkResolver()) : nullptr));
  Rescan();
  // The wake pipe is not handed to the helper programs the volumes run.
  if (real && pipe2(wakeFd_, O_CLOEXEC) == 0) monitor_ = std::thread([this] { monitor(); });
}

LinuxBackend::~LinuxBackend() {
  if (topo::GetUsbWorldSource() == worldSource_) topo::SetUsbWorldSource(nullptr);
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
  // A disk that stays keeps its letter when another one goes.
  std::map<std::string, char> held;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [l, d] : disks_) held[d.usbPort + ":" + std::to_string(d.lun)] = l;
  }
  std::vector<char> letters = AssignLetters(found, ReadLetterPins(pinsPath_), held);
  std::map<char, UsbDisk> next;
  for (size_t i = 0; i < found.size(); ++i) {
    if (letters[i]) next[letters[i]] = found[i];
  }
  topology_->SetDisks(found, letters);
  topology_->Invalidate();
  uint32_t before = 0, after = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (auto& [l, d] : disks_) before |= 1u << (l - 'A');
    for (auto& [l, d] : next) after |= 1u << (l - 'A');
    disks_ = std::move(next);
    // Sectors of a disk that went or changed (another card in a reader) are
    // let go, and whoever still reads them is told to look again.
    for (auto it = sectors_.begin(); it != sectors_.end();) {
      bool same = false;
      for (auto& [l, d] : disks_) same = same || d == it->second->Disk();
      if (same) {
        ++it;
        continue;
      }
      if (auto c = changes_.find(it->first); c != changes_.end()) ++*c->second;
      it = sectors_.erase(it);
    }
    for (auto it = changes_.begin(); it != changes_.end();) {
      bool present = false;
      for (auto& [l, d] : disks_) present = present || d.diskNode == it->first;
      it = present ? std::next(it) : changes_.erase(it);
    }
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
  return LinuxVolume::Open(d, write, error, changesOf(d), mountsPath_);
}

std::shared_ptr<ChangeCount> LinuxBackend::changesOf(const UsbDisk& disk) {
  std::lock_guard<std::mutex> lock(m_);
  std::shared_ptr<ChangeCount>& c = changes_[disk.diskNode];
  if (!c) c = std::make_shared<ChangeCount>(0);
  return c;
}

std::shared_ptr<VolumeSectors> LinuxBackend::sectorsOf(const UsbDisk& disk) {
  if (!disk.mediaPresent || disk.volumeSectors == 0) return nullptr;
  std::shared_ptr<ChangeCount> changes = changesOf(disk);
  std::lock_guard<std::mutex> lock(m_);
  // One device per volume, so that every caller shares one view of its files.
  std::shared_ptr<VolumeSectors>& s = sectors_[disk.diskNode];
  if (!s || !(s->Disk() == disk)) s = std::make_shared<VolumeSectors>(disk, changes);
  return s;
}

bool LinuxBackend::ResolveDriveRoot(char letter, fs::DriveRoot& out) {
  UsbDisk d;
  if (!DiskOf(letter, d)) return false;
  out = fs::DriveRoot{};
  out.volume = sectorsOf(d);
  // Mounted by the system: its files are reached there, the sectors only
  // give the label and the file-system name.
  if (d.mediaPresent) out.mountPath = MountPointOf(d.volumeNode, mountsPath_);
  return true;
}

std::shared_ptr<const topo::UsbWorld> LinuxBackend::Topology() {
  return topology_->Snapshot();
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
  udev_monitor* mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
  if (!mon) {
    // No udev to tell us: look at sysfs again every few seconds.
    if (u) udev_unref(u);
    std::shared_ptr<const topo::UsbWorld> seen = topology_->Snapshot();
    while (!stop_) {
      pollfd wake = {wakeFd_[0], POLLIN, 0};
      if (poll(&wake, 1, 2000) > 0) break;
      Rescan();
      std::shared_ptr<const topo::UsbWorld> now = topology_->Snapshot();
      if (now != seen) notify({dev::NoticeKind::kNodesChanged, 0});
      seen = now;
    }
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
