/*
 * Drives a simulated USB rig through the calls a program would make: volume handles, SCSI
 * pass-through, drive roots, device notices and the USB topology. RigTest parses a bench text,
 * builds a rig over a temporary state folder and installs it as the process-wide backend; its
 * tests then plug, unplug, inject faults and compare what the paths report. Those paths share one
 * medium, so several tests write by one and read by another. ModeSwitch adds a custom emulation to
 * the rig, and the DeviceStateFiles tests cover which files may be deleted from a device's folder.
 */
#include "sim/rig/rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/host_names.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/fs/drive_root.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "sim/rig/device_state_files.h"
#include "sim/rig/fat32_image.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/scsi_for_test.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

using testing::SendDirect;

// Drive letters follow from this text: stick and reader are plugged and get E and F, spare starts
// unplugged, and the keyboard has no drive. At 512 bytes a sector, 16M makes 32768 sectors for the
// stick and 8M makes 16384 for the reader; later tests count on both numbers. Ports hub1:4 and
// usb0:2 stay free for the devices that two tests append.
const char kBench[] = R"(
[rig]
name = bench

[controller usb0]
index = 0
enhanced = no
ports = 2

[controller usb1]
index = 1
ports = 4

[hub hub1]
on = usb1:1
ports = 4

[device stick]
kind = stick
on = hub1:1
vid = 0x1234
pid = 0x5678
manufacturer = Maker
product = Stick
serial = 0123456789AB
inquiry_vendor = SimVen
inquiry_product = Test Stick
inquiry_revision = 2.00
capacity = 16M

[device reader]
kind = cardreader
on = hub1:2
capacity = 8M
card = yes

[device spare]
kind = stick
on = hub1:3
capacity = 4M
plugged = no

[device kbd]
kind = keyboard
on = usb0:1
product = Keyboard
)";

// A test may call Load again: the state folder belongs to the fixture and outlives any one rig, so
// images written under the first rig are there for the next.
class RigTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(); }
  // The backend and the topology source are process-wide, so they are cleared before the rig is
  // released; left set, they would carry over into whatever test runs next.
  void TearDown() override {
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    rig_.reset();
  }

  // Lets go of the old rig before building the new one, because both work on the same state
  // folder. Handles opened under the old rig should be closed by then, as the reload test does.
  void Load(const std::string& text = kBench) {
    plat::dev::SetBackend(nullptr);
    rig_.reset();
    RigDescription d;
    std::string error;
    ASSERT_TRUE(ParseRigText(text, "bench.ini", d, &error)) << error;
    Rig::Options o;
    o.stateFolder = folder_.Path();
    rig_ = Rig::Create(d, o, &error);
    ASSERT_TRUE(rig_) << error;
    InstallRig(rig_);
  }

  // Opens the volume device, not a file on it. In the text \\.\X: the letter is the character at
  // index 4, which is the one overwritten.
  plat::HANDLE Open(char letter) {
    char path[] = "\\\\.\\X:";
    path[4] = letter;
    return plat::CreateFile(path, plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
  }

  // Destruction runs in reverse order of declaration, so a rig still held here would go before its
  // state folder and before the fake clock it was built under.
  plat::ScopedFakeClock clock_;
  TempFolder folder_;
  std::shared_ptr<Rig> rig_;
};

// Matches the GetLogicalDrives mask, where bit 0 is A. 'E' gives 1 << 4 = 0x10. The letter must be
// upper case, or the shift count is wrong.
uint32_t bit(char letter) {
  return 1u << (letter - 'A');
}

TEST_F(RigTest, DrivesHaveLettersFromEAndTypes) {
  EXPECT_EQ(plat::dev::GetLogicalDrives(), bit('E') | bit('F'));
  EXPECT_EQ(rig_->LetterOf("stick"), 'E');
  EXPECT_EQ(rig_->LetterOf("reader"), 'F');
  // LetterOf answers 0 for a device that is not plugged.
  EXPECT_EQ(rig_->LetterOf("spare"), 0);
  EXPECT_EQ(plat::dev::GetDriveType("E:\\"), plat::dev::kDriveRemovable);
  EXPECT_EQ(plat::dev::GetDriveType("G:\\"), plat::dev::kDriveNoRootDir);
  EXPECT_EQ(plat::CreateFile("\\\\.\\G:", plat::kGenericRead, 3, plat::kOpenExisting, 0),
            plat::kInvalidHandleValue);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::dev::backend()->Name(), "sim bench");
  EXPECT_TRUE(plat::dev::backend()->IsSimulated());

  // E and F are in use, so the lowest free letter is G. The spare keeps G when the stick leaves,
  // and that leaves E open for the stick's return.
  ASSERT_TRUE(rig_->Plug("spare"));
  EXPECT_EQ(rig_->LetterOf("spare"), 'G');
  ASSERT_TRUE(rig_->Unplug("stick"));
  EXPECT_EQ(plat::dev::GetLogicalDrives(), bit('F') | bit('G'));
  ASSERT_TRUE(rig_->Plug("stick"));
  EXPECT_EQ(rig_->LetterOf("stick"), 'E');  // the lowest free letter
  std::string error;
  EXPECT_FALSE(rig_->Plug("nothing", &error));
  EXPECT_EQ(error, "the rig has no device 'nothing'");
}

