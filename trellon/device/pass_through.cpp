// Handles, request records, the core send and the standard SCSI commands.
#include <cstring>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

// The SCSI status that says sense data describe the failure.
constexpr uint8_t kCheckCondition = 2;
constexpr uint32_t kShare = plat::kFileShareRead | plat::kFileShareWrite;
// Access masks that openVolume tries in this order once plain read and write access has been
// refused.
constexpr uint32_t kFallbackAccess[] = {0xE0000000u, 0xF0000000u, 0xF2000000u};

std::string volumePath(char letter) {
  return plat::Format("\\\\.\\%c:", letter);
}

// Makes up to four attempts and returns the invalid handle if all fail. The fallbacks always open
// without buffering, whatever firstFlags asked for.
plat::HANDLE openVolume(char letter, uint32_t firstFlags) {
  std::string path = volumePath(letter);
  plat::HANDLE h = plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite, kShare,
                                    plat::kOpenExisting, firstFlags);
  for (uint32_t access : kFallbackAccess) {
    if (h != plat::kInvalidHandleValue) break;
    h = plat::CreateFile(path.c_str(), access, kShare, plat::kOpenExisting,
                         plat::kFileFlagNoBuffering);
  }
  return h;
}

// The Windows error of a failed call; never 0, which would read as success.
uint32_t lastErrorOrFailure() {
  // Must run directly after the failed call, since a later system call may replace the thread's
  // error code.
  uint32_t e = plat::GetLastError();
  return e ? e : plat::kErrorGenFailure;
}

// Clears all 16 bytes although the command has 10, because SendScsiCommand passes on the full 16.
// Address and count are big-endian, and the count is limited to 65535 blocks.
void buildReadWrite10(uint8_t* cdb, uint32_t lba, uint16_t count, bool read) {
  std::memset(cdb, 0, 16);
  cdb[0] = read ? 0x28 : 0x2A;
  PutBe32(cdb + 2, lba);
  PutBe16(cdb + 7, count);
}

}  // namespace

// ---- Handles ---------------------------------------------------------------

plat::HANDLE CSlotDevice::OpenDeviceHandle(char letter, int) {
  // A kept handle wins over the letter, so while one is open each command goes to the volume it
  // was opened on.
  if (MyHandle != plat::kInvalidHandleValue) return MyHandle;
  return openVolume(letter, plat::kFileFlagNoBuffering | plat::kFileAttributeNormal);
}

void CSlotDevice::CloseDeviceHandle(plat::HANDLE* handle) {
  if (MyHandle != plat::kInvalidHandleValue) return;  // the kept handle stays open
  if (*handle == plat::kInvalidHandleValue) return;
  // If closing fails, the caller's variable keeps the handle value.
  if (!plat::CloseHandle(*handle)) {
    plat::Trace("close handle failed\r\n");
    return;
  }
  *handle = plat::kInvalidHandleValue;
}

// Opens the kept handle. Until CloseVolumeHandle, OpenDeviceHandle returns it and
// CloseDeviceHandle leaves it open. MyHandle is overwritten without closing an earlier handle, so
// calls must be paired.
plat::HANDLE CSlotDevice::OpenVolumeHandle(char letter, int) {
  MyHandle = openVolume(letter, plat::kFileAttributeNormal);
  return MyHandle;
}

void CSlotDevice::CloseVolumeHandle(plat::HANDLE* handle) {
  plat::HANDLE closing = *handle;
  if (!plat::CloseHandle(closing)) return;
  // After a command on the kept handle, devHandle still holds the same value; without this it
  // would name a closed handle.
  if (devHandle == closing) devHandle = plat::kInvalidHandleValue;
  MyHandle = plat::kInvalidHandleValue;
  *handle = plat::kInvalidHandleValue;
}

// ---- Requests --------------------------------------------------------------

