// The device backend: the simulated rig or the real devices of this machine.
// One backend serves the whole process; tests install the rig they build.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/volume.h"

namespace plat::topo {
struct UsbWorld;
}
namespace plat::fs {
struct DriveRoot;
}

namespace plat::dev {

// GetDriveType values.
enum DriveKind : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6
};

// Device-change notices, as WM_DEVICECHANGE brings them.
enum class NoticeKind { kArrival, kRemoval, kNodesChanged };
struct DeviceNotice {
  NoticeKind kind = NoticeKind::kNodesChanged;
  uint32_t unitMask = 0;  // drive letters concerned (bit 0 = A)
};
using NoticeListener = std::function<void(const DeviceNotice&)>;

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  // "linux", or "sim" followed by the rig's name.
  virtual std::string Name() const = 0;
  virtual bool IsSimulated() const = 0;

  // Bit i set when drive letter 'A'+i is present.
  virtual uint32_t LogicalDrives() = 0;
  virtual uint32_t DriveType(char letter) = 0;
  // Opens the volume behind a letter with CreateFile's access and share
  // masks; null with *error set when it cannot be opened.
  virtual std::shared_ptr<Volume> OpenVolume(char letter, uint32_t access, uint32_t share,
                                             uint32_t* error) = 0;
  // How files on the drive's root are reached.
  virtual bool ResolveDriveRoot(char letter, fs::DriveRoot& out) = 0;

  // The USB world as it is now; a new snapshot after every change.
  virtual std::shared_ptr<const topo::UsbWorld> Topology() = 0;

  // Notices arrive on a backend thread; listeners must not block.
  virtual int AddNoticeListener(NoticeListener listener) = 0;
  virtual void RemoveNoticeListener(int id) = 0;
};

// The process's backend; null until one is installed.
std::shared_ptr<DeviceBackend> backend();
void SetBackend(std::shared_ptr<DeviceBackend> backend);

// A factory for the backend SIM_RIG asks for, registered by the sim library
// so programs that link it can start on a rig; returns null with a message
// when the rig cannot be loaded.
using SimBackendFactory =
    std::function<std::shared_ptr<DeviceBackend>(const std::string& rig, std::string* error)>;
void SetSimBackendFactory(SimBackendFactory factory);
using RealBackendFactory = std::function<std::shared_ptr<DeviceBackend>(std::string* error)>;
void SetRealBackendFactory(RealBackendFactory factory);
// Installs the backend the environment selects: SIM_RIG set (a rig file's
// path, or "demo") picks the rig, unset the real devices. False with a
// message when it cannot.
bool InstallBackendFromEnvironment(std::string* error);

// The Windows-shaped calls over the installed backend.
uint32_t GetLogicalDrives();
// `root` such as "E:\"; kDriveNoRootDir for an absent letter.
uint32_t GetDriveType(const char* root);
// Requests the removal of the USB device that holds drive `letter` ('A' to
// 'Z'): 0 once the system has let it go, else a Windows error number.
uint32_t RequestDeviceEject(char letter);
// Formats the volume of drive `letter` ('A' to 'Z'): 0 when the new file
// system is on it, else a Windows error number. No handle of the caller may
// be open on it meanwhile.
uint32_t FormatDrive(char letter, const FormatOptions& options);

}  // namespace plat::dev