// Two results have to be told apart throughout: ok says that the request was carried out, and
// Status is the SCSI status the device gave. A command the device refuses still has ok true, with
// the reason in the sense data.
TEST_F(RigTest, PassThroughAnswersTheStandardCommands) {
  plat::HANDLE h = Open('E');
  ASSERT_NE(h, plat::kInvalidHandleValue);
  uint8_t data[512] = {};

  auto r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Status(), 0);

  // INQUIRY with an allocation length of 0x2C = 44, but standard inquiry data is 36 bytes here, so
  // the transfer length comes back as 36. The compared text is the vendor padded to 8, the product
  // padded to 16 and the revision of 4: 28 bytes from offset 8.
  r = SendDirect(h, {0x12, 0, 0, 0, 0x2C, 0}, 1, data, 44);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(r.record.sptd.DataTransferLength, 36u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 28), "SimVen  Test Stick      2.00");

  // The buffered form with the data inside the request area.
  std::vector<uint8_t> area(80 + 44, 0);
  // One buffer serves as input and output. The request header sits at its start, the sense area
  // takes bytes 48 to 71 and the data begins at 80, so the offsets must not overlap and must fit
  // the 124 bytes allocated.
  plat::SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 6;
  spt.SenseInfoLength = 24;
  spt.DataIn = 1;
  spt.DataTransferLength = 44;
  spt.TimeOutValue = 10;
  spt.DataBufferOffset = 80;
  spt.SenseInfoOffset = 48;
  spt.Cdb[0] = 0x12;
  spt.Cdb[4] = 0x2C;
  std::memcpy(area.data(), &spt, sizeof spt);
  uint32_t returned = 0;
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::kIoctlScsiPassThrough, area.data(),
                                    static_cast<uint32_t>(area.size()), area.data(),
                                    static_cast<uint32_t>(area.size()), &returned));
  // The product field starts at byte 16 of the inquiry data, which itself starts at 80.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data() + 80 + 16), 10), "Test Stick");

  // READ CAPACITY returns the last block address, not the count, both fields big-endian. 32768
  // sectors give 32767 = 0x00007FFF, followed by the block size 0x00000200 = 512.
  r = SendDirect(h, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, data, 8);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
            (std::vector<uint8_t>{0, 0, 0x7F, 0xFF, 0, 0, 2, 0}));

  // MODE SENSE(10) with an allocation length of 0x0128 = 296 against a 40-byte buffer. Unlike the
  // short READ below, this is no error: the reply is cut to the buffer.
  r = SendDirect(h, {0x5A, 0, 0xBF, 0, 0, 0, 0, 0x01, 0x28, 0}, 1, data, 40);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(r.record.sptd.DataTransferLength, 40u);

  // CHECK CONDITION: the sense comes back in the request's sense area.
  r = SendDirect(h, {0xD7, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  // Status 2 is CHECK CONDITION. Sense key 5 is ILLEGAL REQUEST and the additional code 0x20 means
  // an unknown operation code; SenseInfoLength is rewritten to the 18 bytes actually returned.
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Status(), 2);
  EXPECT_EQ(r.record.sptd.SenseInfoLength, 18);
  EXPECT_EQ(r.Key(), 5);
  EXPECT_EQ(r.Asc(), 0x20);
  // Two blocks from 0x7FFF, the last valid address: the first exists, the second does not. The
  // whole command is refused with 0x21, address out of range.
  r = SendDirect(h, {0x28, 0, 0, 0, 0x7F, 0xFF, 0, 0, 2, 0}, 1, data, 1024);
  EXPECT_EQ(r.Key(), 5);
  EXPECT_EQ(r.Asc(), 0x21);
  // A transfer length that disagrees with the command block.
  r = SendDirect(h, {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}, 1, data, 512);
  EXPECT_EQ(r.Key(), 5);
  EXPECT_EQ(r.Asc(), 0x24);

  // The request's LUN field is the disk's own, whatever the caller wrote.
  auto log = rig_->CommandLog("stick");
  // The reads just above ended in CHECK CONDITION, so finding one of them at the end shows that
  // the log keeps refused commands too.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().Opcode(), 0x28);
  EXPECT_EQ(log.back().lun, 0);
  EXPECT_TRUE(plat::CloseHandle(h));
}

// The stick's image is blank, without a partition table, so volume offset 0 is LBA 0 and the two
// ways of addressing differ only by the factor 512. On partitioned media the start of the
// partition would have to be added.
TEST_F(RigTest, RawWritesAndVolumeReadsMeet) {
  plat::HANDLE h = Open('E');
  ASSERT_NE(h, plat::kInvalidHandleValue);
  std::vector<uint8_t> out(1024), in(1024, 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i ^ 0x5C);
  // WRITE(10) of two blocks at LBA 10, with direction 0 for data going to the device. The volume
  // handle then finds the same 1024 bytes at offset 5120.
  auto r = SendDirect(h, {0x2A, 0, 0, 0, 0, 10, 0, 0, 2, 0}, 0, out.data(), 1024);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.Status(), 0);
  ASSERT_TRUE(plat::SetFilePointerEx(h, 10 * 512, nullptr, plat::kFileBegin));
  uint32_t done = 0;
  ASSERT_TRUE(plat::ReadFile(h, in.data(), 1024, &done));
  EXPECT_EQ(done, 1024u);
  EXPECT_EQ(in, out);

  // The other direction: written through the handle at byte 51200, read back by command at LBA
  // 100.
  ASSERT_TRUE(plat::SetFilePointerEx(h, 100 * 512, nullptr, plat::kFileBegin));
  ASSERT_TRUE(plat::WriteFile(h, out.data(), 512, &done));
  r = SendDirect(h, {0x28, 0, 0, 0, 0, 100, 0, 0, 1, 0}, 1, in.data(), 512);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 512, in.begin()));
  uint64_t size = 0;
  ASSERT_TRUE(plat::GetFileSizeEx(h, &size));
  EXPECT_EQ(size, 16u << 20);
  // Past the end of the volume a write is refused.
  ASSERT_TRUE(plat::SetFilePointerEx(h, size, nullptr, plat::kFileBegin));
  EXPECT_FALSE(plat::WriteFile(h, out.data(), 512, &done));
  plat::CloseHandle(h);
}