int CSlotDevice::FillPassThroughRecord(SptdWithSense* record, uint8_t cdbLength, const uint8_t* cdb,
                                       uint8_t dataIn, void* buffer, uint32_t length,
                                       uint32_t timeout) {
  // Clearing comes before the length check, so a refused record is all zeros and holds no remains
  // of an earlier command.
  std::memset(record, 0, sizeof *record);
  if (cdbLength > 16) return -1;
  plat::SCSI_PASS_THROUGH_DIRECT& s = record->sptd;
  s.Length = sizeof(plat::SCSI_PASS_THROUGH_DIRECT);
  s.TargetId = 1;
  s.CdbLength = cdbLength;
  s.SenseInfoLength = 24;
  // 1 moves data from the drive to the host, 0 the other way.
  s.DataIn = dataIn;
  s.DataTransferLength = length;
  s.TimeOutValue = timeout;
  // Only the pointer is stored, so the buffer must stay valid until the request has completed.
  s.DataBuffer = buffer;
  // The offset counts from the start of the record, so the driver writes the sense data into the
  // record itself. That is why senders pass the whole record as both input and output.
  s.SenseInfoOffset = offsetof(SptdWithSense, sense);
  std::memcpy(s.Cdb, cdb, cdbLength);
  return 0;
}

int CSlotDevice::FillPassThrough(uint8_t cdbLength, const uint8_t* cdb, uint8_t dataIn,
                                 uint32_t length, uint32_t timeout) {
  // DataBuffer is left null here, so a command that transfers data needs it set before sending.
  return FillPassThroughRecord(&m_Sptd, cdbLength, cdb, dataIn, nullptr, length, timeout);
}

int CSlotDevice::FillBufferedPassThrough(uint8_t cdbLength, const uint8_t* cdb, uint8_t dataIn,
                                         uint32_t length, uint32_t timeout) {
  std::memset(&m_Buffered, 0, sizeof m_Buffered);
  // The data travel inside the record, so the length is bound by its data array, not just by the
  // drive.
  if (cdbLength > 16 || length > sizeof m_Buffered.data) return -1;
  plat::SCSI_PASS_THROUGH& s = m_Buffered.spt;
  s.Length = sizeof(plat::SCSI_PASS_THROUGH);
  s.TargetId = 1;
  s.CdbLength = cdbLength;
  s.SenseInfoLength = 24;
  s.DataIn = dataIn;
  s.DataTransferLength = length;
  s.TimeOutValue = timeout;
  s.DataBufferOffset = kBufferedDataOffset;
  s.SenseInfoOffset = offsetof(BufferedPassThrough, sense);
  std::memcpy(s.Cdb, cdb, cdbLength);
  return 0;
}

// The status convention of a completed request.
int CSlotDevice::statusOf(const SptdWithSense& record) {
  // Turns a completed request into 0 or a negative number. Status 8 gives -8; a CHECK CONDITION
  // with sense key 5 gives -5, and one without a key gives -2. Key 2 also gives -2, so callers
  // that must tell these apart need m_LastSense.
  uint8_t status = record.sptd.ScsiStatus;
  if (status != kCheckCondition) return -static_cast<int>(status);
  // Other outcomes leave m_LastSense alone, so it may still describe an earlier command.
  std::memcpy(m_LastSense, record.sense, sizeof m_LastSense);
  // A CHECK CONDITION without a sense key (or without sense data at all) is
  // still a failed command.
  uint8_t key = record.sense[2];
  return key ? -static_cast<int>(key) : -static_cast<int>(kCheckCondition);
}

