#include "platform/linux/linux_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/device/handle.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/fat_volume.h"
#include "platform/fs/fs_test_support.h"
#include "platform/linux/drive_letters.h"
#include "platform/linux/linux_volume.h"
#include "platform/linux/mount_table.h"
#include "platform/linux/sysfs_disks.h"
#include "platform/linux/sysfs_fixture_for_test.h"
#include "platform/topology/namer.h"
#include "platform/usb/usb_link_resolver.h"
#include "platform/usb/vendor_opener.h"

namespace plat::lnx {
namespace {

using test::Put;
using test::SysfsFixture;
namespace fsys = std::filesystem;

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

// Ports compare number by number: port 10 of a hub comes after its port 4.
TEST_F(SysfsFixture, PortTenComesAfterPortFour) {
  AddUsb("1-1.10", usbDirs["1-1"], 9,
         {0x1234, 0x0010, 0, "480", 0, "Ten", "Port Ten", "TEN1", StorageConfig()});
  AddDisk("sdf", "1-1.10", 10, 0, 2048, false, "Ten", "Port Ten");
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  std::vector<std::string> ports;
  for (const UsbDisk& d : disks) ports.push_back(d.usbPort);
  EXPECT_EQ(ports, (std::vector<std::string>{"1-1.3", "1-1.3", "1-1.4", "1-1.10", "1-2"}));
}

TEST(SysfsDisksTest, NumbersAreDigitsWithinTheirRange) {
  struct Case {
    const char* text;
    uint64_t max, value;
  } cases[] = {
      {"4096", UINT64_MAX, 4096},
      {"0", UINT64_MAX, 0},
      {"", UINT64_MAX, 0},
      {"-1", UINT64_MAX, 0},
      {"12abc", UINT64_MAX, 0},
      {" 12", UINT64_MAX, 0},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, 0},
      {"99999999999999999999999", UINT64_MAX, 0},
      {"36028797018963967", UINT64_MAX / 512, UINT64_MAX / 512},
      {"36028797018963968", UINT64_MAX / 512, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseSysfsNumber(c.text, c.max), c.value) << c.text;
}

// Garbage in the size files makes no medium and no volume past the disk.
TEST_F(SysfsFixture, GarbageSizesGiveNoOversizedDisks) {
  Put(sys / "block/sdd/size", "-1");
  Put(sys / "block/sde/size", "99999999999999999999999");
  Put(sys / "block/sdc/sdc1/size", "999999");
  Put(sys / "block/sdc/sdc1/start", "not a number");
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  ASSERT_EQ(disks.size(), 4u);
  for (int i : {0, 1}) {
    EXPECT_EQ(disks[i].diskSectors, 0u) << disks[i].name;
    EXPECT_EQ(disks[i].volumeSectors, 0u);
    EXPECT_FALSE(disks[i].mediaPresent);
  }
  EXPECT_EQ(disks[3].name, "sdc");
  EXPECT_EQ(disks[3].volumeStart, 0u);
  EXPECT_EQ(disks[3].volumeSectors, 2048u);
  Put(sys / "block/sdc/sdc1/start", "4000");
  EXPECT_EQ(ScanUsbDisks(sys.string(), dev.string())[3].volumeSectors, 0u);
}

TEST_F(SysfsFixture, LettersFollowPortsAndPins) {
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  std::map<std::string, char> noPins;
  auto letters = AssignLetters(disks, noPins);
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "EFGH");
  fsys::path pins = root / "pins.ini";
  Put(pins, "; pinned ports\n1-2 = e\n1-1.3:1=K\nbad line\n1-1.4 = B\n");
  letters = AssignLetters(disks, ReadLetterPins(pins.string()));
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "FKGE");
  // Only the ASCII letters D to Z pin: no other byte, whatever the locale
  // makes of it, reaches the letter table.
  Put(pins, "1-2 = \xC4\n1-1.3:1 = \xE4\n1-1.4 = [\n1-1.3 = 1\n");
  EXPECT_TRUE(ReadLetterPins(pins.string()).empty());
  std::map<std::string, char> odd = {
      {"1-2:0", static_cast<char>(0xC4)}, {"1-1.3:0", '['}, {"1-1.3:1", 'C'}, {"1-1.4:0", 'k'}};
  letters = AssignLetters(disks, odd);
  EXPECT_EQ(std::string(letters.begin(), letters.end()), "EFGH");
}

