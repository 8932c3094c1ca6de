/*
 * Turns handle calls on an opened volume into calls on its dev::Volume and packs the answers into
 * the Windows structures that callers expect. DeviceIoControl picks a handler by control code,
 * while Read, Write and Seek share one file position. Both pass-through forms validate and copy
 * the caller's header, then meet in run, which sends the command and writes header and sense back.
 * Failures go through fail, which sets the last error and returns false. The handle shares
 * ownership of the volume and remembers whether it holds the lock, so that closing can release it.
 */
#include "platform/device/volume_handle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/scsi_pass_through.h"

namespace plat {
namespace {

bool fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Two pieces of state must stay in step with the volume: position_ advances by the bytes the
// volume reports as moved, even when a transfer fails, and locked_ changes only after a control
// call has succeeded.
class VolumeHandle : public HandleObject {
 public:
  VolumeHandle(std::shared_ptr<dev::Volume> volume, char letter, uint32_t access)
      : volume_(std::move(volume)), letter_(letter), access_(access) {}
  ~VolumeHandle() override {
    // Closing the handle releases its lock, as it does on Windows.
    if (locked_) volume_->Unlock();
  }

  bool DeviceIoControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                       uint32_t* returned) override {
    switch (code) {
      case kIoctlScsiPassThroughDirect:
        return passThroughDirect(in, inSize, out, outSize, returned);
      case kIoctlScsiPassThrough:
        return passThroughBuffered(in, inSize, out, outSize, returned);
      case kFsctlLockVolume:
        // The second argument is the lock state to record if the volume call succeeds.
        return volumeControl(volume_->Lock(), true);
      case kFsctlUnlockVolume:
        return volumeControl(volume_->Unlock(), false);
      case kFsctlDismountVolume:
        // Passing the current locked_ leaves the lock state as it was, so a lock taken before the
        // dismount is still released on close.
        return volumeControl(volume_->Dismount(), locked_);
      case kIoctlStorageQueryProperty:
        return storageQuery(in, inSize, out, outSize, returned);
      case kIoctlDiskGetDriveLayout:
        return driveLayout(out, outSize, returned);
      case kIoctlDiskGetDriveGeometry:
        return geometry(out, outSize, returned);
      case kIoctlDiskGetLengthInfo: {
        // The reply is one signed 64-bit byte count: a volume of 64 sectors of 512 bytes gives
        // 32768.
        if (!out || outSize < 8) return fail(kErrorInsufficientBuffer);
        if (!volume_->MediaPresent()) return fail(kErrorNotReady);
        int64_t length = static_cast<int64_t>(volume_->SizeBytes());
        std::memcpy(out, &length, 8);
        if (returned) *returned = 8;
        return true;
      }
      default:
        return fail(kErrorInvalidFunction);
    }
  }

  bool Read(void* buffer, uint32_t length, uint32_t* done) override {
    if (done) *done = 0;
    if (!(access_ & (kGenericRead | kGenericAll))) return fail(kErrorAccessDenied);
    // Alignment is checked before the end of the volume, so a read of 100 bytes fails with
    // 512-byte sectors even when nothing is left to read.
    if (!aligned(length)) return fail(kErrorInvalidParameter);
    if (!volume_->MediaPresent()) return fail(kErrorNotReady);
    uint64_t size = volume_->SizeBytes();
    if (position_ >= size || length == 0) return true;  // end of the volume
    // A read across the end is shortened, not refused: at sector 63 of 64, a request for 1024
    // bytes becomes 512.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, size - position_));
    uint32_t got = 0;
    uint32_t error = kErrorGenFailure;
    if (!volume_->ReadAt(position_, buffer, n, &got, &error)) {
      if (done) *done = got;
      // The position follows the bytes that did arrive, so it agrees with *done after a partial
      // failure.
      position_ += got;
      return fail(error ? error : kErrorGenFailure);
    }
    position_ += got;
    if (done) *done = got;
    return true;
  }

  bool Write(const void* buffer, uint32_t length, uint32_t* done) override {
    if (done) *done = 0;
    if (!(access_ & (kGenericWrite | kGenericAll))) return fail(kErrorAccessDenied);
    if (!aligned(length)) return fail(kErrorInvalidParameter);
    if (!volume_->MediaPresent()) return fail(kErrorNotReady);
    uint64_t size = volume_->SizeBytes();
    // Unlike a read, a write that does not fit is refused whole. The position is compared first
    // because Seek may have gone past the end, where size - position_ would wrap to a huge number.
    if (position_ > size || length > size - position_) return fail(kErrorSectorNotFound);
    if (length == 0) return true;
    uint32_t put = 0;
    uint32_t error = kErrorGenFailure;
    bool ok = volume_->WriteAt(position_, buffer, length, &put, &error);
    position_ += put;
    if (done) *done = put;
    if (!ok) return fail(error ? error : kErrorGenFailure);
    return true;
  }

