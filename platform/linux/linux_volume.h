// A real drive's volume: SCSI commands through SG_IO on the disk node (an
// eject unlocks the medium the kernel locks while the disk is open),
// unbuffered sector I/O on the volume node, lock as an exclusive open after
// the file system is unmounted.
#pragma once

#include <scsi/sg.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/device/volume.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {

// Counts the changes made to a disk's contents through any of its handles.
using ChangeCount = std::atomic<uint64_t>;

class LinuxVolume : public dev::Volume {
 public:
  // Opens the nodes of `disk`; null with a Windows error in *error. Writes,
  // commands that may change the medium and dismounts bump `changes`.
  // `mountsPath` is the mount table that lock and dismount consult.
  static std::shared_ptr<LinuxVolume> Open(const UsbDisk& disk, bool write, uint32_t* error,
                                           std::shared_ptr<ChangeCount> changes = nullptr,
                                           std::string mountsPath = kProcMounts);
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
  uint32_t EjectDevice() override;
  // Through udisks2, after the volume's file system is unmounted.
  uint32_t Format(const dev::FormatOptions& options) override;
  uint32_t Unlock() override;
  bool QueryStorage(dev::StorageProperties& out, uint32_t* error) override;
  bool GetDriveLayout(dev::DriveLayout& out, uint32_t* error) override;
  bool MediaPresent() override;

  // Whether the volume node could be opened (it cannot without a medium).
  bool VolumeOpen() const { return volumeFd_ >= 0; }
  bool Writable() const { return write_ && !volumeReadOnly_; }

 private:
  explicit LinuxVolume(UsbDisk disk) : disk_(std::move(disk)) {}
  bool transfer(uint64_t offset, void* buffer, uint32_t length, bool write, uint32_t* done,
                uint32_t* error);
  // One command through SG_IO on the disk node.
  dev::ScsiReply sgIo(const dev::ScsiCommand& command);

  void bump() {
    if (changes_) ++*changes_;
  }

  UsbDisk disk_;
  std::string mountsPath_;
  std::shared_ptr<ChangeCount> changes_;
  int diskFd_ = -1;
  int volumeFd_ = -1;
  int lockFd_ = -1;
  bool write_ = false;
  bool volumeReadOnly_ = false;  // opened for writing, but the medium takes none
  bool remountOnUnlock_ = false;
  std::mutex m_;
};

// The reply of an SG_IO request the kernel returned for `requested` data
// bytes (without the sense bytes): a command the host adapter or driver gave
// up on (timeout, reset, device gone) did not reach an end on the device.
dev::ScsiReply ReplyOfSgIo(const sg_io_hdr_t& io, uint32_t requested);

// Errno of a failed device call as a Windows error number.
uint32_t WinErrorOfErrno(int e);

// Whether a SCSI command (by its operation code) only reads: the standard
// reads, queries and sense commands. Anything else may change the medium.
bool IsReadOnlyCommand(uint8_t operationCode);

}  // namespace plat::lnx