// Pulling a card empties the reader but leaves it on its port, so the letter and the open handle
// survive both the removal and the insertion. The one handle is used all through for that reason.
TEST_F(RigTest, PulledCardIsNotReadyAndAnInsertedOneAttends) {
  plat::HANDLE h = Open('F');
  ASSERT_NE(h, plat::kInvalidHandleValue);
  std::vector<plat::dev::DeviceNotice> notices;
  int id = rig_->AddNoticeListener([&](const plat::dev::DeviceNotice& n) { notices.push_back(n); });
  ASSERT_TRUE(rig_->PullCard("reader"));
  EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('F'), bit('F'));  // the reader keeps its letter
  auto r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  // Sense key 2 with 0x3A is NOT READY, medium not present. Volume reads and the length query
  // report the same state as kErrorNotReady.
  EXPECT_EQ(r.Status(), 2);
  EXPECT_EQ(r.Key(), 2);
  EXPECT_EQ(r.Asc(), 0x3A);
  uint8_t buf[512];
  uint32_t done = 0;
  EXPECT_FALSE(plat::ReadFile(h, buf, 512, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorNotReady);
  int64_t length = 0;
  uint32_t returned = 0;
  EXPECT_FALSE(
      plat::DeviceIoControl(h, plat::kIoctlDiskGetLengthInfo, nullptr, 0, &length, 8, &returned));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorNotReady);
  plat::fs::DriveRoot root;
  // Resolving succeeds because the letter exists, but the root has no volume. Callers must test
  // both; an unused letter fails the call itself.
  ASSERT_TRUE(plat::dev::backend()->ResolveDriveRoot('F', root));
  EXPECT_FALSE(root.volume);

  std::string error;
  ASSERT_TRUE(rig_->InsertCard("reader", 0, &error)) << error;
  // A new medium raises a UNIT ATTENTION, key 6 with 0x28, on the first command after it.
  // Reporting it clears it, so the same command repeated succeeds and the volume read after that
  // goes through.
  r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_EQ(r.Key(), 6);
  EXPECT_EQ(r.Asc(), 0x28);
  r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_TRUE(plat::ReadFile(h, buf, 512, &done));
  // Exactly two notices: a card change does not alter the device tree, so no kNodesChanged comes
  // with them as it does with plugging.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].kind, plat::dev::NoticeKind::kRemoval);
  EXPECT_EQ(notices[0].unitMask, bit('F'));
  EXPECT_EQ(notices[1].kind, plat::dev::NoticeKind::kArrival);
  EXPECT_EQ(notices[1].unitMask, bit('F'));
  // The stick has no card to pull, so the call is refused.
  EXPECT_FALSE(rig_->PullCard("stick"));
  rig_->RemoveNoticeListener(id);
  plat::CloseHandle(h);
}

// A drive produces two notices per change, the volume notice first and the node notice after it.
// The keyboard adds one node notice, which makes five; its return is not counted because the
// listener is gone by then.
TEST_F(RigTest, NoticesFollowPlugAndUnplug) {
  std::vector<plat::dev::DeviceNotice> notices;
  int id = plat::dev::backend()->AddNoticeListener(
      [&](const plat::dev::DeviceNotice& n) { notices.push_back(n); });
  rig_->Plug("spare");
  rig_->Unplug("spare");
  rig_->Unplug("kbd");
  plat::dev::backend()->RemoveNoticeListener(id);
  rig_->Plug("kbd");
  using K = plat::dev::NoticeKind;
  ASSERT_EQ(notices.size(), 5u);
  EXPECT_EQ(notices[0].kind, K::kArrival);
  EXPECT_EQ(notices[0].unitMask, bit('G'));
  EXPECT_EQ(notices[1].kind, K::kNodesChanged);
  EXPECT_EQ(notices[2].kind, K::kRemoval);
  EXPECT_EQ(notices[2].unitMask, bit('G'));
  EXPECT_EQ(notices[3].kind, K::kNodesChanged);
  EXPECT_EQ(notices[4].kind, K::kNodesChanged);  // a keyboard has no drive
}

// The faults are set on the stick's storage object and then observed through both the volume
// handle and pass-through, since each reports an error in its own form.
TEST_F(RigTest, InjectedFaultsReachTheHost) {
  auto stick = rig_->Storage("stick");
  ASSERT_TRUE(stick);
  stick->AddReadError(0, 20);
  stick->SetWriteProtected(0, true);
  plat::HANDLE h = Open('E');
  std::vector<uint8_t> buf(4096);
  uint32_t done = 0;
  // The read covers 4096 / 512 = 8 sectors, 16 to 23, and so runs across the bad sector 20. One
  // bad sector fails the whole read.
  ASSERT_TRUE(plat::SetFilePointerEx(h, 16 * 512, nullptr, plat::kFileBegin));
  EXPECT_FALSE(plat::ReadFile(h, buf.data(), 4096, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorCrc);
  EXPECT_FALSE(plat::WriteFile(h, buf.data(), 512, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorWriteProtect);
  auto r = SendDirect(h, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, buf.data(), 512);
  // The write protection that the handle reported as an error code arrives here as sense key 7,
  // DATA PROTECT, with 0x27.
  EXPECT_EQ(r.Key(), 7);
  EXPECT_EQ(r.Asc(), 0x27);

  // Vanishing mid-command: this request fails, the letter goes, the handle stays dead.
  std::vector<plat::dev::DeviceNotice> notices;
  rig_->AddNoticeListener([&](const plat::dev::DeviceNotice& n) { notices.push_back(n); });
  // With a count of 0 the very next command makes the drive vanish. That command ends in
  // kErrorGenFailure, while requests after it get kErrorDeviceNotConnected, so the two codes
  // separate dropping off from being gone.
  stick->VanishAfter(0);
  r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorGenFailure);
  EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('E'), 0u);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].kind, plat::dev::NoticeKind::kRemoval);
  EXPECT_EQ(notices[0].unitMask, bit('E'));
  r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  EXPECT_FALSE(plat::ReadFile(h, buf.data(), 512, &done));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorDeviceNotConnected);
  plat::CloseHandle(h);
  // Plugged in again, it works (a new handle).
  ASSERT_TRUE(rig_->Plug("stick"));
  h = Open('E');
  r = SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_TRUE(r.ok);
  plat::CloseHandle(h);

  // Host name lookups.
  rig_->FailNextNameLookups(1);
  std::string name;
  EXPECT_FALSE(plat::GetComputerName(name));
  EXPECT_TRUE(plat::GetComputerName(name));
}

