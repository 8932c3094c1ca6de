#include "platform/linux/linux_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/linux/drive_letters.h"
#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {
namespace {

namespace fsys = std::filesystem;

void put(const fsys::path& p, const std::string& text) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// A sysfs tree with two USB disks (one partitioned, one a card reader
// without a card), a USB disk of two LUNs and a virtio disk that is not USB.
struct SysfsFixture : ::testing::Test {
  fsys::path root = fsys::path(FT_BUILD_TMP) / ("sysfs_" + std::to_string(getpid()));
  fsys::path sys = root / "sys";
  fsys::path dev = root / "dev";

  void addDisk(const std::string& name, const std::string& port, int lun, uint64_t sectors,
               bool partition, const std::string& vendor, const std::string& model) {
    std::string scsi = "7:0:0:" + std::to_string(lun);
    fsys::path devdir = sys / "devices/pci0000:00/0000:00:14.0/usb1" / port / (port + ":1.0") /
                        "host7/target7:0:0" / scsi;
    fsys::path blockdir = devdir / "block" / name;
    put(blockdir / "removable", "1");
    put(blockdir / "size", std::to_string(sectors));
    put(devdir / "vendor", vendor + "  ");
    put(devdir / "model", model);
    put(devdir / "rev", "1.00");
    fsys::create_directories(sys / "block");
    fsys::create_directory_symlink(fsys::relative(blockdir, sys / "block"), sys / "block" / name);
    fsys::create_directory_symlink(fsys::relative(devdir, blockdir), blockdir / "device");
    put(sys / "bus/usb/devices" / port / "serial", "SER" + port);
    fsys::create_directories(dev);
    std::ofstream(dev / name).close();
    fsys::resize_file(dev / name, sectors * 512);
    if (partition) {
      put(blockdir / (name + "1") / "partition", "1");
      put(blockdir / (name + "1") / "size", std::to_string(sectors - 63));
      put(blockdir / (name + "1") / "start", "63");
      std::ofstream(dev / (name + "1")).close();
      fsys::resize_file(dev / (name + "1"), (sectors - 63) * 512);
    }
  }

  void SetUp() override {
    fsys::remove_all(root);
    addDisk("sdc", "1-2", 0, 2048, true, "ACME", "Flash Disk");
    addDisk("sdb", "1-1.4", 0, 0, false, "Generic", "SD Reader");
    addDisk("sdd", "1-1.3", 0, 4096, false, "Two", "Lun Zero");
    addDisk("sde", "1-1.3", 1, 4096, false, "Two", "Lun One");
    put(sys / "devices/pci0000:00/0000:00:05.0/virtio2/block/vda/size", "100000");
    fsys::create_directory_symlink(
        fsys::relative(sys / "devices/pci0000:00/0000:00:05.0/virtio2/block/vda", sys / "block"),
        sys / "block/vda");
  }
  void TearDown() override { fsys::remove_all(root); }
};

TEST_F(SysfsFixture, FindsOnlyUsbDisksInPortOrder) {
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  ASSERT_EQ(disks.size(), 4u);
  EXPECT_EQ(disks[0].usbPort, "1-1.3");
  EXPECT_EQ(disks[0].lun, 0);
  EXPECT_EQ(disks[1].lun, 1);
  EXPECT_EQ(disks[2].name, "sdb");
  EXPECT_FALSE(disks[2].mediaPresent);
  EXPECT_EQ(disks[3].name, "sdc");
  EXPECT_EQ(disks[3].volumeName, "sdc1");
  EXPECT_EQ(disks[3].volumeStart, 63u);
  EXPECT_EQ(disks[3].vendor, "ACME");
  EXPECT_EQ(disks[3].serial, "SER1-2");
}

TEST_F(SysfsFixture, LettersFollowPortsAndPins) {
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  std::map<std::string, char> noPins;
  auto letters = AssignLetters(disks, noPins);
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "EFGH");
  fsys::path pins = root / "pins.ini";
  put(pins, "; pinned ports\n1-2 = e\n1-1.3:1=K\nbad line\n1-1.4 = B\n");
  letters = AssignLetters(disks, ReadLetterPins(pins.string()));
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "FKGE");
}

TEST_F(SysfsFixture, BackendOpensVolumesAndBoundsTheirIo) {
  auto backend =
      std::make_shared<LinuxBackend>(sys.string(), dev.string(), (root / "none.ini").string());
  dev::SetBackend(backend);
  EXPECT_EQ(dev::GetLogicalDrives(), 0xFu << 4);
  EXPECT_EQ(dev::GetDriveType("H:\\"), dev::kDriveRemovable);
  EXPECT_EQ(dev::GetDriveType("M:\\"), dev::kDriveNoRootDir);
  HANDLE h = CreateFile("\\\\.\\H:", kGenericRead | kGenericWrite, 3, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  std::vector<uint8_t> sector(512, 0x3C);
  uint32_t done = 0;
  ASSERT_TRUE(SetFilePointerEx(h, (2048 - 63 - 1) * 512, nullptr, kFileBegin));
  EXPECT_TRUE(WriteFile(h, sector.data(), 512, &done));
  EXPECT_FALSE(WriteFile(h, sector.data(), 512, &done));  // past the volume
  ASSERT_TRUE(SetFilePointerEx(h, (2048 - 63 - 1) * 512, nullptr, kFileBegin));
  std::vector<uint8_t> back(512, 0);
  EXPECT_TRUE(ReadFile(h, back.data(), 512, &done));
  EXPECT_EQ(back, sector);
  // The image is no SCSI device: the command never reaches one.
  CloseHandle(h);
  EXPECT_EQ(CreateFile("\\\\.\\M:", kGenericRead, 3, kOpenExisting, 0), kInvalidHandleValue);
  dev::SetBackend(nullptr);
}

}  // namespace
}  // namespace plat::lnx