// Returns 0 on success, a positive number if the request did not get through (1 without a handle,
// otherwise the Windows error), and a negative one from statusOf if the drive refused. The record
// is local, so m_Sptd keeps the last command sent through it.
int CSlotDevice::SendScsiCommand(char letter, const uint8_t cdb[16], uint8_t dataIn, void* buffer,
                                 uint32_t length, uint32_t timeout, int tag) {
  devHandle = OpenDeviceHandle(letter, tag);
  if (devHandle == plat::kInvalidHandleValue) return 1;
  SptdWithSense record;
  // The length is always 16, so cdb must have 16 readable bytes, with shorter commands padded.
  FillPassThroughRecord(&record, 16, cdb, dataIn, buffer, length, timeout);
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(devHandle, plat::kIoctlScsiPassThroughDirect, &record,
                                  sizeof record, &record, sizeof record, &returned);
  // The error is saved before the handle is closed, because closing can change the last error.
  uint32_t error = ok ? 0 : lastErrorOrFailure();
  CloseDeviceHandle(&devHandle);
  if (!ok) return static_cast<int>(error);
  return statusOf(record);
}

int CSlotDevice::SendCommand(char letter, const uint8_t cdb[16], uint8_t dataIn, void* buffer,
                             uint32_t length) {
  return SendScsiCommand(letter, cdb, dataIn, buffer, length, 30);
}

// Sends the member record filled in place on a per-command (or the kept)
// handle. -1: no handle; a positive Windows error; 0: the drive answered and
// its status is in the record.
int CSlotDevice::sendOnMemberRecord(char letter, uint8_t cdbLength, const uint8_t* cdb,
                                    uint8_t dataIn, void* buffer, uint32_t length,
                                    uint32_t timeout) {
  devHandle = OpenDeviceHandle(letter);
  if (devHandle == plat::kInvalidHandleValue) return -1;
  // The record is filled only once a handle exists; after a -1 it still holds the previous
  // command.
  FillPassThroughRecord(&m_Sptd, cdbLength, cdb, dataIn, buffer, length, timeout);
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(devHandle, plat::kIoctlScsiPassThroughDirect, &m_Sptd,
                                  sizeof m_Sptd, &m_Sptd, sizeof m_Sptd, &returned);
  uint32_t error = ok ? 0 : lastErrorOrFailure();
  CloseDeviceHandle(&devHandle);
  if (!ok) return static_cast<int>(error);
  if (m_Sptd.sptd.ScsiStatus == kCheckCondition) {
    std::memcpy(m_LastSense, m_Sptd.sense, sizeof m_LastSense);
  }
  return 0;
}

// ---- Standard commands -----------------------------------------------------

int CSlotDevice::TestUnitReady(char letter, uint8_t* sense18) {
  const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
  // Cleared first so that a return without a handle leaves no old sense data with the caller.
  std::memset(sense18, 0, 18);
  int r = sendOnMemberRecord(letter, 6, cdb, 1, nullptr, 0, 2);
  // Returning before the copy matters, as m_Sptd was not refilled and its sense belongs to an
  // earlier command.
  if (r == -1) return 1;
  std::memcpy(sense18, m_Sptd.sense, 18);
  if (r != 0) return r;
  // This is the negated status, not the sense key: a CHECK CONDITION gives -2, and the reason is
  // in sense18.
  return -static_cast<int>(m_Sptd.sptd.ScsiStatus);
}

int CSlotDevice::RequestSense(char letter, uint8_t* buffer) {
  // The 0x12 in the command and the transfer length are both 18 bytes, which buffer must hold.
  uint8_t cdb[16] = {0x03, 0, 0, 0, 0x12, 0};
  return SendScsiCommand(letter, cdb, 1, buffer, 18, 10);
}

int CSlotDevice::ModeSense10(char letter, uint8_t* buffer) {
  uint8_t cdb[16] = {0x5A, 0x00, 0xBF, 0, 0, 0, 0, 0x01, 0x28, 0};
  return SendScsiCommand(letter, cdb, 1, buffer, 40, 10);
}