// The lock belongs to a handle, not to the program: a and b are two handles of one test, and b is
// treated as a stranger while a holds the lock.
TEST_F(RigTest, VolumeLockAndDismount) {
  plat::HANDLE a = Open('E');
  plat::HANDLE b = Open('E');
  ASSERT_NE(a, plat::kInvalidHandleValue);
  ASSERT_NE(b, plat::kInvalidHandleValue);
  uint32_t returned = 0;
  // Files in use on the volume block the lock even when no other handle holds it.
  rig_->SetFileSystemInUse('E', true);
  EXPECT_FALSE(plat::DeviceIoControl(a, plat::kFsctlLockVolume, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  rig_->SetFileSystemInUse('E', false);
  ASSERT_TRUE(plat::DeviceIoControl(a, plat::kFsctlLockVolume, nullptr, 0, nullptr, 0, &returned));
  EXPECT_FALSE(plat::DeviceIoControl(b, plat::kFsctlLockVolume, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  EXPECT_EQ(Open('E'), plat::kInvalidHandleValue);  // a locked volume admits no new opens
  EXPECT_EQ(plat::GetLastError(), plat::kErrorAccessDenied);
  // While locked, the file-system view cannot reach the drive.
  plat::fs::DriveRoot root;
  ASSERT_TRUE(plat::dev::backend()->ResolveDriveRoot('E', root));
  ASSERT_TRUE(root.volume);
  uint8_t sector[512];
  EXPECT_FALSE(root.volume->ReadSectors(0, 1, sector));
  // The counter can still be read while the volume is locked. The dismount has to raise it, as
  // that is how a holder of this volume object learns that anything it remembers may be stale.
  uint64_t before = root.volume->ChangeCounter();
  EXPECT_TRUE(
      plat::DeviceIoControl(a, plat::kFsctlDismountVolume, nullptr, 0, nullptr, 0, &returned));
  EXPECT_GT(root.volume->ChangeCounter(), before);
  // Unlocking takes the handle that locked.
  EXPECT_FALSE(
      plat::DeviceIoControl(b, plat::kFsctlUnlockVolume, nullptr, 0, nullptr, 0, &returned));
  // Closing the locking handle releases the lock.
  plat::CloseHandle(a);
  // Reads through the root work again without resolving the drive anew, since the object obtained
  // during the lock is still valid.
  EXPECT_TRUE(root.volume->ReadSectors(0, 1, sector));
  EXPECT_TRUE(plat::DeviceIoControl(b, plat::kFsctlLockVolume, nullptr, 0, nullptr, 0, &returned));
  EXPECT_TRUE(
      plat::DeviceIoControl(b, plat::kFsctlUnlockVolume, nullptr, 0, nullptr, 0, &returned));
  plat::CloseHandle(b);
}

TEST_F(RigTest, StorageQueryAndLayoutOfWholeAndPartitionedMedia) {
  plat::HANDLE h = Open('F');
  uint8_t out[512] = {};
  // Three zero words form a STORAGE_PROPERTY_QUERY: the device property, a standard query, and
  // padding for the additional parameters.
  uint32_t query[3] = {0, 0, 0};
  uint32_t returned = 0;
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::kIoctlStorageQueryProperty, query, 12, out, sizeof out,
                                    &returned));
  plat::STORAGE_DEVICE_DESCRIPTOR d;
  // The descriptor is a fixed head followed by strings, which are found by offsets counted from
  // the start of the output buffer. The product keeps the padding of its 16-byte inquiry field.
  std::memcpy(&d, out, sizeof d);
  EXPECT_EQ(d.BusType, plat::dev::kBusTypeUsb);
  EXPECT_EQ(d.RemovableMedia, 1);
  EXPECT_STREQ(reinterpret_cast<char*>(out + d.ProductIdOffset), "Card Reader     ");

  // A blank card: one volume over the whole medium.
  std::vector<uint8_t> layout(4100, 0);
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::kIoctlDiskGetDriveLayout, nullptr, 0, layout.data(),
                                    static_cast<uint32_t>(layout.size()), &returned));
  plat::DRIVE_LAYOUT_INFORMATION head;
  std::memcpy(&head, layout.data(), sizeof head);
  // Without a partition table the medium is reported as a single entry of 8 << 20 = 8388608 bytes.
  EXPECT_EQ(head.PartitionCount, 1u);
  EXPECT_EQ(head.PartitionEntry[0].PartitionLength, 8 << 20);

  // A partition table written through pass-through moves the volume.
  auto reader = rig_->Storage("reader");
  {
    std::string error;
    auto image = SparseImage::Open(folder_ / "reader/card.img", 8 << 20, &error);
    ASSERT_TRUE(image) << error;
    // The partition begins at sector 2048 and takes the remaining 16384 - 2048 = 14336 sectors.
    ASSERT_TRUE(WritePartitionTable(*image, 2048, 16384 - 2048, 0x0C, 0xCAFE, &error));
  }
  std::vector<uint8_t> mbr(512);
  ASSERT_TRUE(reader->PeekSectors(reader->Generation(), 0, 0, 1, mbr.data()));
  auto r = SendDirect(h, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, mbr.data(), 512);
  ASSERT_EQ(r.Status(), 0);
  std::vector<uint8_t> mark(512, 0xB7), back(512);
  // The address bytes 0x00 0x00 0x08 0x00 are 0x0800 = 2048, the first sector of the partition.
  // Reading it back at volume offset 0 proves that the open handle now starts there.
  r = SendDirect(h, {0x2A, 0, 0, 0, 0x08, 0x00, 0, 0, 1, 0}, 0, mark.data(), 512);  // LBA 2048
  ASSERT_EQ(r.Status(), 0);
  ASSERT_TRUE(plat::SetFilePointerEx(h, 0, nullptr, plat::kFileBegin));
  uint32_t done = 0;
  ASSERT_TRUE(plat::ReadFile(h, back.data(), 512, &done));
  EXPECT_EQ(back, mark);
  uint64_t size = 0;
  plat::GetFileSizeEx(h, &size);
  // 14336 sectors of 512 bytes are 7340032 bytes, the size of the partition instead of the medium.
  EXPECT_EQ(size, (16384u - 2048u) * 512u);
  ASSERT_TRUE(plat::DeviceIoControl(h, plat::kIoctlDiskGetDriveLayout, nullptr, 0, layout.data(),
                                    static_cast<uint32_t>(layout.size()), &returned));
  std::memcpy(&head, layout.data(), sizeof head);
  // A partitioned medium lists the four slots of its table, used or not, whereas the blank card
  // had one entry. Slot 0 starts at 2048 * 512 = 1048576 bytes.
  EXPECT_EQ(head.PartitionCount, 4u);
  EXPECT_EQ(head.Signature, 0xCAFEu);
  EXPECT_EQ(head.PartitionEntry[0].StartingOffset, 2048 * 512);
  EXPECT_EQ(head.PartitionEntry[0].PartitionType, 0x0C);
  EXPECT_EQ(head.PartitionEntry[0].HiddenSectors, 2048u);
  // The file-system view sees the same volume.
  plat::fs::DriveRoot root;
  ASSERT_TRUE(plat::dev::backend()->ResolveDriveRoot('F', root));
  ASSERT_TRUE(root.volume);
  EXPECT_EQ(root.volume->SectorCount(), 16384u - 2048u);
  ASSERT_TRUE(root.volume->ReadSectors(0, 1, back.data()));
  EXPECT_EQ(back, mark);
  plat::CloseHandle(h);
}

