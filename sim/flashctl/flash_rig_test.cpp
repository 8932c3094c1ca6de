// The controller through the rig: the station's path of CreateFile on the
// drive letter and DeviceIoControl with SCSI pass-through.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/clock.h"
#include "platform/device/backend.h"
#include "platform/device/handle.h"
#include "platform/topology/world_source.h"
#include "sim/flashctl/flash_emulation_factory.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/scsi_for_test.h"
#include "sim/rig/sim_backend.h"
#include "sim/storage/temp_folder_for_test.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

namespace ctl = trellon::controller;
using sim::testing::SendDirect;

// The drive sits one hub deep, at port 1 of hub1, which hangs on port 1 of the controller. The
// text names no vendor ID, so the value the second test finds there can only come from the drive's
// own block.
const char kRig[] = R"(
[rig]
name = flashbench
[controller usb0]
index = 0
ports = 4
[hub hub1]
on = usb0:1
ports = 4
[device drive]
kind = flash
on = hub1:1
profile = qx7140
serial = 0123456789AB
fault_flash_id = 2
)";

class FlashRigTest : public ::testing::Test {
 protected:
  // The emulation is registered before Load because Rig::Create has to know the flash kind by the
  // time it builds the drive.
  void SetUp() override {
    RegisterFlashControllerEmulation();
    Load();
  }
  // The backend and the world source are global, so both are cleared before the rig is released.
  // Registering an empty factory under the same word keeps the emulation from reaching later tests
  // in this process.
  void TearDown() override {
    plat::dev::SetBackend(nullptr);
    plat::topo::SetUsbWorldSource(nullptr);
    rig_.reset();
    RegisterEmulationFactory("flash", {});
  }
  // Builds a rig from kRig over the fixture's state folder, so a second call stands for the next
  // run. The old rig is let go first, which keeps two rigs from working on one folder.
  void Load() {
    plat::dev::SetBackend(nullptr);
    rig_.reset();
    RigDescription d;
    std::string error;
    ASSERT_TRUE(ParseRigText(kRig, "flashbench.ini", d, &error)) << error;
    Rig::Options o;
    o.stateFolder = folder_.Path();
    rig_ = Rig::Create(d, o, &error);
    ASSERT_TRUE(rig_) << error;
    InstallRig(rig_);
  }
  plat::HANDLE Open() {
    char letter = rig_->LetterOf("drive");
    // Two backslashes, a dot and a backslash come first, so index 4 is the X that the real letter
    // replaces.
    char path[] = "\\\\.\\X:";
    path[4] = letter;
    return plat::CreateFile(path, plat::kGenericRead | plat::kGenericWrite,
                            plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
  }

  plat::ScopedFakeClock clock_;
  TempFolder folder_;
  std::shared_ptr<Rig> rig_;
};

TEST_F(FlashRigTest, StationSeesTheControllerThroughPassThrough) {
  ASSERT_NE(rig_->LetterOf("drive"), 0);
  plat::HANDLE h = Open();
  ASSERT_NE(h, plat::kInvalidHandleValue);
  std::vector<uint8_t> inquiry(44);
  // The allocation length 0x2C is 44: the 36 bytes of standard inquiry data, then the 8-byte tag
  // compared below.
  auto r = SendDirect(h, {0x12, 0, 0, 0, 0x2C, 0}, 1, inquiry.data(), 44, 6);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::memcmp(inquiry.data() + 36, ctl::kInquiryTag, 8), 0);
  std::vector<uint8_t> page(528);
  r = SendDirect(h, {0x06, 0x05, 0, 0, 0, 0, 0, 0, 0x80}, 1, page.data(), 528, 12);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(page[382] | page[383] << 8, ctl::W15);
  EXPECT_EQ(page[16], 3);
  // The flash-ID read fails twice, as the rig file says, then answers.
  std::vector<uint8_t> id(512);
  for (int i = 0; i < 2; ++i) {
    r = SendDirect(h, {0x06, 0x56}, 1, id.data(), 512, 12);
    EXPECT_EQ(r.Status(), 2);
  }
  r = SendDirect(h, {0x06, 0x56}, 1, id.data(), 512, 12);
  EXPECT_EQ(r.Status(), 0);
  EXPECT_EQ(id[0], 0xEC);
  // An unknown subcommand ends in CHECK CONDITION (status 2) with sense key 5, ILLEGAL REQUEST.
  r = SendDirect(h, {0x06, 0x99}, 1, id.data(), 512, 12);
  EXPECT_EQ(r.Status(), 2);
  EXPECT_EQ(r.Key(), 5);
  plat::CloseHandle(h);
}

TEST_F(FlashRigTest, SwitchAfterIspReEnumeratesAndTheBlockPersists) {
  plat::HANDLE h = Open();
  ASSERT_NE(h, plat::kInvalidHandleValue);
  std::vector<uint8_t> info(528);
  ASSERT_TRUE(SendDirect(h, {0x06, 0x05, 'I', 'N', 'F', 'O', 0}, 1, info.data(), 528, 16).ok);
  // The vendor ID is little-endian, so 0x21 followed by 0x43 reads back as 0x4321.
  info[8] = 0x21;
  info[9] = 0x43;
  auto r = SendDirect(h, {0x06, 0x06, 0x01}, 0, info.data(), 512, 16);
  ASSERT_EQ(r.Status(), 0);
  // No burner has been loaded between the jump and the switch, so the switch with mode 0 restarts
  // the drive instead of starting a burner.
  ASSERT_EQ(SendDirect(h, {0x06, 0xBF, 0, 0, 0x08}, 1, nullptr, 0, 16).Status(), 0);
  ASSERT_EQ(SendDirect(h, {0x06, 0xB3, 0}, 1, nullptr, 0, 16).Status(), 0);
  plat::CloseHandle(h);
  // The drive leaves the bus and comes back after the restart delay.
  EXPECT_FALSE(rig_->IsPlugged("drive"));
  clock_->Advance(FlashController::kRestartReplugMs + 10);
  rig_->RunDueEvents();
  ASSERT_TRUE(rig_->IsPlugged("drive"));
  EXPECT_EQ(rig_->Storage("drive")->ActiveIdentity().vendorId, 0x4321);

  // The next run of the rig finds the block in the drive's state.
  rig_->Flush();
  // The new rig shares only the state folder with the old one, so the vendor ID must have
  // travelled through it.
  Load();
  EXPECT_EQ(rig_->Storage("drive")->ActiveIdentity().vendorId, 0x4321);
}

}  // namespace
}  // namespace sim::flashctl
