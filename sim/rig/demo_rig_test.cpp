/*
 * Tests the FAT32 formatter by itself and then the demo rig as a program meets it, through drive
 * letters, handles and the USB world. The formatter's output is judged by outside tools where they
 * are installed. The rig tests choose the rig and its state folder through environment variables,
 * then load it either as the process-wide backend or directly, which gives them the rig object to
 * ask. Ejecting, replacing and transfer speed all depend on time, which the tests follow on a fake
 * clock.
 */
#include "sim/rig/demo_rig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/file_constants.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/fs/drive_root.h"
#include "platform/topology/usb_model.h"
#include "platform/topology/world_source.h"
#include "sim/rig/fat32_image.h"
#include "sim/rig/rig.h"
#include "sim/rig/scsi_for_test.h"
#include "sim/rig/shell_command_for_test.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"

namespace sim {
namespace {

using testing::HaveTool;
using testing::RunCommand;

// The volume has 98304 sectors and starts at sector 0 of the image, so the tools can open the file
// without an offset.
TEST(Fat32Image, FsckAcceptsAFreshVolume) {
  if (!HaveTool("fsck.fat")) GTEST_SKIP() << "fsck.fat is not installed";
  TempFolder folder;
  std::string error;
  const uint64_t sectors = (48ull << 20) / 512;
  auto image = SparseImage::Open(folder / "v.img", sectors * 512, &error);
  ASSERT_TRUE(image) << error;
  ASSERT_TRUE(FormatFat32(*image, 0, sectors, "TESTVOL", 0x1234ABCD, &error)) << error;
  // The image is closed before another program reads the file.
  image.reset();
  std::string out;
  // With -n the tool checks without repairing, so an exit code of 0 means it found nothing to
  // correct.
  EXPECT_EQ(RunCommand("fsck.fat -n " + (folder / "v.img"), &out), 0) << out;
  if (HaveTool("mdir")) {
    out.clear();
    EXPECT_EQ(RunCommand("mdir -i " + (folder / "v.img") + " ::", &out), 0) << out;
    EXPECT_NE(out.find("TESTVOL"), std::string::npos) << out;
  }
}

// Two refusals with their own messages: 8 MiB fits the image but is too small for FAT32, while 16
// MiB, or 32768 sectors, is more than the image's 16384.
TEST(Fat32Image, RefusesAVolumeTooSmall) {
  TempFolder folder;
  std::string error;
  auto image = SparseImage::Open(folder / "s.img", 8 << 20, &error);
  ASSERT_TRUE(image);
  EXPECT_FALSE(FormatFat32(*image, 0, (8 << 20) / 512, "", 1, &error));
  EXPECT_EQ(error, "the volume is too small for FAT32");
  EXPECT_FALSE(FormatFat32(*image, 0, (16 << 20) / 512, "", 1, &error));
  EXPECT_EQ(error, "the FAT32 volume does not fit the image");
}

class DemoRigTest : public ::testing::Test {
 protected:
  // The variables have to be set before a rig is loaded, and each test gets a state folder of its
  // own.
  void SetUp() override {
    ::setenv("SIM_RIG", "demo", 1);
    ::setenv("FT_SIM_STATE", folder_.Path().c_str(), 1);
  }
  // Backend and world source outlive a test unless they are cleared, and so do the variables,
  // which would steer later tests in the process.
  void TearDown() override {
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    ::unsetenv("SIM_RIG");
    ::unsetenv("FT_SIM_STATE");
  }

  plat::ScopedFakeClock clock_;
  TempFolder folder_;
};

TEST_F(DemoRigTest, LoadsFromTheEnvironment) {
  RegisterSimBackend();
  std::string error;
  ASSERT_TRUE(plat::dev::InstallBackendFromEnvironment(&error)) << error;
  auto backend = plat::dev::backend();
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->Name(), "sim demo");
  // 16 flash drives E..T, the reader U and the stick V.
  uint32_t expected = 0;
  // Eighteen letters from bit 4 to bit 21 give the mask 0x3FFFF0.
  for (char c = 'E'; c <= 'V'; ++c) expected |= 1u << (c - 'A');
  EXPECT_EQ(plat::dev::GetLogicalDrives(), expected);
  EXPECT_EQ(plat::dev::GetDriveType("U:\\"), plat::dev::kDriveRemovable);

