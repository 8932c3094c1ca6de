// Drive discovery of the linux backend on a real kernel: every stick of the
// VM's layout is found with its capacity, INQUIRY texts, serial number, port
// and letter; letters follow the ports and a pinned letter holds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/base/file_constants.h"
#include "platform/base/win_types.h"
#include "platform/device/volume.h"
#include "platform/linux/drive_letters.h"
#include "platform/linux/linux_backend.h"
#include "platform/linux/vm/vm_layout.h"
#include "platform/topology/usb_model.h"

namespace plat::lnx {
namespace {

// Reads the layout before each test and removes the pin file before and after it. The file has a
// fixed name in the temporary folder, so a pin left by one test would otherwise change the letters
// of the next.
class DiscoveryVm : public ::testing::Test {
 protected:
  void SetUp() override {
    layout = vm::ReadLayout();
    ASSERT_TRUE(layout.ok) << "VM_LAYOUT names no layout";
    for (const vm::LayoutStick& s : layout.sticks) {
      if (s.removable) removable.push_back(s);
    }
    // The tests below index removable[2] and removable.back(); this bound keeps both valid, and
    // different sticks.
    ASSERT_GE(removable.size(), 4u);
    pins = std::filesystem::temp_directory_path() / "vm-discovery-pins.ini";
    std::filesystem::remove(pins);
  }
  void TearDown() override { std::filesystem::remove(pins); }

  // The disk the backend found at a layout port, with its letter.
  bool find(LinuxBackend& b, const vm::LayoutStick& s, UsbDisk& disk, char& letter) {
    // The backend is asked by letter while the layout knows only ports, so the letters are tried
    // in turn. `letter` is set only on a match.
    for (char l = 'A'; l <= 'Z'; ++l) {
      if (b.DiskOf(l, disk) && vm::AtPort(disk.usbPort, s.port)) {
        letter = l;
        return true;
      }
    }
    return false;
  }

