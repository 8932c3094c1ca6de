#include "platform/linux/linux_volume.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/win_types.h"
#include "platform/linux/medium_eject.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/udisks_format.h"

extern char** environ;

namespace plat::lnx {
namespace {

// Runs udisksctl (by its absolute path, without a shell) on a block node.
bool runUdisks(const char* verb, const std::string& node) {
  const char* tool = "/usr/bin/udisksctl";
  if (access(tool, X_OK) != 0) return false;
  std::string b = node;
  char* argv[] = {const_cast<char*>(tool),
                  const_cast<char*>(verb),
                  const_cast<char*>("-b"),
                  b.data(),
                  const_cast<char*>("--no-user-interaction"),
                  nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0) return false;
  // A signal may interrupt the wait; the child is still reaped.
  int status = 0;
  pid_t r = 0;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Opens a volume node for unbuffered I/O; some file systems (image files on
// tmpfs) refuse direct I/O, and their files are opened without it.
int openVolume(const std::string& node, int mode) {
  int fd = open(node.c_str(), mode | O_CLOEXEC | O_DIRECT);
  if (fd < 0 && errno == EINVAL) fd = open(node.c_str(), mode | O_CLOEXEC);
  return fd;
}

// Whether an open node is the block device `device`; any node passes when
// the number is unknown (0).
bool isDevice(int fd, uint64_t device) {
  if (device == 0) return true;
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device;
}

}  // namespace

uint32_t WinErrorOfErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return kErrorDeviceNotConnected;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EBUSY:
      return kErrorAccessDenied;
    case EROFS:
      return kErrorWriteProtect;
    case ENOMEDIUM:
      return kErrorNotReady;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case ETIMEDOUT:
      return kErrorSemTimeout;
    case EIO:
      return kErrorIoDevice;
    default:
      return kErrorGenFailure;
  }
}

bool IsReadOnlyCommand(uint8_t operationCode) {
  switch (operationCode) {
    case 0x00:  // TEST UNIT READY
    case 0x03:  // REQUEST SENSE
    case 0x08:  // READ(6)
    case 0x12:  // INQUIRY
    case 0x1A:  // MODE SENSE(6)
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
    case 0x23:  // READ FORMAT CAPACITIES
    case 0x25:  // READ CAPACITY(10)
    case 0x28:  // READ(10)
    case 0x2F:  // VERIFY(10)
    case 0x3C:  // READ BUFFER
    case 0x4D:  // LOG SENSE
    case 0x5A:  // MODE SENSE(10)
    case 0x88:  // READ(16)
    case 0x9E:  // SERVICE ACTION IN(16): READ CAPACITY(16)
    case 0xA0:  // REPORT LUNS
    case 0xA8:  // READ(12)
      return true;
    default:
      return false;
  }
}

std::shared_ptr<LinuxVolume> LinuxVolume::Open(const UsbDisk& disk, bool write, uint32_t* error,
                                               std::shared_ptr<ChangeCount> changes,
                                               std::string mountsPath) {
  std::shared_ptr<LinuxVolume> v(new LinuxVolume(disk));
  v->mountsPath_ = std::move(mountsPath);
  v->write_ = write;
  v->changes_ = std::move(changes);
  int mode = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
  v->diskFd_ = open(disk.diskNode.c_str(), mode);
  if (v->diskFd_ < 0 && write)
    v->diskFd_ = open(disk.diskNode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (v->diskFd_ < 0) {
    if (error) *error = WinErrorOfErrno(errno);
    return nullptr;
  }
  // The disk may have gone since it was found, and its name gone to another.
  if (!isDevice(v->diskFd_, disk.diskDevice)) {
    if (error) *error = kErrorDeviceNotConnected;
    return nullptr;
  }
  // The volume may be missing (a reader without a card): commands still work.
  v->volumeFd_ = openVolume(disk.volumeNode, write ? O_RDWR : O_RDONLY);
  // A write-protected medium still reads; its writes fail as write-protected.
  if (v->volumeFd_ < 0 && write && (errno == EROFS || errno == EACCES)) {
    v->volumeFd_ = openVolume(disk.volumeNode, O_RDONLY);
    v->volumeReadOnly_ = v->volumeFd_ >= 0;
  }
  if (v->volumeFd_ >= 0 && !isDevice(v->volumeFd_, disk.volumeDevice)) {
    if (error) *error = kErrorDeviceNotConnected;
    return nullptr;
  }
  return v;
}

LinuxVolume::~LinuxVolume() {
  if (lockFd_ >= 0) Unlock();
  if (volumeFd_ >= 0) close(volumeFd_);
  if (diskFd_ >= 0) close(diskFd_);
}

dev::ScsiReply ReplyOfSgIo(const sg_io_hdr_t& io, uint32_t requested) {
  dev::ScsiReply reply;
  // A host adapter or driver that gave up means the command did not finish:
  // whatever status byte came back is no answer of the device. Only the
  // sense flag of the driver byte goes with a finished command.
  uint32_t driver = io.driver_status & 0x07;
  if (io.host_status != 0 || driver != 0) {
    reply.ioDone = false;
    if (io.host_status == 0x01 || io.host_status == 0x04) {  // DID_NO_CONNECT, DID_BAD_TARGET
      reply.error = kErrorDeviceNotConnected;
    } else if (io.host_status == 0x03 || driver == 0x06) {  // DID_TIME_OUT, DRIVER_TIMEOUT
      reply.error = kErrorSemTimeout;
    } else {
      reply.error = kErrorIoDevice;
    }
    return reply;
  }
  reply.status = io.status;
  reply.senseLength = std::min<uint8_t>(io.sb_len_wr, sizeof reply.sense);
  if (reply.senseLength && io.sbp) std::memcpy(reply.sense, io.sbp, reply.senseLength);
  int64_t moved = int64_t{requested} - io.resid;
  reply.transferred = static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, requested));
  return reply;
}