int CSlotDevice::Inquiry(char letter) {
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x2C, 0};
  devHandle = OpenDeviceHandle(letter);
  // Without a handle this returns the Windows error of the last open attempt, where
  // SendScsiCommand returns 1.
  if (devHandle == plat::kInvalidHandleValue) return static_cast<int>(lastErrorOrFailure());
  FillBufferedPassThrough(6, cdb, 1, 44, 10);
  // Covers the record up to the 44 data bytes asked for (0x2C in the command), not the whole data
  // array.
  uint32_t size = 44 + kBufferedDataOffset;
  uint32_t returned = 0;
  bool ok = plat::DeviceIoControl(devHandle, plat::kIoctlScsiPassThrough, &m_Buffered, size,
                                  &m_Buffered, size, &returned);
  uint32_t error = ok ? 0 : lastErrorOrFailure();
  CloseDeviceHandle(&devHandle);
  // Set after a failed send as well, so the return value has to be checked before the data are
  // used.
  m_InquiryData = m_Buffered.data;
  if (!ok) return static_cast<int>(error);
  if (m_Buffered.spt.ScsiStatus == kCheckCondition) {
    std::memcpy(m_LastSense, m_Buffered.sense, sizeof m_LastSense);
  }
  return -static_cast<int>(m_Buffered.spt.ScsiStatus);
}

int CSlotDevice::ReadCapacity(char letter, uint8_t* buffer) {
  uint8_t cdb[16] = {0x25};
  return SendScsiCommand(letter, cdb, 1, buffer, 8, 10);
}

int CSlotDevice::ReadWrite10(char letter, uint32_t lba, uint16_t count, uint8_t* buffer,
                             bool read) {
  uint8_t cdb[16];
  buildReadWrite10(cdb, lba, count, read);
  // A factor of 0 means not set and counts as 1. With count 8 and factor 4 the transfer is 16384
  // bytes, and buffer must be that large.
  uint32_t factor = m_SectorFactor ? m_SectorFactor : 1;
  uint32_t bytes = count * factor * 512u;
  // Any value but 0 lets the loop start. Up to ten sends follow without a pause, and a missing
  // handle is retried like a drive error.
  int result = 2;
  for (int send = 0; send < 10 && result != 0; ++send) {
    result = SendScsiCommand(letter, cdb, read ? 1 : 0, buffer, bytes, 30);
  }
  if (result != 0) return result;
  if (read || !(m_F2Merged && m_WriteVerify)) return 0;
  // The data are read back into a second buffer, so that the caller's data remain for the
  // comparison. A difference returns 1.
  plat::AlignedBuffer check(bytes);
  if (!check.ok()) return plat::kErrorNotEnoughMemory;
  buildReadWrite10(cdb, lba, count, true);
  result = SendScsiCommand(letter, cdb, 1, check.data(), bytes, 30);
  if (result != 0) return result;
  return std::memcmp(check.data(), buffer, bytes) == 0 ? 0 : 1;
}

// Works on the caller's handle and neither opens nor closes one. The length is count times 512
// bytes; m_SectorFactor is not applied.
int CSlotDevice::NT_readwrite_sectors(plat::HANDLE handle, uint32_t lba, uint16_t count,
                                      uint8_t* buffer, bool read) {
  if (handle == plat::kInvalidHandleValue) return 1;
  uint8_t cdb[16];
  buildReadWrite10(cdb, lba, count, read);
  uint32_t bytes = count * 512u;
  // Holds cdb by reference, so rebuilding the command below changes what the next call sends. The
  // record is refilled for each send because the driver's answer overwrites it.
  auto sendOnce = [&](uint8_t* data, bool in) -> int {
    FillPassThroughRecord(&m_Sptd, 12, cdb, in ? 1 : 0, data, bytes, 30);
    uint32_t returned = 0;
    if (!plat::DeviceIoControl(handle, plat::kIoctlScsiPassThroughDirect, &m_Sptd, sizeof m_Sptd,
                               &m_Sptd, sizeof m_Sptd, &returned)) {
      return static_cast<int>(lastErrorOrFailure());
    }
    return 0;
  };
  // Only a bad drive status is retried: eleven sends at most, with 100 ms between them, about one
  // second of pauses. A Windows error ends the loop at once.
  for (int retries = 0;; ++retries) {
    int e = sendOnce(buffer, read);
    if (e != 0) return e;
    if (m_Sptd.sptd.ScsiStatus == 0 || retries >= 10) break;
    plat::Sleep(100);
  }
  int result = statusOf(m_Sptd);
  if (result != 0 || read || !(m_F2Merged && m_WriteVerify)) return result;
  plat::AlignedBuffer check(bytes);
  if (!check.ok()) return plat::kErrorNotEnoughMemory;
  buildReadWrite10(cdb, lba, count, true);
  int e = sendOnce(check.data(), true);
  if (e != 0) return e;
  result = statusOf(m_Sptd);
  if (result != 0) return result;
  return std::memcmp(check.data(), buffer, bytes) == 0 ? 0 : 1;
}