  vm::Layout layout;
  std::vector<vm::LayoutStick> removable;
  std::filesystem::path pins;
};

TEST_F(DiscoveryVm, EveryStickIsFoundWithItsFiguresAndLettersFollowThePorts) {
  LinuxBackend b("/sys", "/dev", pins.string());
  std::vector<std::pair<std::string, char>> byPort;
  for (const vm::LayoutStick& s : layout.sticks) {
    SCOPED_TRACE(s.port);
    UsbDisk d;
    char letter = 0;
    ASSERT_TRUE(find(b, s, d, letter)) << "no drive at port " << s.port;
    byPort.emplace_back(d.usbPort, letter);
    // diskSectors counts units of 512 bytes: a stick of 64 MiB has 131072 of them.
    EXPECT_EQ(d.diskSectors * 512, s.bytes);
    EXPECT_EQ(d.vendor, s.vendor);
    EXPECT_EQ(d.model, s.product);
    EXPECT_EQ(d.serial, s.serial);
    EXPECT_EQ(d.removable, s.removable);
    EXPECT_EQ(b.DriveType(letter), s.removable ? dev::kDriveRemovable : dev::kDriveFixed);

    uint32_t error = 0;
    auto volume = b.OpenVolume(letter, kGenericRead, 0, &error);
    ASSERT_TRUE(volume) << "error " << error;
    EXPECT_EQ(volume->SizeBytes(), s.bytes);
    dev::StorageProperties props;
    ASSERT_TRUE(volume->QueryStorage(props, &error));
    EXPECT_EQ(props.vendorId, s.vendor);
    EXPECT_EQ(props.productId, s.product);
    EXPECT_EQ(props.serialNumber, s.serial);
    EXPECT_EQ(props.removableMedia, s.removable);

    // READ CAPACITY(10) through SG_IO gives the same size.
    uint8_t cap[8] = {};
    dev::ScsiCommand cmd;
    cmd.cdb[0] = 0x25;
    cmd.cdbLength = 10;
    cmd.buffer = cap;
    cmd.length = sizeof cap;
    dev::ScsiReply reply = volume->PassThrough(cmd);
    ASSERT_TRUE(reply.ioDone) << "error " << reply.error;
    ASSERT_EQ(reply.status, 0);
    // The reply is big-endian: four bytes for the address of the last block, then four for the
    // block length. The address is one less than the count, so 64 MiB in blocks of 512 gives
    // 131071, and (131071 + 1) * 512 is 67108864. `last` has 64 bits so that the product is not
    // cut off at 4 GiB.
    uint64_t last = (uint64_t{cap[0]} << 24) | (cap[1] << 16) | (cap[2] << 8) | cap[3];
    uint32_t block = (uint32_t{cap[4]} << 24) | (cap[5] << 16) | (cap[6] << 8) | cap[7];
    EXPECT_EQ((last + 1) * block, s.bytes);
  }
  // Letters from E: upward in the order of the ports, bus first.
  std::sort(byPort.begin(), byPort.end(),
            [](const auto& x, const auto& y) { return vm::UsbNameBefore(x.first, y.first); });
  // Sorted by port, the letters must follow without a gap: E for the first port, F for the second.
  char expected = 'E';
  for (const auto& [port, letter] : byPort) EXPECT_EQ(letter, expected++) << port;
  // One bit for each letter, with A at bit 0. Four sticks give (16 - 1) << 4 = 0xF0, the bits of E
  // to H; any further drive would fail the comparison.
  EXPECT_EQ(b.LogicalDrives(), ((1u << layout.sticks.size()) - 1) << ('E' - 'A'));
}

TEST_F(DiscoveryVm, APinnedLetterHoldsAndTheOthersCloseUp) {
  UsbDisk third;
  {
    // This backend serves only to learn the sysfs name of the third removable stick. It is gone
    // before the pin file is written, and the one made afterwards starts with the file in place.
    LinuxBackend b("/sys", "/dev", pins.string());
    char letter = 0;
    ASSERT_TRUE(find(b, removable[2], third, letter));
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next backend is constructed. The comment line, the blanks around '=' and the small letter are
  // part of the test: drive M is expected.
  std::ofstream(pins) << "; pinned by the test\n" << third.usbPort << " = m\n";
  LinuxBackend b("/sys", "/dev", pins.string());
  UsbDisk d;
  ASSERT_TRUE(b.DiskOf('M', d));
  EXPECT_EQ(d.usbPort, third.usbPort);
  std::vector<std::pair<std::string, char>> byPort;
  for (const vm::LayoutStick& s : layout.sticks) {
    char letter = 0;
    ASSERT_TRUE(find(b, s, d, letter));
    // The pinned stick is left out, and the others must still run on from E. With four sticks and
    // the third pinned, the first, second and fourth get E, F and G.
    if (d.usbPort != third.usbPort) byPort.emplace_back(d.usbPort, letter);
  }
  std::sort(byPort.begin(), byPort.end(),
            [](const auto& x, const auto& y) { return vm::UsbNameBefore(x.first, y.first); });
  char expected = 'E';
  for (const auto& [port, letter] : byPort) EXPECT_EQ(letter, expected++) << port;
}

TEST_F(DiscoveryVm, TheModelHangsEachStickOnItsHubPortWithItsLetter) {
  LinuxBackend b("/sys", "/dev", pins.string());
  auto world = b.Topology();
  ASSERT_TRUE(world);
  for (const vm::LayoutStick& s : layout.sticks) {
    SCOPED_TRACE(s.port);
    UsbDisk d;
    char letter = 0;
    ASSERT_TRUE(find(b, s, d, letter));
    // The letter links the two views: the drive found by port must be the one the topology shows
    // under the same letter.
    int found = topo::kNone;
    for (size_t i = 0; i < world->devices.size(); ++i) {
      for (const topo::StorageLun& lun : world->devices[i].luns) {
        if (lun.driveLetter == letter) found = static_cast<int>(i);
      }
    }
    ASSERT_NE(found, topo::kNone) << "no device with letter " << letter;
    const topo::UsbDevice& device = world->devices[found];
    EXPECT_EQ(device.serialNumber, s.serial);
    ASSERT_EQ(device.luns.size(), 1u);
    // Only the front of the vendor text is compared, so padding after it does not matter.
    EXPECT_EQ(device.luns[0].vendor.substr(0, s.vendor.size()), s.vendor);
    int hub = topo::kNone;
    uint8_t port = 0;
    ASSERT_TRUE(world->LocateDevice(found, hub, port));
    // "1.3": port 3 of the hub on root port 1.
    size_t dot = s.port.rfind('.');
    // A path without a dot is a port of the root hub itself, so there is no hub in between to
    // check.
    if (dot == std::string::npos) {
      EXPECT_EQ(port, std::stoi(s.port));
      EXPECT_TRUE(world->hubs[hub].IsRoot());
      continue;
    }
    EXPECT_EQ(port, std::stoi(s.port.substr(dot + 1)));
    const topo::UsbHub& parent = world->hubs[hub];
    ASSERT_FALSE(parent.IsRoot());
    // For "1.3" the hub must sit on port 1, and its own parent must be a root hub: sticks are
    // expected at most one hub deep.
    EXPECT_EQ(parent.parentPort, std::stoi(s.port.substr(0, dot)));
    EXPECT_TRUE(world->hubs[parent.parentHub].IsRoot());
  }
}

// A stick the kernel lets go of (its "authorized" attribute set to 0, as a
// pull would) leaves its letter with a removal notice, and comes back with
// an arrival notice.
TEST_F(DiscoveryVm, APulledStickLeavesWithANoticeAndComesBack) {
  LinuxBackend b("/sys", "/dev", pins.string());
  UsbDisk d;
  char letter = 0;
  ASSERT_TRUE(find(b, removable.back(), d, letter));
  std::mutex m;
  std::condition_variable cv;
  uint32_t removed = 0, arrived = 0;
  // The masks change under the mutex that the waits below hold, so a notice that comes before a
  // wait begins is still seen by its predicate. Bits are collected with OR, because a notice for
  // another drive may come in between.
  int id = b.AddNoticeListener([&](const dev::DeviceNotice& n) {
    std::lock_guard<std::mutex> lock(m);
    if (n.kind == dev::NoticeKind::kRemoval) removed |= n.unitMask;
    if (n.kind == dev::NoticeKind::kArrival) arrived |= n.unitMask;
    cv.notify_all();
  });
  const uint32_t bit = 1u << (letter - 'A');
  // usbPort is the sysfs name of the device, such as "2-1.3", and so also names its folder.
  const std::string authorized = "/sys/bus/usb/devices/" + d.usbPort + "/authorized";
  std::ofstream(authorized) << "0";
  {
    std::unique_lock<std::mutex> lock(m);
    // The 60 seconds are only an upper limit; the wait ends as soon as the letter's bit is set.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return (removed & bit) != 0; }));
  }
  EXPECT_FALSE(b.LogicalDrives() & bit);
  std::ofstream(authorized) << "1";
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return (arrived & bit) != 0; }));
  }
  EXPECT_TRUE(b.LogicalDrives() & bit);
  // The listener refers to locals that are destroyed before `b`, so it has to be removed while
  // they still exist.
  b.RemoveNoticeListener(id);
}

}  // namespace
}  // namespace plat::lnx
