// A real drive's volume: SCSI commands through SG_IO on the disk node,
// unbuffered sector I/O on the volume node, lock as an exclusive open after
// the file system is unmounted.
#pragma once

#include <memory>
#include <mutex>

#include "platform/device/volume.h"
#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {

class LinuxVolume : public dev::Volume {
 public:
  // Opens the nodes of `disk`; null with a Windows error in *error.
  static std::shared_ptr<LinuxVolume> Open(const UsbDisk& disk, bool write, uint32_t* error);
  ~LinuxVolume() override;

  dev::ScsiReply PassThrough(const dev::ScsiCommand& command) override;
  uint64_t SizeBytes() override;
  bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
              uint32_t* error) override;
  bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
               uint32_t* error) override;
  uint32_t Flush() override;
  uint32_t Lock() override;
  uint32_t Dismount() override;
  uint32_t Unlock() override;
  bool QueryStorage(dev::StorageProperties& out, uint32_t* error) override;
  bool GetDriveLayout(dev::DriveLayout& out, uint32_t* error) override;
  bool MediaPresent() override;

 private:
  explicit LinuxVolume(UsbDisk disk) : disk_(std::move(disk)) {}
  bool transfer(uint64_t offset, void* buffer, uint32_t length, bool write, uint32_t* done,
                uint32_t* error);

  UsbDisk disk_;
  int diskFd_ = -1;
  int volumeFd_ = -1;
  int lockFd_ = -1;
  bool write_ = false;
  bool remountOnUnlock_ = false;
  std::mutex m_;
};

// Errno of a failed device call as a Windows error number.
uint32_t WinErrorOfErrno(int e);

}  // namespace plat::lnx