dev::ScsiReply LinuxVolume::PassThrough(const dev::ScsiCommand& command) {
  return SendUnlockingEject(command, [this](const dev::ScsiCommand& c) { return sgIo(c); });
}

dev::ScsiReply LinuxVolume::sgIo(const dev::ScsiCommand& command) {
  dev::ScsiReply reply;
  // The request is checked here, before the kernel reads the CDB or the data.
  if (command.cdbLength > sizeof command.cdb || (command.length > 0 && !command.buffer)) {
    reply.ioDone = false;
    reply.error = kErrorInvalidParameter;
    return reply;
  }
  sg_io_hdr_t io{};
  uint8_t sense[sizeof reply.sense] = {};
  uint8_t cdb[16];
  std::memcpy(cdb, command.cdb, 16);
  io.interface_id = 'S';
  io.cmd_len = command.cdbLength ? command.cdbLength : 6;
  io.cmdp = cdb;
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.dxfer_len = command.length;
  io.dxferp = command.buffer;
  io.dxfer_direction = command.length == 0                  ? SG_DXFER_NONE
                       : command.direction == dev::kDataOut ? SG_DXFER_TO_DEV
                                                            : SG_DXFER_FROM_DEV;
  // Milliseconds in an unsigned int: a huge timeout is capped, not wrapped.
  uint64_t seconds = command.timeoutSeconds ? command.timeoutSeconds : 10;
  io.timeout = static_cast<unsigned>(std::min<uint64_t>(seconds * 1000, UINT_MAX));
  std::lock_guard<std::mutex> lock(m_);
  if (ioctl(diskFd_, SG_IO, &io) < 0) {
    reply.ioDone = false;
    reply.error = WinErrorOfErrno(errno);
    return reply;
  }
  // The command reached the device: cached views of the medium start again.
  if (!IsReadOnlyCommand(cdb[0])) bump();
  return ReplyOfSgIo(io, command.length);
}

uint64_t LinuxVolume::SizeBytes() {
  uint64_t bytes = 0;
  if (volumeFd_ >= 0 && ioctl(volumeFd_, BLKGETSIZE64, &bytes) == 0) return bytes;
  return disk_.volumeSectors * 512;
}

bool LinuxVolume::transfer(uint64_t offset, void* buffer, uint32_t length, bool write,
                           uint32_t* done, uint32_t* error) {
  *done = 0;
  if (volumeFd_ < 0) {
    *error = kErrorNotReady;
    return false;
  }
  // O_DIRECT needs an aligned buffer; bounce through one when the caller's is not.
  bool aligned = reinterpret_cast<uintptr_t>(buffer) % 512 == 0;
  AlignedBuffer bounce;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  if (!aligned) {
    if (!bounce.Reset(length)) {
      *error = kErrorNotEnoughMemory;
      return false;
    }
    if (write) std::memcpy(bounce.data(), buffer, length);
    p = bounce.data();
  }
  uint32_t total = 0;
  while (total < length) {
    ssize_t n =
        write ? pwrite(volumeFd_, p + total, length - total, static_cast<off_t>(offset + total))
              : pread(volumeFd_, p + total, length - total, static_cast<off_t>(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? WinErrorOfErrno(errno) : kErrorSectorNotFound;
      break;
    }
    total += static_cast<uint32_t>(n);
  }
  if (!aligned && !write) std::memcpy(buffer, p, total);
  *done = total;
  return total == length;
}

bool LinuxVolume::ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done,
                         uint32_t* error) {
  return transfer(offset, buffer, length, false, done, error);
}

bool LinuxVolume::WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done,
                          uint32_t* error) {
  if (!write_ || volumeReadOnly_) {
    *done = 0;
    *error = write_ ? kErrorWriteProtect : kErrorAccessDenied;
    return false;
  }
  bool ok = transfer(offset, const_cast<void*>(buffer), length, true, done, error);
  bump();  // a failed write may still have changed sectors
  return ok;
}

uint32_t LinuxVolume::Flush() {
  if (volumeFd_ >= 0 && fsync(volumeFd_) != 0) return WinErrorOfErrno(errno);
  return 0;
}