  bool Seek(int64_t distance, uint32_t method, uint64_t* newPosition) override {
    // An unknown method yields -1, which the next check turns into an invalid parameter error.
    int64_t base = method == kFileBegin     ? 0
                   : method == kFileCurrent ? static_cast<int64_t>(position_)
                   : method == kFileEnd     ? static_cast<int64_t>(volume_->SizeBytes())
                                            : -1;
    if (base < 0) return fail(kErrorInvalidParameter);
    int64_t target = base + distance;
    if (target < 0) return fail(kErrorInvalidParameter);
    // Neither the end of the volume nor the sector size limits a seek; Read and Write check the
    // position when they use it.
    position_ = static_cast<uint64_t>(target);
    if (newPosition) *newPosition = position_;
    return true;
  }

  bool Flush() override {
    uint32_t e = volume_->Flush();
    return e == 0 || fail(e);
  }

  bool Size(uint64_t* size) override {
    *size = volume_->SizeBytes();
    return true;
  }

 private:
  // Both the length and the current position must be whole sectors. A sector size of 0 lifts the
  // rule and also keeps the modulo from dividing by zero.
  bool aligned(uint64_t length) const {
    uint32_t s = volume_->SectorSize();
    return s == 0 || (length % s == 0 && position_ % s == 0);
  }

  bool volumeControl(uint32_t error, bool lockedAfter) {
    // After a failed unlock locked_ stays true, so the destructor tries the unlock again.
    if (error != 0) return fail(error);
    locked_ = lockedAfter;
    return true;
  }

  // Runs one command and fills the reply fields of the caller's header.
  template <typename Header>
  bool run(const Header& header, void* data, void* out, uint32_t outSize, uint32_t* returned) {
    // Cdb holds 16 bytes, so a longer length would point past the command. The caller's header is
    // checked here for both pass-through forms.
    if (header.CdbLength > 16) return fail(kErrorInvalidParameter);
    dev::ScsiCommand cmd;
    std::memcpy(cmd.cdb, header.Cdb, 16);
    cmd.cdbLength = header.CdbLength;
    cmd.direction = header.DataIn;
    cmd.lun = header.Lun;
    cmd.buffer = data;
    cmd.length = header.DataTransferLength;
    cmd.timeoutSeconds = header.TimeOutValue;
    dev::ScsiReply reply = volume_->PassThrough(cmd);
    // Only a request that never reached the device fails the call. A command that the device
    // answers with an error status still returns true, and the caller has to look at ScsiStatus.
    if (!reply.ioDone) return fail(reply.error ? reply.error : kErrorGenFailure);
    Header result = header;
    result.ScsiStatus = reply.status;
    result.DataTransferLength = std::min(reply.transferred, header.DataTransferLength);
    uint32_t senseEnd = sizeof(Header);
    uint32_t senseRoom = 0;
    // Sense data must start behind the header and inside the output buffer; otherwise there is no
    // room for it and none is copied. Room that runs past the buffer is cut: offset 60, length 16
    // and a 70-byte buffer leave 10 bytes.
    if (header.SenseInfoLength > 0 && header.SenseInfoOffset >= sizeof(Header) &&
        header.SenseInfoOffset < outSize) {
      senseRoom = std::min<uint32_t>(header.SenseInfoLength, outSize - header.SenseInfoOffset);
    }
    uint32_t senseCopied = std::min<uint32_t>(senseRoom, reply.senseLength);
    // Sense is handed over only with status 2, CHECK CONDITION; with other statuses the returned
    // SenseInfoLength is 0.
    if (reply.status != 2) senseCopied = 0;
    result.SenseInfoLength = static_cast<uint8_t>(senseCopied);
    auto* o = static_cast<uint8_t*>(out);
    if (senseCopied) {
      std::memcpy(o + header.SenseInfoOffset, reply.sense, senseCopied);
      senseEnd = header.SenseInfoOffset + senseCopied;
    }
    std::memcpy(o, &result, sizeof(Header));
    // The count reaches to the end of the copied sense, including any gap between it and the
    // header, or covers just the header when there is no sense.
    if (returned) *returned = std::max<uint32_t>(senseEnd, sizeof(Header));
    return true;
  }