  auto world = plat::topo::CurrentUsbWorld();
  ASSERT_EQ(world->controllers.size(), 2u);
  // Each of the two controllers adds a root hub to the four external ones.
  ASSERT_EQ(world->hubs.size(), 6u);
  int external = 0;
  for (const auto& h : world->hubs) {
    if (!h.IsRoot()) {
      ++external;
      EXPECT_EQ(h.NumberOfPorts(), 4);
    }
  }
  EXPECT_EQ(external, 4);
  // The four external hubs count as devices too, next to the 16 flash drives and the reader,
  // stick, test device and keyboard.
  EXPECT_EQ(world->devices.size(), 4u + 16u + 4u);
  int keyboards = 0, vendor = 0;
  for (const auto& d : world->devices) {
    // Class 0x03 is HID, which is the keyboard; 0xFF is vendor-specific, which is the test device.
    if (d.deviceClass == 0x03) ++keyboards;
    if (d.deviceClass == 0xFF) ++vendor;
  }
  EXPECT_EQ(keyboards, 1);
  EXPECT_EQ(vendor, 1);

  // The card holds a FAT32 volume in its first partition.
  plat::fs::DriveRoot root;
  ASSERT_TRUE(backend->ResolveDriveRoot('U', root));
  ASSERT_TRUE(root.volume);
  std::vector<uint8_t> boot(512);
  // Sector 0 of the volume is the partition's boot sector, not the card's partition table. FAT32
  // keeps its file system name at byte 82 there.
  ASSERT_TRUE(root.volume->ReadSectors(0, 1, boot.data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(boot.data() + 82), 5), "FAT32");
  EXPECT_EQ(root.volume->SectorCount(), kDemoCardBytes / 512 - kDemoCardPartitionStart);
  if (HaveTool("mdir")) {
    std::string out;
    // The suffix tells mtools where the volume begins: 8192 sectors of 512 bytes are 4 MiB.
    EXPECT_EQ(RunCommand("mdir -i " + (folder_ / "reader/card.img") + "@@4M ::", &out), 0) << out;
    EXPECT_NE(out.find("SIMCARD"), std::string::npos) << out;
  }
}

TEST_F(DemoRigTest, AnEjectedDriveIsReplacedByAFreshOne) {
  std::string error;
  std::shared_ptr<Rig> rig = Rig::Load("demo", "", &error);
  ASSERT_TRUE(rig) << error;
  EXPECT_EQ(rig->StateFolder(), folder_.Path());
  InstallRig(rig);
  char letter = rig->LetterOf("flash03");
  // Letters start at E, so the third flash drive gets G.
  ASSERT_EQ(letter, 'G');
  std::string serial = rig->Storage("flash03")->ActiveIdentity().serialNumber;

  plat::HANDLE h = plat::CreateFile("\\\\.\\G:", plat::kGenericRead | plat::kGenericWrite, 3,
                                    plat::kOpenExisting, 0);
  ASSERT_NE(h, plat::kInvalidHandleValue);
  std::vector<uint8_t> data(512, 0xC3);
  // WRITE(10) puts a pattern into sector 1, which the fresh drive must not show later.
  auto r = testing::SendDirect(h, {0x2A, 0, 0, 0, 0, 1, 0, 0, 1, 0}, 0, data.data(), 512);
  ASSERT_EQ(r.Status(), 0);
  // START STOP UNIT with only the eject bit (0x02) set ejects the medium. The drive stays on the
  // bus for now, but answers the next command with sense key 2, NOT READY.
  r = testing::SendDirect(h, {0x1B, 0, 0, 0, 0x02, 0}, 1, nullptr, 0);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Status(), 0);
  r = testing::SendDirect(h, {0x00, 0, 0, 0, 0, 0}, 1, nullptr, 0);
  EXPECT_EQ(r.Key(), 2);
  plat::CloseHandle(h);

  // After 1.5 seconds the ejected drive has been pulled and its letter is free; 2 seconds later
  // the new one has taken the same letter.
  plat::Sleep(1500);
  EXPECT_EQ(plat::dev::GetLogicalDrives() & (1u << ('G' - 'A')), 0u);
  plat::Sleep(2000);
  EXPECT_EQ(rig->LetterOf("flash03"), 'G');
  EXPECT_NE(rig->Storage("flash03")->ActiveIdentity().serialNumber, serial);
  h = plat::CreateFile("\\\\.\\G:", plat::kGenericRead | plat::kGenericWrite, 3,
                       plat::kOpenExisting, 0);
  // Filled with 0xFF beforehand, so the zeros must have come from the read.
  std::vector<uint8_t> back(512, 0xFF);
  r = testing::SendDirect(h, {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0}, 1, back.data(), 512);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(back, std::vector<uint8_t>(512, 0));
  plat::CloseHandle(h);
}