uint32_t LinuxVolume::Lock() {
  std::lock_guard<std::mutex> lock(m_);
  if (lockFd_ >= 0) return 0;
  // A mounted file system that nobody uses does not keep the volume from
  // being locked: it is unmounted first (and mounted again at Unlock), and
  // the unmount fails while files on it are open, which leaves the volume in
  // use. The kernel refuses the exclusive open under its own file systems;
  // one in user space may hold the node without claiming it, so the mount
  // table is asked again after the unmount.
  bool unmounted = false;
  if (!MountPointOf(disk_.volumeNode, mountsPath_).empty()) {
    if (!runUdisks("unmount", disk_.volumeNode)) return kErrorAccessDenied;
    unmounted = true;
    bump();
  }
  int fd = -1;
  if (MountPointOf(disk_.volumeNode, mountsPath_).empty()) {
    fd = open(disk_.volumeNode.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  } else {
    errno = EBUSY;
  }
  if (fd < 0) {
    const int e = errno;
    // A lock that fails leaves the file system as it found it.
    if (unmounted) runUdisks("mount", disk_.volumeNode);
    return e == EBUSY ? kErrorAccessDenied : WinErrorOfErrno(e);
  }
  if (unmounted) remountOnUnlock_ = true;
  lockFd_ = fd;
  return 0;
}

uint32_t LinuxVolume::Dismount() {
  // Every mount of the volume goes: one left behind would still write to it.
  constexpr int kMaxMounts = 8;
  for (int i = 0; i < kMaxMounts; ++i) {
    if (MountPointOf(disk_.volumeNode, mountsPath_).empty()) return 0;
    if (!runUdisks("unmount", disk_.volumeNode)) return kErrorAccessDenied;
    remountOnUnlock_ = true;
    bump();  // the file system let go of the volume
  }
  return MountPointOf(disk_.volumeNode, mountsPath_).empty()
             ? 0u
             : static_cast<uint32_t>(kErrorAccessDenied);
}

uint32_t LinuxVolume::EjectDevice() {
  // udisks refuses while a file system of the disk is mounted; the unmount
  // comes first.
  return runUdisks("power-off", disk_.diskNode) ? 0u : static_cast<uint32_t>(kErrorAccessDenied);
}

uint32_t LinuxVolume::Format(const dev::FormatOptions& options) {
  if (!MountPointOf(disk_.volumeNode, mountsPath_).empty() &&
      !runUdisks("unmount", disk_.volumeNode)) {
    return kErrorAccessDenied;
  }
  return UdisksFormat(disk_.volumeNode, options);
}

uint32_t LinuxVolume::Unlock() {
  std::lock_guard<std::mutex> lock(m_);
  if (lockFd_ < 0) return kErrorNotLocked;
  close(lockFd_);
  lockFd_ = -1;
  if (remountOnUnlock_) {
    remountOnUnlock_ = false;
    runUdisks("mount", disk_.volumeNode);
  }
  return 0;
}

bool LinuxVolume::QueryStorage(dev::StorageProperties& out, uint32_t*) {
  out.deviceType = 0;
  out.removableMedia = disk_.removable;
  out.busType = dev::kBusTypeUsb;
  out.vendorId = disk_.vendor;
  out.productId = disk_.model;
  out.productRevision = disk_.revision;
  out.serialNumber = disk_.serial;
  return true;
}

bool LinuxVolume::GetDriveLayout(dev::DriveLayout& out, uint32_t* error) {
  out = {};
  uint8_t mbr[512];
  uint32_t done = 0;
  int fd = open(disk_.diskNode.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = WinErrorOfErrno(errno);
    return false;
  }
  if (!isDevice(fd, disk_.diskDevice)) {
    close(fd);
    *error = kErrorDeviceNotConnected;
    return false;
  }
  ssize_t n = pread(fd, mbr, sizeof mbr, 0);
  close(fd);
  (void)done;
  if (n != static_cast<ssize_t>(sizeof mbr)) {
    *error = kErrorNotReady;
    return false;
  }
  uint64_t diskBytes = disk_.diskSectors * 512;
  bool hasTable = disk_.volumeName != disk_.name && mbr[510] == 0x55 && mbr[511] == 0xAA;
  if (!hasTable) {
    // A disk without a partition table: one entry that covers it all.
    dev::PartitionEntry e;
    e.length = diskBytes;
    e.partitionNumber = 0;
    e.recognized = true;
    e.partitionType = 0x06;
    out.partitions.push_back(e);
    return true;
  }
  std::memcpy(&out.signature, mbr + 440, 4);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* p = mbr + 446 + 16 * i;
    uint32_t start, count;
    std::memcpy(&start, p + 8, 4);
    std::memcpy(&count, p + 12, 4);
    dev::PartitionEntry e;
    e.bootIndicator = p[0] == 0x80;
    e.partitionType = p[4];
    e.startingOffset = uint64_t{start} * 512;
    e.length = uint64_t{count} * 512;
    e.hiddenSectors = start;
    e.partitionNumber = p[4] ? static_cast<uint32_t>(i + 1) : 0;
    e.recognized = p[4] != 0;
    out.partitions.push_back(e);
  }
  return true;
}

bool LinuxVolume::MediaPresent() {
  return SizeBytes() > 0;
}

}  // namespace plat::lnx