  bool passThroughDirect(const void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t* returned) {
    if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
      return fail(kErrorInvalidParameter);
    }
    // Working on a copy lets the caller pass the same memory as input and output, and does not
    // require `in` to be aligned for the structure.
    SCSI_PASS_THROUGH_DIRECT header;
    std::memcpy(&header, in, sizeof header);
    if (header.DataTransferLength > 0 && !header.DataBuffer) return fail(kErrorInvalidParameter);
    // The volume gets the caller's own data pointer, so no data has to be copied afterwards.
    return run(header, header.DataBuffer, out, outSize, returned);
  }

  bool passThroughBuffered(const void* in, uint32_t inSize, void* out, uint32_t outSize,
                           uint32_t* returned) {
    if (!in || !out || inSize < sizeof(SCSI_PASS_THROUGH) || outSize < sizeof(SCSI_PASS_THROUGH)) {
      return fail(kErrorInvalidParameter);
    }
    SCSI_PASS_THROUGH header;
    std::memcpy(&header, in, sizeof header);
    // The sum is made in 64 bits, because two large 32-bit values could wrap to a small end and
    // pass the check below. With offset 80 and length 100 the end is 180, which a 124-byte buffer
    // refuses.
    uint64_t end = static_cast<uint64_t>(header.DataBufferOffset) + header.DataTransferLength;
    bool dataIn = header.DataIn != kScsiIoctlDataOut;
    // The data lives inside the caller's buffers: it must fit them.
    if (header.DataTransferLength > 0 && (header.DataBufferOffset < sizeof(SCSI_PASS_THROUGH) ||
                                          end > (dataIn ? outSize : inSize))) {
      return fail(kErrorInvalidParameter);
    }
    // The data passes through a zeroed buffer of its own, since outgoing bytes come from `in` and
    // incoming bytes go to `out`.
    std::vector<uint8_t> data(header.DataTransferLength);
    if (!dataIn && !data.empty()) {
      std::memcpy(data.data(), static_cast<const uint8_t*>(in) + header.DataBufferOffset,
                  data.size());
    }
    if (!run(header, data.data(), out, outSize, returned)) return false;
    if (dataIn && !data.empty()) {
      // The whole requested length is copied back, so bytes the command left unwritten arrive as
      // zeros.
      std::memcpy(static_cast<uint8_t*>(out) + header.DataBufferOffset, data.data(), data.size());
      // The count grows to the end of the data when that lies beyond the header and sense. The
      // cast loses nothing, as `end` was checked against the 32-bit outSize.
      if (returned) *returned = std::max<uint32_t>(*returned, static_cast<uint32_t>(end));
    }
    return true;
  }