// A pulled drive takes only its own letters away: the drives that stay keep
// theirs (a station waits on a letter until its drive is gone), and the
// drive plugged back gets the free letters again.
TEST_F(SysfsFixture, LettersOfTheDrivesThatStayHoldWhenAnotherGoes) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  UsbDisk d;
  ASSERT_TRUE(backend.DiskOf('G', d));
  EXPECT_EQ(d.name, "sdb");
  fsys::remove(sys / "block/sdd");
  fsys::remove(sys / "block/sde");
  backend.Rescan();
  EXPECT_EQ(backend.LogicalDrives(), (1u << ('G' - 'A')) | (1u << ('H' - 'A')));
  ASSERT_TRUE(backend.DiskOf('G', d));
  EXPECT_EQ(d.name, "sdb");
  ASSERT_TRUE(backend.DiskOf('H', d));
  EXPECT_EQ(d.name, "sdc");
  fsys::path target = usbDirs["1-1.3"] / "1-1.3:1.0/host7/target7:0:0";
  test::Link(target / "7:0:0:0/block/sdd", sys / "block/sdd");
  test::Link(target / "7:0:0:1/block/sde", sys / "block/sde");
  backend.Rescan();
  EXPECT_EQ(backend.LogicalDrives(), 0xFu << 4);
  ASSERT_TRUE(backend.DiskOf('E', d));
  EXPECT_EQ(d.name, "sdd");
  ASSERT_TRUE(backend.DiskOf('G', d));
  EXPECT_EQ(d.name, "sdb");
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

TEST_F(SysfsFixture, VendorNamesOfAFixtureOpenNothing) {
  auto backend =
      std::make_shared<LinuxBackend>(sys.string(), dev.string(), (root / "none.ini").string());
  dev::SetBackend(backend);
  usb::RegisterVendorDeviceOpener();
  auto world = backend->Topology();
  topo::UsbNamer namer(*world);
  int tried = 0;
  for (size_t d = 0; d < world->devices.size(); ++d) {
    std::string name = namer.Device(d).usb.symbolicName;
    if (world->devices[d].isHub || name.size() < 2) continue;
    name[1] = '\\';
    // The device is listed, but no real device stands behind a fixture.
    EXPECT_EQ(CreateFile(name.c_str(), kGenericRead | kGenericWrite, 3, kOpenExisting, 0),
              kInvalidHandleValue)
        << name;
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    ++tried;
  }
  EXPECT_GT(tried, 0);
  SetOpener("usb-vendor", nullptr);
  dev::SetBackend(nullptr);
  backend.reset();
  usb::SetUsbLinkResolver(nullptr);
}

TEST_F(SysfsFixture, MountTableMatchesByNameLinkAndEscapes) {
  fsys::create_directories(dev / "disk/by-label");
  fsys::create_symlink("../../sdc1", dev / "disk/by-label/ACME");
  std::string sdc1 = (dev / "sdc1").string();
  std::string sdd = (dev / "sdd").string();
  fsys::path table = root / "mounts";
  Put(table, "sysfs /sys sysfs rw 0 0\n" + (dev / "disk/by-label/ACME").string() +
                 " /media/op/ACME\\040DISK vfat rw 0 0\n"
                 "tmpfs /tmp tmpfs rw 0 0\n" +
                 sdd + " /mnt/two vfat rw 0 0\n" + sdd + " /mnt/again vfat rw 0 0\n");
  struct Case {
    std::string node, table, mount;
  } cases[] = {
      {sdc1, table.string(), "/media/op/ACME DISK"},  // through the by-label link
      {sdd, table.string(), "/mnt/two"},              // by name; the first of two mounts
      {(dev / "sde").string(), table.string(), ""},   // not mounted
      {"/sys", table.string(), ""},                   // a source that is no node
      {sdd, (root / "missing").string(), ""},         // no table
  };
  for (const Case& c : cases) EXPECT_EQ(MountPointOf(c.node, c.table), c.mount) << c.node;
  EXPECT_EQ(UnescapeMountField("a\\040b\\134c\\011d\\9"), "a b\\c\td\\9");
}