// The change counter tells a user of the volume object that somebody else wrote to the medium.
// Writes through the object itself leave it alone; pass-through commands and volume handles raise
// it.
TEST_F(RigTest, FileSystemViewTracksRawWrites) {
  plat::fs::DriveRoot root;
  ASSERT_TRUE(plat::dev::backend()->ResolveDriveRoot('E', root));
  ASSERT_TRUE(root.volume);
  plat::fs::DriveRoot again;
  plat::dev::backend()->ResolveDriveRoot('E', again);
  EXPECT_EQ(root.volume, again.volume);  // one object per plugged drive
  EXPECT_FALSE(plat::dev::backend()->ResolveDriveRoot('Q', again));
  EXPECT_EQ(root.volume->SectorSize(), 512u);
  EXPECT_EQ(root.volume->SectorCount(), (16u << 20) / 512);
  std::vector<uint8_t> a(512, 0x21), b(512);
  uint64_t c0 = root.volume->ChangeCounter();
  ASSERT_TRUE(root.volume->WriteSectors(7, 1, a.data()));
  EXPECT_EQ(root.volume->ChangeCounter(), c0);  // its own writes do not count
  plat::HANDLE h = Open('E');
  auto r = SendDirect(h, {0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}, 1, b.data(), 512);
  EXPECT_EQ(a, b);
  std::fill(a.begin(), a.end(), 0x43);
  r = SendDirect(h, {0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0}, 0, a.data(), 512);
  EXPECT_GT(root.volume->ChangeCounter(), c0);
  uint64_t c1 = root.volume->ChangeCounter();
  uint32_t done = 0;
  // The handle's pointer is still at 0, so this writes sector 0. The counter rises although sector
  // 7 is untouched: it speaks for the volume, not for one sector.
  plat::WriteFile(h, a.data(), 512, &done);
  EXPECT_GT(root.volume->ChangeCounter(), c1);
  ASSERT_TRUE(root.volume->ReadSectors(7, 1, b.data()));
  EXPECT_EQ(a, b);
  // Valid sectors run from 0 to SectorCount() - 1, so the count itself is the first one refused.
  EXPECT_FALSE(root.volume->ReadSectors(root.volume->SectorCount(), 1, b.data()));
  plat::CloseHandle(h);
}

TEST_F(RigTest, ReplugAfterADelayOnTheRigClock) {
  // The drive leaves at once and only its return is delayed. Sleep moves the fake clock: at 500 ms
  // the drive is still away, and at 500 + 300 = 800 ms it is back. NextEventInMs gives -1 when
  // nothing is pending.
  ASSERT_TRUE(rig_->Replug("stick", 800));
  EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('E'), 0u);
  EXPECT_EQ(rig_->NextEventInMs(), 800);
  plat::Sleep(500);
  EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('E'), 0u);
  plat::Sleep(300);
  EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('E'), bit('E'));
  EXPECT_EQ(rig_->NextEventInMs(), -1);
}