  bool storageQuery(const void* in, uint32_t inSize, void* out, uint32_t outSize,
                    uint32_t* returned) {
    if (!in || inSize < 8) return fail(kErrorInvalidParameter);
    uint32_t property = 0, query = 0;
    std::memcpy(&property, in, 4);
    std::memcpy(&query, static_cast<const uint8_t*>(in) + 4, 4);
    // Only property 0 with query type 0 is answered, the standard query for the device descriptor.
    if (property != 0 || query != 0) return fail(kErrorInvalidFunction);
    dev::StorageProperties props;
    uint32_t error = kErrorGenFailure;
    if (!volume_->QueryStorage(props, &error)) return fail(error);
    // The reply grows behind space reserved for the fixed fields, which are copied in last, once
    // the string offsets and total size are known.
    std::vector<uint8_t> bytes(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
    auto addString = [&bytes](const std::string& s) -> uint32_t {
      // Offset 0 tells the caller that the string is absent. Others count from the start of the
      // descriptor, and each string ends in a zero byte: a 6-character vendor ID takes 7 bytes, so
      // the product ID starts 7 bytes after it.
      if (s.empty()) return 0;
      uint32_t offset = static_cast<uint32_t>(bytes.size());
      bytes.insert(bytes.end(), s.begin(), s.end());
      bytes.push_back(0);
      return offset;
    };
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
    d.DeviceType = props.deviceType;
    d.DeviceTypeModifier = props.deviceTypeModifier;
    d.RemovableMedia = props.removableMedia ? 1 : 0;
    d.VendorIdOffset = addString(props.vendorId);
    d.ProductIdOffset = addString(props.productId);
    d.ProductRevisionOffset = addString(props.productRevision);
    d.SerialNumberOffset = addString(props.serialNumber);
    d.BusType = props.busType;
    d.Size = static_cast<uint32_t>(bytes.size());
    std::memcpy(bytes.data(), &d, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
    if (!out || outSize < 8) return fail(kErrorInsufficientBuffer);
    // A short buffer gets a truncated reply and success. Eight bytes are enough for Version and
    // Size, from which a caller can learn how much to allocate for a second query.
    uint32_t n = std::min<uint32_t>(outSize, d.Size);
    std::memcpy(out, bytes.data(), n);
    if (returned) *returned = n;
    return true;
  }

  bool driveLayout(void* out, uint32_t outSize, uint32_t* returned) {
    dev::DriveLayout layout;
    uint32_t error = kErrorGenFailure;
    if (!volume_->MediaPresent()) return fail(kErrorNotReady);
    if (!volume_->GetDriveLayout(layout, &error)) return fail(error);
    size_t n = layout.partitions.size();
    // A partitioned disk reports its table in groups of four entries; a disk
    // without a table reports its one whole-disk entry.
    size_t count =
        (n <= 1 && (n == 0 || layout.partitions[0].startingOffset == 0)) ? n : (n + 3) / 4 * 4;
    // Room for one entry is required even when the count is 0. A single partition starting at
    // sector 63 counts as 4 entries, and five partitions count as 8.
    size_t size = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) +
                  std::max<size_t>(count, 1) * sizeof(PARTITION_INFORMATION);
    if (!out || outSize < size) return fail(kErrorInsufficientBuffer);
    // Entries beyond the real partitions stay zeroed and so read as empty slots.
    std::vector<uint8_t> bytes(size, 0);
    DRIVE_LAYOUT_INFORMATION head{};
    head.PartitionCount = static_cast<uint32_t>(count);
    head.Signature = layout.signature;
    std::memcpy(bytes.data(), &head, offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry));
    for (size_t i = 0; i < n; ++i) {
      const dev::PartitionEntry& e = layout.partitions[i];
      PARTITION_INFORMATION p{};
      p.StartingOffset = static_cast<int64_t>(e.startingOffset);
      p.PartitionLength = static_cast<int64_t>(e.length);
      p.HiddenSectors = e.hiddenSectors;
      p.PartitionNumber = e.partitionNumber;
      p.PartitionType = e.partitionType;
      p.BootIndicator = e.bootIndicator ? 1 : 0;
      p.RecognizedPartition = e.recognized ? 1 : 0;
      std::memcpy(bytes.data() + offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) +
                      i * sizeof(PARTITION_INFORMATION),
                  &p, sizeof p);
    }
    std::memcpy(out, bytes.data(), size);
    if (returned) *returned = static_cast<uint32_t>(size);
    return true;
  }

  bool geometry(void* out, uint32_t outSize, uint32_t* returned) {
    if (!out || outSize < sizeof(DISK_GEOMETRY)) return fail(kErrorInsufficientBuffer);
    if (!volume_->MediaPresent()) return fail(kErrorNotReady);
    DISK_GEOMETRY g{};
    g.BytesPerSector = volume_->SectorSize();
    g.SectorsPerTrack = 63;
    g.TracksPerCylinder = 255;
    g.MediaType = 11;
    uint64_t cylinderBytes = uint64_t{g.BytesPerSector} * 63 * 255;
    // The division rounds down, so a partial last cylinder is not counted: with 512-byte sectors a
    // cylinder is 8225280 bytes, and a 32768-byte volume reports 0 cylinders. The exact size comes
    // from the length query. The fallback divisor of 1 covers a sector size of 0.
    g.Cylinders = static_cast<int64_t>(volume_->SizeBytes() / (cylinderBytes ? cylinderBytes : 1));
    std::memcpy(out, &g, sizeof g);
    if (returned) *returned = sizeof g;
    return true;
  }

  std::shared_ptr<dev::Volume> volume_;
  [[maybe_unused]] char letter_;  // the drive it was opened for
  uint32_t access_;
  uint64_t position_ = 0;
  bool locked_ = false;
};

}  // namespace

std::shared_ptr<HandleObject> MakeVolumeHandle(std::shared_ptr<dev::Volume> volume, char letter,
                                               uint32_t access, uint32_t flags) {
  return std::make_shared<VolumeHandle>(std::move(volume), letter, access);
}

}  // namespace plat