TEST_F(SysfsFixture, DriveRootIsTheMountOrOurSectors) {
  fsys::create_directories(dev / "disk/by-uuid");
  fsys::create_symlink("../../sdc1", dev / "disk/by-uuid/1234-ABCD");
  fsys::path table = root / "mounts";
  Put(table, (dev / "disk/by-uuid/1234-ABCD").string() + " /media/op/ACME vfat rw 0 0\n");
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string(), table.string());
  fs::DriveRoot h;
  ASSERT_TRUE(backend.ResolveDriveRoot('H', h));
  EXPECT_EQ(h.mountPath, "/media/op/ACME");
  ASSERT_TRUE(h.volume);  // gives the label and file-system name
  EXPECT_EQ(h.volume->SectorCount(), 2048u - 63);

  fs::DriveRoot e, again;
  ASSERT_TRUE(backend.ResolveDriveRoot('E', e));
  EXPECT_EQ(e.mountPath, "");
  ASSERT_TRUE(e.volume);
  EXPECT_EQ(e.volume->SectorCount(), 4096u);
  EXPECT_EQ(e.volume->SectorSize(), 512u);
  ASSERT_TRUE(backend.ResolveDriveRoot('E', again));
  EXPECT_EQ(again.volume, e.volume);  // one device per volume, so callers share its files

  fs::DriveRoot g;  // the reader without a card
  ASSERT_TRUE(backend.ResolveDriveRoot('G', g));
  EXPECT_FALSE(g.volume);
  EXPECT_EQ(g.mountPath, "");
  fs::DriveRoot m;
  EXPECT_FALSE(backend.ResolveDriveRoot('M', m));
}

// A card goes into the empty reader, and the two-LUN drive's first unit
// changes its medium: each letter gets the sectors of what is there now,
// and whoever holds the old ones is told to look again.
TEST_F(SysfsFixture, NewMediumGivesNewSectors) {
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string());
  fs::DriveRoot g, e;
  ASSERT_TRUE(backend.ResolveDriveRoot('G', g));
  EXPECT_FALSE(g.volume);
  ASSERT_TRUE(backend.ResolveDriveRoot('E', e));
  uint64_t before = e.volume->ChangeCounter();

  Put(sys / "block/sdb/size", "1024");
  fsys::resize_file(dev / "sdb", 1024 * 512);
  Put(sys / "block/sdd/size", "2048");
  fsys::resize_file(dev / "sdd", 2048 * 512);
  backend.Rescan();
  ASSERT_TRUE(backend.ResolveDriveRoot('G', g));
  ASSERT_TRUE(g.volume);
  EXPECT_EQ(g.volume->SectorCount(), 1024u);
  fs::DriveRoot now;
  ASSERT_TRUE(backend.ResolveDriveRoot('E', now));
  ASSERT_NE(now.volume, e.volume);
  EXPECT_EQ(now.volume->SectorCount(), 2048u);
  EXPECT_GT(e.volume->ChangeCounter(), before);
}