TEST_F(RigTest, ContentsSurviveARigReload) {
  plat::HANDLE h = Open('E');
  std::vector<uint8_t> a(512, 0x6E), b(512, 0);
  ASSERT_TRUE(plat::SetFilePointerEx(h, 4096 * 512, nullptr, plat::kFileBegin));
  uint32_t done = 0;
  ASSERT_TRUE(plat::WriteFile(h, a.data(), 512, &done));
  plat::CloseHandle(h);
  // Builds a second rig from the same text over the same folder. The sector at byte 4096 * 512 =
  // 2097152 must then come from the image on disk, as the first rig is gone.
  Load();
  h = Open('E');
  ASSERT_NE(h, plat::kInvalidHandleValue);
  ASSERT_TRUE(plat::SetFilePointerEx(h, 4096 * 512, nullptr, plat::kFileBegin));
  ASSERT_TRUE(plat::ReadFile(h, b.data(), 512, &done));
  EXPECT_EQ(a, b);
  plat::CloseHandle(h);
}

// CurrentUsbWorld hands out a snapshot. Indexes into its lists, such as stick and kbd below, hold
// for that snapshot and must not be used on a later one.
TEST_F(RigTest, TopologyShowsWhatIsPlugged) {
  auto world = plat::topo::CurrentUsbWorld();
  ASSERT_TRUE(world);
  ASSERT_EQ(world->controllers.size(), 2u);
  EXPECT_FALSE(world->controllers[0].IsEnhanced());
  EXPECT_TRUE(world->controllers[1].IsEnhanced());
  ASSERT_EQ(world->hubs.size(), 3u);  // two root hubs and hub1
  int stick = -1, kbd = -1;
  for (size_t i = 0; i < world->devices.size(); ++i) {
    const auto& d = world->devices[i];
    if (d.serialNumber == "0123456789AB") stick = static_cast<int>(i);
    // Class 3 is the USB human interface class, which here picks out the keyboard.
    if (d.deviceClass == 3) kbd = static_cast<int>(i);
  }
  ASSERT_GE(stick, 0);
  ASSERT_GE(kbd, 0);
  const auto& s = world->devices[static_cast<size_t>(stick)];
  EXPECT_EQ(s.VendorId(), 0x1234);
  EXPECT_EQ(s.ProductId(), 0x5678);
  EXPECT_EQ(s.StringText(s.ProductIndex()), "Stick");
  EXPECT_EQ(s.speed, plat::topo::UsbSpeed::kHigh);
  ASSERT_EQ(s.luns.size(), 1u);
  EXPECT_EQ(s.luns[0].driveLetter, 'E');
  EXPECT_EQ(s.luns[0].product, "Test Stick      ");
  int hub = -1;
  uint8_t port = 0;
  // LocateDevice fills in the hub index and the port. The bench puts the stick on hub1:1, so the
  // port is 1 and the hub is not a root hub.
  ASSERT_TRUE(world->LocateDevice(stick, hub, port));
  EXPECT_EQ(port, 1);
  EXPECT_FALSE(world->hubs[static_cast<size_t>(hub)].IsRoot());
  EXPECT_EQ(world->devices[static_cast<size_t>(kbd)].speed, plat::topo::UsbSpeed::kLow);
  size_t before = world->devices.size();

  rig_->PullCard("reader");
  rig_->Unplug("kbd");
  auto after = plat::topo::CurrentUsbWorld();
  // Just the keyboard is missing. The reader without its card stays listed with its letter, and
  // its volumePresent turns false.
  EXPECT_EQ(after->devices.size(), before - 1);
  bool readerSeen = false;
  for (const auto& d : after->devices) {
    for (const auto& l : d.luns) {
      if (l.driveLetter != 'F') continue;
      readerSeen = true;
      EXPECT_FALSE(l.volumePresent);
    }
  }
  EXPECT_TRUE(readerSeen);
  // The snapshot taken before stays as it was.
  EXPECT_EQ(world->devices.size(), before);
}

// An emulation that switches mode: a vendor command changes the identity and
// asks for a re-enumeration.
class ModeSwitch : public DeviceEmulation {
 public:
  explicit ModeSwitch(EmulationSpec spec) : spec_(std::move(spec)) {}
  // Sets the identity the device first appears with. Running it again on a replug would put
  // product id 0x0001 back, whereas the test expects 0x0002 after the device returns.
  bool OnAttach(EmulatedDeviceContext& c, std::string* error) override {
    UsbIdentity id;
    id.vendorId = 0x4321;
    id.productId = 0x0001;
    id.serialNumber = spec_.Get("serial", "NOSERIAL");
    c.SetIdentity(id);
    LunConfig lun;
    lun.vendor = "Emu";
    lun.product = spec_.Get("model", "Unknown");
    lun.sectorCount = 2048;
    c.SetLuns({lun});
    return true;
  }
  // Returning false hands the command back unanswered, which is how INQUIRY still gets the reply
  // built from the LUN settings. Returning true means that reply has been filled in.
  bool HandleCommand(EmulatedDeviceContext& c, const plat::dev::ScsiCommand& command,
                     plat::dev::ScsiReply& reply) override {
    if (command.cdb[0] != 0x06) return false;
    // Starts from the current identity so that the vendor id and serial number carry over. The new
    // one is set before the replug is requested, and the command still ends with good status
    // although the device is leaving.
    UsbIdentity id = c.Identity();
    id.productId = 0x0002;
    c.SetIdentity(id);
    c.Replug(1000);
    ReplyGood(reply);
    return true;
  }

