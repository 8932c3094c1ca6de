/*
 * Drives a volume handle over an in-memory volume and checks what comes back to the caller and
 * what reached the volume. Each test gets a fresh volume and handle from the fixture, and some
 * script the volume's next answer through its reply or lockError fields. The pass-through tests
 * use one block of memory for both input and output, so results appear in the request itself.
 */
#include "platform/device/volume_handle.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/base/last_error.h"
#include "platform/device/memory_volume_for_test.h"
#include "platform/device/scsi_pass_through.h"

namespace plat {
namespace {

struct Fixture : ::testing::Test {
  // The size is 64 sectors of 512 bytes; the bounds in the sector I/O test follow from it.
  std::shared_ptr<dev::MemoryVolume> volume = std::make_shared<dev::MemoryVolume>(64 * 512);
  std::shared_ptr<HandleObject> handle =
      MakeVolumeHandle(volume, 'E', kGenericRead | kGenericWrite, 0);
};

// The request of a direct pass-through with its sense area behind it.
struct DirectRequest {
  SCSI_PASS_THROUGH_DIRECT sptd;
  uint32_t filler;
  uint8_t sense[32];
};

DirectRequest makeDirect(std::initializer_list<uint8_t> cdb, void* buffer, uint32_t length) {
  DirectRequest r{};
  r.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  r.sptd.CdbLength = static_cast<uint8_t>(cdb.size());
  r.sptd.SenseInfoLength = 24;
  r.sptd.DataIn = kScsiIoctlDataIn;
  r.sptd.DataTransferLength = length;
  r.sptd.TimeOutValue = 10;
  r.sptd.DataBuffer = buffer;
  // The sense offset has to lie at or behind the end of the header and inside the buffer, or the
  // handle copies no sense. offsetof takes account of the filler and any padding.
  r.sptd.SenseInfoOffset = offsetof(DirectRequest, sense);
  std::copy(cdb.begin(), cdb.end(), r.sptd.Cdb);
  return r;
}

TEST_F(Fixture, DirectPassThroughMovesDataAndReportsGood) {
  uint8_t data[8] = {};
  DirectRequest r = makeDirect({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, data, sizeof data);
  uint32_t returned = 0;
  ASSERT_TRUE(
      handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r, &returned));
  EXPECT_EQ(r.sptd.ScsiStatus, 0);
  // The array started as zeros, so this byte shows that the volume wrote straight into the
  // caller's memory.
  EXPECT_EQ(data[0], 0xA5);
  EXPECT_EQ(volume->last.cdb[0], 0x25);
  EXPECT_EQ(volume->last.cdbLength, 10);
}

TEST_F(Fixture, CheckConditionCopiesSenseIntoTheRequest) {
  volume->reply.status = 2;
  // The request has room for 24 sense bytes and the device supplies 18, so the smaller number is
  // copied and reported.
  volume->reply.senseLength = 18;
  volume->reply.sense[0] = 0x70;
  volume->reply.sense[2] = 0x06;
  DirectRequest r = makeDirect({0, 0, 0, 0, 0, 0}, nullptr, 0);
  // The call succeeds although the device reports an error status, since the command did reach it.
  // It also shows that a null `returned` is accepted.
  ASSERT_TRUE(
      handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r, nullptr));
  EXPECT_EQ(r.sptd.ScsiStatus, 2);
  EXPECT_EQ(r.sense[0], 0x70);
  EXPECT_EQ(r.sense[2], 0x06);
  EXPECT_EQ(r.sptd.SenseInfoLength, 18);
}

TEST_F(Fixture, RequestsThatDoNotFitAreRefusedBeforeSending) {
  DirectRequest r = makeDirect({0x28}, nullptr, 512);  // data but no buffer
  EXPECT_FALSE(
      handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r, nullptr));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  r = makeDirect({0}, nullptr, 0);
  // One more than the 16 bytes that a command block can hold.
  r.sptd.CdbLength = 17;
  EXPECT_FALSE(
      handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r, nullptr));
  // An input of 10 bytes is too short to contain the header.
  EXPECT_FALSE(handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, 10, &r, sizeof r, nullptr));
  // This request is well formed and gets as far as the volume; the error given in the reply must
  // become the last error.
  volume->reply.ioDone = false;
  volume->reply.error = kErrorDeviceNotConnected;
  r = makeDirect({0}, nullptr, 0);
  EXPECT_FALSE(
      handle->DeviceIoControl(kIoctlScsiPassThroughDirect, &r, sizeof r, &r, sizeof r, nullptr));
  EXPECT_EQ(GetLastError(), kErrorDeviceNotConnected);
}