TEST_F(SysfsFixture, SectorsSeeWritesOfEveryOtherHandle) {
  auto backend =
      std::make_shared<LinuxBackend>(sys.string(), dev.string(), (root / "none.ini").string());
  dev::SetBackend(backend);
  fs::DriveRoot e;
  ASSERT_TRUE(backend->ResolveDriveRoot('E', e));
  std::shared_ptr<fs::SectorDevice> sectors = e.volume;
  uint64_t c0 = sectors->ChangeCounter();
  std::vector<uint8_t> mine(512, 0x5A), theirs(512, 0xA5), back(512, 0);
  ASSERT_TRUE(sectors->WriteSectors(5, 1, mine.data()));
  EXPECT_EQ(sectors->ChangeCounter(), c0);  // its own writes do not count

  HANDLE h = CreateFile("\\\\.\\E:", kGenericRead | kGenericWrite, 3, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  uint32_t done = 0;
  ASSERT_TRUE(SetFilePointerEx(h, 5 * 512, nullptr, kFileBegin));
  ASSERT_TRUE(ReadFile(h, back.data(), 512, &done));
  EXPECT_EQ(back, mine);
  ASSERT_TRUE(WriteFile(h, theirs.data(), 512, &done));  // sector 6
  uint64_t c1 = sectors->ChangeCounter();
  EXPECT_GT(c1, c0);
  ASSERT_TRUE(sectors->ReadSectors(6, 1, back.data()));
  EXPECT_EQ(back, theirs);
  CloseHandle(h);

  // Bounded by the volume.
  EXPECT_FALSE(sectors->ReadSectors(4095, 2, back.data()));
  EXPECT_FALSE(sectors->WriteSectors(4096, 1, mine.data()));
  EXPECT_TRUE(sectors->ReadSectors(4095, 1, back.data()));
  EXPECT_EQ(sectors->ChangeCounter(), c1);
  dev::SetBackend(nullptr);
}

TEST(LinuxVolumeTest, OnlyReadingCommandsLeaveTheCounter) {
  struct Case {
    uint8_t op;
    bool readOnly;
  } cases[] = {{0x00, true},  {0x03, true},  {0x12, true},  {0x25, true},  {0x28, true},
               {0x1A, true},  {0x5A, true},  {0x1E, true},  {0x2A, false}, {0x0A, false},
               {0x1B, false}, {0x35, false}, {0xF0, false}, {0xC6, false}};
  for (const Case& c : cases) EXPECT_EQ(IsReadOnlyCommand(c.op), c.readOnly) << int{c.op};
}

// What SG_IO gave back: a command the host adapter or driver gave up on is
// no reply of the device, whatever its status byte says; a finished command
// brings its status, its sense and the bytes that moved.
TEST(LinuxVolumeTest, SgIoOutcomesBecomeReplies) {
  uint8_t sense[32] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24};
  struct Case {
    const char* what;
    uint8_t status, host, driver;
    int resid;
    uint8_t senseWritten;
    bool ioDone;
    uint32_t error;
    uint32_t transferred;
  } cases[] = {
      {"good", 0, 0, 0, 0, 0, true, 0, 512},
      {"short", 0, 0, 0, 112, 0, true, 0, 400},
      {"check condition with sense", 2, 0, 0x08, 512, 18, true, 0, 0},
      {"host timeout", 0, 0x03, 0, 0, 0, false, kErrorSemTimeout, 0},
      {"driver timeout", 0, 0, 0x06, 0, 0, false, kErrorSemTimeout, 0},
      {"driver error with sense flag", 0, 0, 0x0C, 0, 0, false, kErrorIoDevice, 0},
      {"driver busy", 0, 0, 0x01, 0, 0, false, kErrorIoDevice, 0},
      {"device gone", 0, 0x01, 0, 0, 0, false, kErrorDeviceNotConnected, 0},
      {"bus reset", 0, 0x08, 0, 0, 0, false, kErrorIoDevice, 0},
      {"resid beyond the request", 0, 0, 0, 4096, 0, true, 0, 0},
      {"negative resid", 0, 0, 0, -64, 0, true, 0, 512},
      {"sense longer than the room", 2, 0, 0x08, 0, 200, true, 0, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sg_io_hdr_t io{};
    io.status = c.status;
    io.host_status = c.host;
    io.driver_status = c.driver;
    io.resid = c.resid;
    io.sb_len_wr = c.senseWritten;
    io.sbp = sense;
    dev::ScsiReply r = ReplyOfSgIo(io, 512);
    EXPECT_EQ(r.ioDone, c.ioDone);
    EXPECT_EQ(r.error, c.error);
    if (!c.ioDone) continue;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.transferred, c.transferred);
    EXPECT_EQ(r.senseLength, std::min<uint8_t>(c.senseWritten, 32));
    if (r.senseLength) {
      EXPECT_EQ(r.sense[12], 0x24);
    }
  }
}