 private:
  EmulationSpec spec_;
};

TEST_F(RigTest, EmulatedDeviceFromARigFileSwitchesModeAndComesBack) {
  // The factory must be registered before Load, as Rig::Create needs it to build a device of this
  // kind. A null result together with an error text refuses the section.
  RegisterEmulationFactory("modeswitch", [](const EmulationSpec& spec, std::string* error) {
    if (spec.Get("model").empty()) {
      *error = "needs a model";
      return std::unique_ptr<DeviceEmulation>();
    }
    return std::unique_ptr<DeviceEmulation>(new ModeSwitch(spec));
  });
  Load(std::string(kBench) +
       "\n[device emu]\nkind = modeswitch\non = hub1:4\nmodel = M7\n"
       "serial = EMU1\n");
  char letter = rig_->LetterOf("emu");
  // E and F are taken and the spare is unplugged, so the emulated drive gets G.
  ASSERT_EQ(letter, 'G');
  plat::HANDLE h = Open(letter);
  uint8_t data[36];
  auto r = SendDirect(h, {0x12, 0, 0, 0, 36, 0}, 1, data, 36);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 2), "M7");
  r = SendDirect(h, {0x06, 0x01, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_TRUE(r.ok);
  // The command itself succeeded, yet the letter is already gone. It comes back once the clock has
  // moved the 1000 ms that ModeSwitch asked for.
  EXPECT_EQ(rig_->LetterOf("emu"), 0);
  plat::CloseHandle(h);
  plat::Sleep(1000);
  EXPECT_EQ(rig_->LetterOf("emu"), 'G');
  auto world = plat::topo::CurrentUsbWorld();
  bool found = false;
  for (const auto& d : world->devices) {
    if (d.serialNumber == "EMU1") {
      found = true;
      EXPECT_EQ(d.VendorId(), 0x4321);
      EXPECT_EQ(d.ProductId(), 0x0002);
    }
  }
  EXPECT_TRUE(found);

  // A section the emulation refuses stops the rig with its reason.
  RigDescription d;
  std::string error;
  // Parsing accepts the section without a model; the refusal comes from the factory inside
  // Rig::Create, which puts the device's name in front of the reason. The separate folder keeps
  // this attempt away from the state of the rig still installed.
  ASSERT_TRUE(ParseRigText(std::string(kBench) + "\n[device emu]\nkind = modeswitch\non = hub1:4\n",
                           "bad.ini", d, &error));
  Rig::Options o;
  o.stateFolder = folder_ / "other";
  o.ticker = false;
  EXPECT_FALSE(Rig::Create(d, o, &error));
  EXPECT_EQ(error, "emu: needs a model");
  // The registry outlives the test, so the entry is taken out again.
  RegisterEmulationFactory("modeswitch", nullptr);
}

TEST_F(RigTest, FreshDriveHasANewSerialAndEmptyImage) {
  plat::HANDLE h = Open('E');
  std::vector<uint8_t> a(512, 0x99), b(512, 0x11);
  uint32_t done = 0;
  ASSERT_TRUE(plat::WriteFile(h, a.data(), 512, &done));
  plat::CloseHandle(h);
  std::string error;
  ASSERT_TRUE(rig_->ReplaceWithFresh("stick", &error)) << error;
  // The old serial 0123456789AB keeps its first eight characters and its last four become 0001.
  // The adjacent literals join into 012345670001.
  EXPECT_EQ(rig_->Storage("stick")->ActiveIdentity().serialNumber,
            "01234567"
            "0001");
  h = Open('E');
  ASSERT_TRUE(plat::ReadFile(h, b.data(), 512, &done));
  // The buffer held 0x11 before, so the zeros must have come from the new image.
  EXPECT_EQ(b, std::vector<uint8_t>(512, 0));
  plat::CloseHandle(h);
}

TEST_F(RigTest, FreshDriveRemovesOnlyTheFilesTheRigMade) {
  // A device folder that already held someone's files, as when the state
  // folder is a home folder and a device is named like one of its folders.
  const std::string folder = folder_ / "stick";
  std::filesystem::create_directories(folder + "/keep");
  std::ofstream(folder + "/notes.txt") << "mine";
  std::ofstream(folder + "/keep/photo.jpg") << "mine";
  std::ofstream(folder_ / "beside.txt") << "mine";
  std::string error;
  ASSERT_TRUE(rig_->ReplaceWithFresh("stick", &error)) << error;
  EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/keep/photo.jpg"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "beside.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "reader/card.img"));  // another device's
}

// A drive that drops off the bus in the middle of a transfer looks the same
// whether the transfer went through a volume handle or the drive's root: the
// transfer fails, the letter goes with a removal notice, and later transfers
// find no device.
TEST_F(RigTest, ADropOffLooksTheSameOnEveryIoPath) {
  for (bool throughRoot : {false, true}) {
    SCOPED_TRACE(throughRoot ? "drive root" : "volume");
    // A new rig for each pass, since the stick of the first pass has dropped off. The root and the
    // handle are obtained while the drive is still there, before the fault is set.
    Load();
    std::vector<plat::dev::DeviceNotice> notices;
    int id =
        rig_->AddNoticeListener([&](const plat::dev::DeviceNotice& n) { notices.push_back(n); });
    plat::fs::DriveRoot root;
    ASSERT_TRUE(plat::dev::backend()->ResolveDriveRoot('E', root));
    ASSERT_TRUE(root.volume);
    plat::HANDLE h = Open('E');
    std::vector<uint8_t> data(512, 0x5A);
    uint32_t done = 0;
    rig_->Storage("stick")->VanishAfter(0);
    auto write = [&] {
      return throughRoot ? root.volume->WriteSectors(3, 1, data.data())
                         : plat::WriteFile(h, data.data(), 512, &done);
    };
    EXPECT_FALSE(write());
    EXPECT_EQ(plat::dev::GetLogicalDrives() & bit('E'), 0u);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].kind, plat::dev::NoticeKind::kRemoval);
    EXPECT_EQ(notices[0].unitMask, bit('E'));
    // The second attempt uses the old root or handle and finds no device; resolving the letter
    // anew fails as well.
    EXPECT_FALSE(write());
    EXPECT_FALSE(plat::dev::backend()->ResolveDriveRoot('E', root));
    plat::CloseHandle(h);
    rig_->RemoveNoticeListener(id);
  }
}