// ---- Presence --------------------------------------------------------------

bool CSlotDevice::IsDriveLetterPresent() {
  uint32_t drives = plat::dev::GetLogicalDrives();
  // Bit 0 stands for A, so index 2 tests C. The range check comes first because shifting a 32-bit
  // value by 32 or more is undefined; such an index counts as absent.
  auto has = [drives](uint8_t index) { return index < 32 && ((drives >> index) & 1u); };
  return has(ident.letter) || has(ident.secondLunLetter);
}

// Returns 1 when the drive is gone and 0 otherwise, including when its capacity cannot be read or
// memory runs out.
int CSlotDevice::CheckUnpluggedByRead(int) {
  if (ident.state == 5) return 1;
  // This stays off after the return, so later writes are not read back until it is set again.
  m_WriteVerify = 0;
  uint32_t drives = plat::dev::GetLogicalDrives();
  if (ident.letter >= 32 || !((drives >> ident.letter) & 1u)) return 1;
  plat::Sleep(10);
  for (int sends = 1;; ++sends) {
    int r = Inquiry(Letter());
    plat::Sleep(10);
    if (sends == 12) return 1;  // eleven failures in a row: the drive is gone
    if (r == 0) break;
  }
  // The capacity is asked for only while unknown; later calls reuse the stored count.
  if (m_SectorCount == 0) {
    uint8_t capacity[8] = {};
    int r = 1;
    for (int sends = 0; sends < 21; ++sends) {
      r = ReadCapacity(Letter(), capacity);
      if (r == 0) break;
      plat::Sleep(10);
    }
    // The drive has already answered the inquiry, so a failing capacity command does not make it
    // count as gone.
    if (r != 0) return 0;
    uint32_t last = Be32(capacity);
    // The drive reports its last address, so 0x3FFFFF means 0x400000 sectors. A last address of 0
    // is taken as unknown, and 0xFFFFFFFF wraps to 0 as well.
    m_SectorCount = last ? last + 1 : 0;
  }
  // Guards the subtraction below, which would wrap to address 0xFFFFFFFF for a count of 0.
  if (m_SectorCount == 0) return 0;
  plat::Trace("%d: VirtualAlloc %d bytes\r\n", 1201, 4096);
  plat::AlignedBuffer sector(4096);
  if (!sector.ok()) {
    plat::MessageBox(plat::Format("%d: %s (%d)\r\n", 1201,
                                  plat::LoadString(msg::kAllocateMemoryFailed).c_str(), 4096));
    return 0;
  }
  // A sector of the drive is 512 bytes times the sector-size factor; read
  // one only when it fits the buffer.
  if ((m_SectorFactor ? m_SectorFactor : 1) <= 8) {
    // The result is not used: a failed read of the last sector still returns 0.
    ReadWrite10(Letter(), m_SectorCount - 1, 1, sector.data(), true);
  }
  return 0;
}

}  // namespace trellon