// A command that cannot be sent as given never reaches the kernel.
TEST_F(SysfsFixture, MalformedCommandsAreRefusedBeforeTheDevice) {
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  ASSERT_FALSE(disks.empty());
  uint32_t error = 0;
  auto v = LinuxVolume::Open(disks[0], false, &error);
  ASSERT_TRUE(v);
  dev::ScsiCommand tooLong;
  tooLong.cdbLength = 17;
  dev::ScsiCommand noBuffer;
  noBuffer.cdbLength = 10;
  noBuffer.cdb[0] = 0x28;
  noBuffer.length = 512;
  for (const dev::ScsiCommand& c : {tooLong, noBuffer}) {
    dev::ScsiReply r = v->PassThrough(c);
    EXPECT_FALSE(r.ioDone);
    EXPECT_EQ(r.error, kErrorInvalidParameter);
  }
  // A well-formed one reaches the node, which is no SCSI device here.
  dev::ScsiCommand unitReady;
  unitReady.cdbLength = 6;
  dev::ScsiReply r = v->PassThrough(unitReady);
  EXPECT_FALSE(r.ioDone);
  EXPECT_NE(r.error, kErrorInvalidParameter);
}

// A medium that takes no writes (a card with its switch set) still opens
// for writing: its sectors read, and a write fails as write-protected. A
// read-only sysfs attribute stands in for it, since it refuses writing even
// to root.
TEST_F(SysfsFixture, WriteProtectedMediumReadsAndRefusesWrites) {
  const char* readOnly = "/sys/devices/system/cpu/online";
  int probe = open(readOnly, O_RDWR);
  if (probe >= 0) close(probe);
  if (probe >= 0 || errno != EACCES) GTEST_SKIP() << "no node here that refuses writing";
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  ASSERT_EQ(disks[0].name, "sdd");
  disks[0].volumeNode = readOnly;
  uint32_t error = 0;
  auto v = LinuxVolume::Open(disks[0], true, &error);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->VolumeOpen());
  EXPECT_FALSE(v->Writable());
  uint8_t byte = 0;
  uint32_t done = 0;
  EXPECT_TRUE(v->ReadAt(0, &byte, 1, &done, &error));
  EXPECT_EQ(done, 1u);
  error = 0;
  EXPECT_FALSE(v->WriteAt(0, &byte, 1, &done, &error));
  EXPECT_EQ(error, kErrorWriteProtect);
  EXPECT_EQ(done, 0u);
}

// A mounted volume is in use: the lock refuses it, whatever holds the node
// (a file system in user space may not claim it), and a dismount that cannot
// unmount it fails. Unmounted, it locks.
TEST_F(SysfsFixture, MountedVolumeDoesNotLock) {
  fsys::create_directories(dev / "disk/by-label");
  fsys::create_symlink("../../sdd", dev / "disk/by-label/TWO");
  fsys::path table = root / "mounts";
  Put(table, (dev / "disk/by-label/TWO").string() + " /media/op/TWO fuseblk rw 0 0\n");
  LinuxBackend backend(sys.string(), dev.string(), (root / "none.ini").string(), table.string());
  uint32_t error = 0;
  auto e = backend.OpenVolume('E', kGenericRead | kGenericWrite, 3, &error);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Lock(), kErrorAccessDenied);
  EXPECT_EQ(e->Unlock(), kErrorNotLocked);
  if (access("/usr/bin/udisksctl", X_OK) != 0) {
    EXPECT_EQ(e->Dismount(), kErrorAccessDenied);
  }

  auto f = backend.OpenVolume('F', kGenericRead | kGenericWrite, 3, &error);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Dismount(), 0u);  // nothing to unmount
  EXPECT_EQ(f->Lock(), 0u);
  EXPECT_EQ(f->Lock(), 0u);
  EXPECT_EQ(f->Unlock(), 0u);
}

TEST(SysfsDisksTest, DeviceNumbersAreMajorColonMinor) {
  EXPECT_EQ(ParseDeviceNumber("8:17"), makedev(8, 17));
  EXPECT_EQ(ParseDeviceNumber("8:0"), makedev(8, 0));
  for (const char* bad : {"", "8", "8:", ":17", "0:5", "8:x", "8:17:1", "99999:1"}) {
    EXPECT_EQ(ParseDeviceNumber(bad), 0u) << bad;
  }
}