// Two ejects meet here, and each would lead to a replacement. The device eject removes the drive
// at once, and the pull still waiting from the medium eject must not take away the drive that
// follows.
TEST_F(DemoRigTest, ADeviceEjectRemovesTheDriveAtOnceAndAFreshOneFollowsOnce) {
  std::string error;
  std::shared_ptr<Rig> rig = Rig::Load("demo", "", &error);
  ASSERT_TRUE(rig) << error;
  InstallRig(rig);
  ASSERT_EQ(rig->LetterOf("flash03"), 'G');
  std::string serial = rig->Storage("flash03")->ActiveIdentity().serialNumber;
  plat::HANDLE h = plat::CreateFile("\\\\.\\G:", plat::kGenericRead | plat::kGenericWrite, 3,
                                    plat::kOpenExisting, 0);
  ASSERT_NE(h, plat::kInvalidHandleValue);
  // The medium eject schedules the demo's pull; the device eject comes first.
  ASSERT_TRUE(testing::SendDirect(h, {0x1B, 0, 0, 0, 0x02, 0}, 1, nullptr, 0).ok);
  plat::CloseHandle(h);
  // Zero means the eject succeeded. A second request finds no drive at the letter and reports an
  // error.
  EXPECT_EQ(plat::dev::RequestDeviceEject('G'), 0u);
  EXPECT_FALSE(rig->IsPlugged("flash03"));
  EXPECT_NE(plat::dev::RequestDeviceEject('G'), 0u);  // gone already
  plat::Sleep(2000);
  EXPECT_EQ(rig->LetterOf("flash03"), 'G');
  const std::string fresh = rig->Storage("flash03")->ActiveIdentity().serialNumber;
  EXPECT_NE(fresh, serial);
  // Long enough for a leftover pull to show: the serial would change again if the fresh drive were
  // replaced too.
  plat::Sleep(5000);
  EXPECT_EQ(rig->Storage("flash03")->ActiveIdentity().serialNumber, fresh);
}

// Measures one read and one write of 1 MiB on each device by the fake clock, so the result does
// not depend on the host's speed.
TEST_F(DemoRigTest, TheCardAndTheStickMoveDataAtDeviceSpeeds) {
  RegisterSimBackend();
  std::string error;
  ASSERT_TRUE(plat::dev::InstallBackendFromEnvironment(&error)) << error;
  struct Case {
    const char* path;
    double readMBps, writeMBps;
  } cases[] = {{"\\\\.\\U:", kDemoCardReadMBps, kDemoCardWriteMBps},
               {"\\\\.\\V:", kDemoStickReadMBps, kDemoStickWriteMBps}};
  constexpr uint32_t kBytes = 1u << 20;
  std::vector<uint8_t> buffer(kBytes);
  for (const Case& c : cases) {
    plat::HANDLE h =
        plat::CreateFile(c.path, plat::kGenericRead | plat::kGenericWrite,
                         plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
    ASSERT_NE(h, plat::kInvalidHandleValue) << c.path;
    // Read, then written back as read, so the card stays as it was.
    for (bool write : {false, true}) {
      // The clock is read before the seek, so the seek must not add noticeable time either.
      uint64_t before = clock_->TickMs();
      uint32_t done = 0;
      ASSERT_TRUE(plat::SetFilePointerEx(h, 1 << 20, nullptr, plat::kFileBegin));
      bool ok = write ? plat::WriteFile(h, buffer.data(), kBytes, &done)
                      : plat::ReadFile(h, buffer.data(), kBytes, &done);
      ASSERT_TRUE(ok) << c.path;
      EXPECT_EQ(done, kBytes);
      // The time the transfer took on the rig's clock, to the millisecond.
      double expected = kBytes / ((write ? c.writeMBps : c.readMBps) * 1000.0);
      // MB/s times 1000 is bytes per millisecond, so the card's read at 20 MB/s takes 1048576 /
      // 20000 = 52.4 ms and its write at 9 MB/s takes 116.5 ms. The tolerance covers a clock that
      // counts whole milliseconds.
      EXPECT_NEAR(static_cast<double>(clock_->TickMs() - before), expected, 1.5) << c.path;
    }
    plat::CloseHandle(h);
  }
}

TEST_F(DemoRigTest, AnUnknownRigFileIsReported) {
  ::setenv("SIM_RIG", "/nonexistent/rig.ini", 1);
  // The path set above replaces the demo rig chosen in SetUp. Registering the backend succeeds
  // regardless; the missing file shows at the install, whose message names the path.
  RegisterSimBackend();
  std::string error;
  EXPECT_FALSE(plat::dev::InstallBackendFromEnvironment(&error));
  EXPECT_EQ(error, "cannot read the rig file /nonexistent/rig.ini");
}

}  // namespace
}  // namespace sim