// Deletion depends on these names, so a near miss must count as foreign: an ending without a stem,
// a firmware number beyond those accepted, or .new after an unknown name.
TEST(DeviceStateFiles, NamesTheFilesDevicesWrite) {
  for (const char* name :
       {"lun0.img", "card.img", "hidden.img", "controller.state", "controller.state.new",
        "flash.pages", "flash.pages.new", "firmware0.bin", "firmware1.bin"}) {
    EXPECT_TRUE(IsDeviceStateFile(name)) << name;
  }
  for (const char* name : {"notes.txt", ".img", "firmware2.bin", "photo.jpg", "x.new", "img"}) {
    EXPECT_FALSE(IsDeviceStateFile(name)) << name;
  }
}

TEST(DeviceStateFiles, RemovesTheFolderOnlyWhenNothingElseIsLeft) {
  TempFolder temp;
  const std::string folder = temp / "dev";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/lun0.img") << "x";
  std::ofstream(folder + "/controller.state") << "x";
  RemoveDeviceState(folder);
  EXPECT_FALSE(std::filesystem::exists(folder));

  // The first removal took the folder away, so it is made again. This time a symbolic link
  // remains: neither the link nor its target is deleted, and the folder stays because it is not
  // empty.
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/lun0.img") << "x";
  std::ofstream(temp / "outside.img") << "x";
  std::filesystem::create_symlink(temp / "outside.img", folder + "/link.img");
  RemoveDeviceState(folder);
  EXPECT_FALSE(std::filesystem::exists(folder + "/lun0.img"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link.img"));
  EXPECT_TRUE(std::filesystem::exists(temp / "outside.img"));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// The spare takes the freed letter in the same instant, also while a lower
// letter is free: the letter now names another device.
TEST_F(RigTest, ASpareTakesTheLetterOfThePulledDrive) {
  ASSERT_EQ(rig_->LetterOf("reader"), 'F');
  ASSERT_TRUE(rig_->Unplug("stick"));
  // Returns the stableId of the device whose LUN has the letter, or 0 if none has. The letter
  // alone cannot show the exchange, since it reads F before and after.
  auto holderOf = [](char letter) {
    auto world = plat::topo::CurrentUsbWorld();
    for (const auto& d : world->devices) {
      for (const auto& lun : d.luns) {
        if (lun.driveLetter == letter) return d.stableId;
      }
    }
    return 0u;
  };
  const uint32_t before = holderOf('F');
  ASSERT_NE(before, 0u);
  std::string error;
  ASSERT_TRUE(rig_->PullAndPlugSpare("reader", "spare", &error)) << error;
  EXPECT_FALSE(rig_->IsPlugged("reader"));
  EXPECT_EQ(rig_->LetterOf("spare"), 'F');
  EXPECT_NE(holderOf('F'), before);
  // E was free throughout, so the spare got F because it took over the reader's letter, not by the
  // lowest-free rule.
  EXPECT_EQ(rig_->LogicalDrives() & (1u << ('E' - 'A')), 0u);

  // A spare that is plugged already, or a name the rig lacks, is refused.
  EXPECT_FALSE(rig_->PullAndPlugSpare("stick", "spare", &error));
  EXPECT_EQ(error, "the spare 'spare' is plugged already");
  EXPECT_FALSE(rig_->PullAndPlugSpare("nothing", "reader", &error));
  EXPECT_EQ(error, "the rig has no device 'nothing'");
}

// A bulk endpoint carries at most 64 bytes a packet at full speed; a real
// host reads the drive's descriptors that way on a USB 1.1 port.
TEST_F(RigTest, DrivesHaveBulkPacketsOfTheSpeedOfTheirPort) {
  // usb0 is not enhanced, so the added stick runs at full speed beside the high-speed drives on
  // hub1.
  Load(std::string(kBench) + "[device slow]\nkind = stick\non = usb0:2\ncapacity = 4M\n");
  auto world = plat::topo::CurrentUsbWorld();
  ASSERT_TRUE(world);
  int checked = 0;
  for (const plat::topo::UsbDevice& d : world->devices) {
    if (d.luns.empty()) continue;
    const uint16_t want = d.speed == plat::topo::UsbSpeed::kHigh ? 512 : 64;
    ASSERT_FALSE(d.pipes.empty());
    for (const plat::topo::PipeInfo& p : d.pipes) {
      // Bytes 4 and 5 of an endpoint descriptor are the maximum packet size, low byte first: 0x40
      // 0x00 is 64 and 0x00 0x02 is 512.
      EXPECT_EQ(p.endpointDescriptor[4] | p.endpointDescriptor[5] << 8, want) << d.serialNumber;
    }
    checked += d.speed == plat::topo::UsbSpeed::kFull ? 1 : 0;
  }
  // Guards against a loop that passes without having met the full-speed drive.
  EXPECT_EQ(checked, 1);
}

}  // namespace
}  // namespace sim