// A disk that went after it was found, its node name now another device's:
// the open refuses it rather than reach the other device. A real block node
// of this machine stands in for that other device.
TEST_F(SysfsFixture, NodeOfAnotherDeviceDoesNotOpen) {
  Put(sys / "block/sdc/dev", "8:32");
  Put(sys / "block/sdc/sdc1/dev", "8:33");
  UsbDisk sdc = ScanUsbDisks(sys.string(), dev.string())[3];
  EXPECT_EQ(sdc.diskDevice, makedev(8, 32));
  EXPECT_EQ(sdc.volumeDevice, makedev(8, 33));

  const char* node = "/dev/loop0";
  struct stat st {};
  if (stat(node, &st) != 0 || !S_ISBLK(st.st_mode)) GTEST_SKIP() << "no block node here";
  auto disks = ScanUsbDisks(sys.string(), dev.string());
  ASSERT_EQ(disks[0].name, "sdd");
  EXPECT_EQ(disks[0].diskDevice, 0u);  // the fixture gives no numbers: nothing to compare
  UsbDisk d = disks[0];
  d.diskNode = d.volumeNode = node;
  uint32_t error = 0;
  for (bool same : {true, false}) {
    SCOPED_TRACE(same);
    d.diskDevice = d.volumeDevice = same ? st.st_rdev : makedev(major(st.st_rdev), 250);
    error = 0;
    auto v = LinuxVolume::Open(d, false, &error);
    EXPECT_EQ(v != nullptr, same);
    if (!same) {
      EXPECT_EQ(error, kErrorDeviceNotConnected);
    }
  }
}

// Our FAT over the sectors of an unmounted drive: it reads what mkfs.fat and
// mcopy made, writes what fsck.fat accepts, and sees a raw rewrite of the
// whole volume made through a drive handle.
TEST_F(SysfsFixture, FatOverTheSectorsOfAnUnmountedDrive) {
  std::string image = (dev / "sdd").string();
  std::string other = (root / "other.img").string();
  ASSERT_TRUE(fs::test::MakeFatImage(image, 4096 * 512, {"-n", "FIRST"}));
  ASSERT_TRUE(fs::test::MakeFatImage(other, 4096 * 512, {"-n", "SECOND"}));
  fs::test::WriteHostFile((root / "A.TXT").string(), "first");
  fs::test::WriteHostFile((root / "B.TXT").string(), "second");
  ASSERT_EQ(fs::test::RunTool({"mcopy", "-i", image, (root / "A.TXT").string(), "::/"}).exitCode,
            0);
  ASSERT_EQ(fs::test::RunTool({"mcopy", "-i", other, (root / "B.TXT").string(), "::/"}).exitCode,
            0);

  auto backend =
      std::make_shared<LinuxBackend>(sys.string(), dev.string(), (root / "none.ini").string());
  dev::SetBackend(backend);
  fs::DriveRoot e;
  ASSERT_TRUE(backend->ResolveDriveRoot('E', e));
  std::shared_ptr<fs::FatVolume> fat = fs::VolumeForDevice(e.volume);
  auto names = [&] {
    std::vector<fs::DirEntryInfo> list;
    std::string out;
    if (fat->List({}, list) != fs::FsError::kOk) return std::string("<error>");
    for (const fs::DirEntryInfo& i : list) {
      for (char16_t c : i.name) out.push_back(static_cast<char>(c));
      out += ' ';
    }
    return out;
  };
  EXPECT_EQ(names(), "A.TXT ");

  fs::FatFileRef ref;
  bool existed = true;
  fs::FatOpenMode create;
  create.create = create.write = true;
  ASSERT_EQ(fat->OpenFile({u"C.TXT"}, create, ref, existed), fs::FsError::kOk);
  uint32_t done = 0;
  ASSERT_EQ(fat->Write(ref, 0, "hello", 5, done), fs::FsError::kOk);
  fs::test::FsckReport fsck = fs::test::Fsck(image);
  EXPECT_TRUE(fsck.clean) << fsck.output;
  EXPECT_EQ(fs::test::MtoolsRead(image, "/C.TXT"), "hello");

  std::vector<uint8_t> bytes = fs::test::ReadHostBytes(other);
  HANDLE h = CreateFile("\\\\.\\E:", kGenericRead | kGenericWrite, 3, kOpenExisting, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  for (size_t at = 0; at < bytes.size(); at += 65536) {
    ASSERT_TRUE(WriteFile(h, bytes.data() + at, 65536, &done));
  }
  CloseHandle(h);
  EXPECT_EQ(names(), "B.TXT ");
  dev::SetBackend(nullptr);
}

}  // namespace
}  // namespace plat::lnx