TEST_F(Fixture, BufferedPassThroughKeepsDataInsideTheArea) {
  uint8_t area[256] = {};
  auto* spt = reinterpret_cast<SCSI_PASS_THROUGH*>(area);
  spt->Length = sizeof(SCSI_PASS_THROUGH);
  spt->CdbLength = 6;
  spt->DataIn = kScsiIoctlDataIn;
  spt->DataTransferLength = 44;
  // Sense takes bytes 60 to 75 and data bytes 80 to 123, so the area of 124 bytes is used to its
  // very last byte.
  spt->DataBufferOffset = 80;
  spt->SenseInfoOffset = 60;
  spt->SenseInfoLength = 16;
  spt->Cdb[0] = 0x12;
  spt->Cdb[4] = 0x2C;
  ASSERT_TRUE(handle->DeviceIoControl(kIoctlScsiPassThrough, area, 124, area, 124, nullptr));
  EXPECT_EQ(area[80], 0xA5);
  EXPECT_EQ(area[123], 0xA5);
  spt->DataTransferLength = 100;  // 80 + 100 > 124
  EXPECT_FALSE(handle->DeviceIoControl(kIoctlScsiPassThrough, area, 124, area, 124, nullptr));
}

TEST_F(Fixture, SectorIoIsBoundedAndAligned) {
  std::vector<uint8_t> buf(1024, 0x5A);
  uint32_t done = 0;
  uint64_t pos = 0;
  // Two sectors written at sector 62 end exactly at the volume's end and leave the position there,
  // so the next write has no room at all.
  ASSERT_TRUE(handle->Seek(62 * 512, kFileBegin, &pos));
  EXPECT_TRUE(handle->Write(buf.data(), 1024, &done));
  EXPECT_EQ(done, 1024u);
  EXPECT_FALSE(handle->Write(buf.data(), 512, &done));  // past the end
  EXPECT_EQ(GetLastError(), kErrorSectorNotFound);
  ASSERT_TRUE(handle->Seek(63 * 512, kFileBegin, &pos));
  EXPECT_TRUE(handle->Read(buf.data(), 1024, &done));
  EXPECT_EQ(done, 512u);  // short: only one sector is left
  // The position is at the end again, where an aligned read would succeed with 0 bytes; the odd
  // length is refused first.
  EXPECT_FALSE(handle->Read(buf.data(), 100, &done));
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

TEST_F(Fixture, LockIsReleasedWhenTheHandleCloses) {
  ASSERT_TRUE(handle->DeviceIoControl(kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_TRUE(volume->locked);
  // The fixture holds the only reference to the handle, so this destroys it, while the volume
  // lives on for the checks below.
  handle.reset();
  EXPECT_FALSE(volume->locked);
  volume->lockError = kErrorAccessDenied;
  auto other = MakeVolumeHandle(volume, 'E', kGenericRead, 0);
  EXPECT_FALSE(other->DeviceIoControl(kFsctlLockVolume, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

TEST_F(Fixture, StorageQueryGivesBusTypeAndStrings) {
  // A zeroed query asks for property 0 with query type 0, the one combination the handle answers.
  STORAGE_PROPERTY_QUERY q{};
  uint8_t out[551] = {};
  uint32_t returned = 0;
  ASSERT_TRUE(handle->DeviceIoControl(kIoctlStorageQueryProperty, &q, sizeof q, out, sizeof out,
                                      &returned));
  auto* d = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(out);
  // Byte 28 is the low byte of the BusType field, which is enough for the value 7.
  EXPECT_EQ(out[28], dev::kBusTypeUsb);
  EXPECT_STREQ(reinterpret_cast<char*>(out + d->VendorIdOffset), "VENDOR");
  EXPECT_STREQ(reinterpret_cast<char*>(out + d->ProductIdOffset), "FLASH DISK");
}

TEST_F(Fixture, DriveLayoutReportsEntriesInGroupsOfFour) {
  // A start at sector 63 marks a partitioned disk, so this one entry is reported as a group of
  // four.
  volume->partitions.push_back({63 * 512, 1000 * 512, 63, 1, 0x0B, false, true});
  std::vector<uint8_t> out(4100, 0);
  uint32_t returned = 0;
  ASSERT_TRUE(
      handle->DeviceIoControl(kIoctlDiskGetDriveLayout, nullptr, 0, out.data(), 4100, &returned));
  auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION*>(out.data());
  EXPECT_EQ(layout->PartitionCount, 4u);
  EXPECT_EQ(layout->PartitionEntry[0].PartitionLength / 512, 1000);
  // Space for all four entries is needed, and 40 bytes cannot hold them, so the call fails instead
  // of shortening the list.
  EXPECT_FALSE(
      handle->DeviceIoControl(kIoctlDiskGetDriveLayout, nullptr, 0, out.data(), 40, &returned));
}

}  // namespace
}  // namespace plat
