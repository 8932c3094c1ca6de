// The rig's flash drives exported over USB/IP and attached through vhci-hcd,
// met by the linux backend on a real kernel: found with unique serial
// numbers, SCSI pass-through through SG_IO and usb-storage reaching the flash
// controller's vendor commands, the sense of a failed command coming back
// (the kernel fetches it with REQUEST SENSE), and raw and volume I/O meeting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/base/file_constants.h"
#include "platform/device/volume.h"
#include "platform/linux/linux_backend.h"

namespace sim::usbip {
namespace {

// The rig file's drives (sim/usbip/testdata/station.ini).
constexpr char kVendor[] = "QXTEK";
constexpr size_t kDrives = 4;

class RigDrivesVm : public ::testing::Test {
 protected:
  void SetUp() override {
    pins = std::filesystem::temp_directory_path() / "vm-usbip-pins.ini";
    std::filesystem::remove(pins);
    backend = std::make_unique<plat::lnx::LinuxBackend>("/sys", "/dev", pins.string());
    for (char l = 'A'; l <= 'Z'; ++l) {
      plat::lnx::UsbDisk d;
      if (backend->DiskOf(l, d) && d.vendor.rfind(kVendor, 0) == 0) {
        letters.push_back(l);
        disks.push_back(d);
      }
    }
    ASSERT_GE(letters.size(), kDrives);
  }

  plat::dev::ScsiReply Send(plat::dev::Volume& v, std::vector<uint8_t> cdb, uint8_t direction,
                            std::vector<uint8_t>& data) {
    plat::dev::ScsiCommand c;
    c.cdbLength = static_cast<uint8_t>(cdb.size());
    std::memcpy(c.cdb, cdb.data(), cdb.size());
    c.direction = direction;
    c.buffer = data.empty() ? nullptr : data.data();
    c.length = static_cast<uint32_t>(data.size());
    return v.PassThrough(c);
  }

  std::filesystem::path pins;
  std::unique_ptr<plat::lnx::LinuxBackend> backend;
  std::vector<char> letters;
  std::vector<plat::lnx::UsbDisk> disks;
};

TEST_F(RigDrivesVm, EveryDriveIsARemovableUsbDiskWithItsOwnSerialNumber) {
  std::set<std::string> serials;
  for (const plat::lnx::UsbDisk& d : disks) {
    SCOPED_TRACE(d.name);
    EXPECT_TRUE(d.removable);
    EXPECT_TRUE(d.mediaPresent);
    EXPECT_GT(d.diskSectors, 0u);
    EXPECT_FALSE(d.serial.empty());
    serials.insert(d.serial);
  }
  EXPECT_EQ(serials.size(), disks.size());
}

TEST_F(RigDrivesVm, PassThroughReachesTheControllerAndFailuresBringTheirSense) {
  for (size_t i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    SCOPED_TRACE(std::string(1, letter));
    uint32_t error = 0;
    auto v = backend->OpenVolume(letter, plat::kGenericRead | plat::kGenericWrite,
                                 plat::kFileShareRead | plat::kFileShareWrite, &error);
    ASSERT_TRUE(v) << "error " << error;

    // The controller's flash ID read: a 16-byte vendor command block.
    std::vector<uint8_t> id(512, 0xEE);
    plat::dev::ScsiReply r =
        Send(*v, {0x06, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, plat::dev::kDataIn, id);
    ASSERT_TRUE(r.ioDone) << "error " << r.error;
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(r.transferred, 0u);

    // An opcode no one answers: CHECK CONDITION with ILLEGAL REQUEST, 20.
    std::vector<uint8_t> none;
    r = Send(*v, {0x1C, 0, 0, 0, 0, 0}, plat::dev::kDataIn, none);
    ASSERT_TRUE(r.ioDone) << "error " << r.error;
    EXPECT_EQ(r.status, 2);
    ASSERT_GE(r.senseLength, 14);
    EXPECT_EQ(r.sense[2] & 0x0F, 0x5);
    EXPECT_EQ(r.sense[12], 0x20);

    // WRITE(10) then READ(10) through pass-through, and the volume's own read.
    std::vector<uint8_t> sector(512);
    for (size_t k = 0; k < sector.size(); ++k) sector[k] = static_cast<uint8_t>(k ^ letter);
    r = Send(*v, {0x2A, 0, 0, 0, 0, 200, 0, 0, 1, 0}, plat::dev::kDataOut, sector);
    ASSERT_TRUE(r.ioDone);
    EXPECT_EQ(r.status, 0);
    std::vector<uint8_t> back(512);
    r = Send(*v, {0x28, 0, 0, 0, 0, 200, 0, 0, 1, 0}, plat::dev::kDataIn, back);
    ASSERT_TRUE(r.ioDone);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(back, sector);
    std::vector<uint8_t> direct(512);
    uint32_t done = 0;
    if (disks[i].volumeStart == 0) {
      ASSERT_TRUE(v->ReadAt(200 * 512, direct.data(), 512, &done, &error)) << error;
      EXPECT_EQ(direct, sector);
    }
  }
}

}  // namespace
}  // namespace sim::usbip
