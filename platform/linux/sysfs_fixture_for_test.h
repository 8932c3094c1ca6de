// A small sysfs tree for the tests, laid out as the kernel lays it out: PCI
// functions with their root hubs, devices below their hubs, interfaces,
// SCSI hosts and block devices below the devices, and the links of
// /sys/bus/usb/devices and /sys/block. Block nodes are plain files.
//
//   0000:00:1d.7 EHCI  usb1 (6 ports)   1-1  hub (4 ports)   1-1.3 two-LUN drive (sdd, sde)
//                                                            1-1.4 card reader without a card (sdb)
//                                       1-2  flash drive (sdc, partitioned)
//   0000:00:1d.0 UHCI  usb2 (2 ports)   2-1  keyboard;  2-2 a device whose descriptors are
//   unreadable 0000:00:14.0 xHCI  usb3 (2 ports), usb4 (2 ports, SuperSpeed)   4-1 a SuperSpeed
//   stick a virtio disk vda, not on USB
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/topology/descriptors.h"

namespace plat::lnx::test {

namespace fsys = std::filesystem;

// The newline ends the text as in a real attribute file, so readers have to strip it.
inline void Put(const fsys::path& p, const std::string& text) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// Binary and without a newline, because descriptors are read by their exact bytes.
inline void PutBytes(const fsys::path& p, const std::vector<uint8_t>& bytes) {
  fsys::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline void Link(const fsys::path& target, const fsys::path& link) {
  fsys::create_directories(link.parent_path());
  // A link's text is resolved from the folder that holds it, hence the relative path. An existing
  // link makes this throw, so a name can be added only once per tree.
  fsys::create_directory_symlink(fsys::relative(target, link.parent_path()), link);
}

// SetUp fills this by position, so a field added or moved in the middle shifts the values of every
// device there.
struct UsbSpec {
  uint16_t vendor = 0, product = 0;
  uint8_t deviceClass = 0;
  std::string speed = "480";
  int maxchild = 0;
  std::string manufacturer, productText, serial;  // "" no such string
  std::vector<uint8_t> config;                    // empty: a plain configuration
};

// Builds the tree afresh for each test and removes it afterwards. The process id in the folder
// name keeps test programs that run at the same time apart. Controllers, devices and disks are
// added from the top down, since each level takes its folder from the one above.
class SysfsFixture : public ::testing::Test {
 protected:
  // Has to stay ahead of `sys` and `dev`, which are initialised from it in declaration order.
  fsys::path root = fsys::path(FT_BUILD_TMP) / ("sysfs_" + std::to_string(getpid()));
  fsys::path sys = root / "sys";
  fsys::path dev = root / "dev";
  std::map<std::string, fsys::path> usbDirs;  // sysfs name -> its real folder
  // The bytes as AddUsb made them, for tests to compare with what the code under test reports.
  std::map<std::string, std::vector<uint8_t>> deviceDescriptors;
  std::map<std::string, std::vector<uint8_t>> configs;

  // A mass storage interface with a bulk endpoint in each direction: the top bit of 0x81 marks IN,
  // 0x02 is OUT.
  static std::vector<uint8_t> StorageConfig() {
    return topo::ConfigDescriptorBuilder(1, 0x80, 100)
        .Interface(0, 0, 0x08, 0x06, 0x50)
        .Endpoint(0x81, 0x02, 512, 0)
        .Endpoint(0x02, 0x02, 512, 0)
        .Build();
  }
  // The one endpoint is the interrupt IN on which a hub reports port changes; its single byte has
  // room for the hub and seven ports.
  static std::vector<uint8_t> HubConfig(uint8_t attributes) {
    return topo::ConfigDescriptorBuilder(1, attributes, 50)
        .Interface(0, 0, 0x09, 0x00, 0x00)
        .Endpoint(0x81, 0x03, 1, 12)
        .Build();
  }

  // `cls` tells the controller types apart by its last two digits: 00 UHCI, 20 EHCI, 30 xHCI.
  void AddPci(const std::string& address, const std::string& device, const std::string& cls) {
    fsys::path p = sys / "devices/pci0000:00" / address;
    Put(p / "vendor", "0x8086");
    Put(p / "device", device);
    Put(p / "subsystem_vendor", "0x1028");
    Put(p / "subsystem_device", "0x0156");
    Put(p / "revision", "0x02");
    Put(p / "class", cls);
  }

  // A USB device (or root hub "usbN" under `parentDir`), with its descriptors
  // and attributes, linked from /sys/bus/usb/devices.
  void AddUsb(const std::string& name, const fsys::path& parentDir, int devnum, const UsbSpec& s) {
    fsys::path d = parentDir / name;
    // `parentDir` may refer to an element of this map; std::map keeps such references valid when
    // an entry is added. A parent has to be added before its children.
    usbDirs[name] = d;
    std::string bus = name.rfind("usb", 0) == 0 ? name.substr(3) : name.substr(0, name.find('-'));
    topo::DeviceDescriptorFields f;
    // USB 3.0 for "5000", 2.0 for "480", and 1.1 for the slower "12" and "1.5".
    f.bcdUsb = s.speed == "5000" ? 0x0300 : s.speed == "480" ? 0x0200 : 0x0110;
    f.deviceClass = s.deviceClass;
    f.maxPacketSize0 = s.speed == "1.5" ? 8 : 64;
    f.vendorId = s.vendor;
    f.productId = s.product;
    // Index 0 means that the device has no such string, in step with the attribute files left out
    // below.
    f.manufacturerIndex = s.manufacturer.empty() ? 0 : 1;
    f.productIndex = s.productText.empty() ? 0 : 2;
    f.serialIndex = s.serial.empty() ? 0 : 3;
    std::array<uint8_t, 18> dd = topo::MakeDeviceDescriptor(f);
    std::vector<uint8_t> config =
        s.config.empty() ? topo::ConfigDescriptorBuilder().Build() : s.config;
    std::vector<uint8_t> all(dd.begin(), dd.end());
    all.insert(all.end(), config.begin(), config.end());
    // The device descriptor comes first and the configuration follows directly, as in the kernel's
    // own file.
    PutBytes(d / "descriptors", all);
    deviceDescriptors[name] = std::vector<uint8_t>(dd.begin(), dd.end());
    configs[name] = config;
    Put(d / "busnum", bus);
    Put(d / "devnum", std::to_string(devnum));
    Put(d / "speed", s.speed);
    Put(d / "maxchild", std::to_string(s.maxchild));
    Put(d / "bConfigurationValue", "1");
    Put(d / "idVendor", Hex4(s.vendor));
    Put(d / "idProduct", Hex4(s.product));
    if (!s.manufacturer.empty()) Put(d / "manufacturer", s.manufacturer);
    if (!s.productText.empty()) Put(d / "product", s.productText);
    if (!s.serial.empty()) Put(d / "serial", s.serial);
    Link(d, sys / "bus/usb/devices" / name);
    // Its first interface, as the kernel lists it too.
    std::string itf = name.rfind("usb", 0) == 0 ? bus + "-0:1.0" : name + ":1.0";
    // The folder is "1-0:1.0" for "usb1" and "1-1.3:1.0" for "1-1.3".
    Put(d / itf / "bInterfaceNumber", "00");
    Link(d / itf, sys / "bus/usb/devices" / itf);
  }

  // Four lower-case digits without "0x", padded with zeros: 0x5e3 becomes "05e3".
  static std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", v);
    return buf;
  }

  void AddDisk(const std::string& name, const std::string& port, int host, int lun,
               uint64_t sectors, bool partition, const std::string& vendor,
               const std::string& model) {
    std::string h = std::to_string(host);
    std::string scsi = h + ":0:0:" + std::to_string(lun);
    // For "sde" this ends in "1-1.3:1.0/host7/target7:0:0/7:0:0:1", from which the scan takes both
    // port and LUN. at() throws when the port was not added before.
    fsys::path devdir =
        usbDirs.at(port) / (port + ":1.0") / ("host" + h) / ("target" + h + ":0:0") / scsi;
    fsys::path blockdir = devdir / "block" / name;
    // No "dev" attribute is written, so the scan reports device number 0, unknown: the nodes are
    // plain files.
    Put(blockdir / "removable", "1");
    Put(blockdir / "size", std::to_string(sectors));
    // Trailing blanks, as in a padded INQUIRY field, which ReadAttribute has to strip.
    Put(devdir / "vendor", vendor + "  ");
    Put(devdir / "model", model);
    Put(devdir / "rev", "1.00");
    Link(blockdir, sys / "block" / name);
    Link(devdir, blockdir / "device");
    fsys::create_directories(dev);
    std::ofstream(dev / name).close();
    // Growing the file fills it with zeros, so the node has the size that sysfs states: 2048
    // sectors are 1048576 bytes.
    fsys::resize_file(dev / name, sectors * 512);
    if (partition) {
      Put(blockdir / (name + "1") / "partition", "1");
      // The partition starts at sector 63 and runs to the end, 1985 of 2048 sectors. The count is
      // unsigned, so a partitioned disk needs more than 63 sectors.
      Put(blockdir / (name + "1") / "size", std::to_string(sectors - 63));
      Put(blockdir / (name + "1") / "start", "63");
      std::ofstream(dev / (name + "1")).close();
      fsys::resize_file(dev / (name + "1"), (sectors - 63) * 512);
    }
  }

  void SetUp() override {
    // Clears what an aborted run with the same process id may have left, which would make Link
    // throw.
    fsys::remove_all(root);
    fsys::path pci = sys / "devices/pci0000:00";
    AddPci("0000:00:1d.7", "0x24cd", "0x0c0320");
    AddPci("0000:00:1d.0", "0x24c2", "0x0c0300");
    AddPci("0000:00:14.0", "0x1e31", "0x0c0330");
    AddUsb("usb1", pci / "0000:00:1d.7", 1,
           {0x1d6b, 0x0002, 9, "480", 6, "Linux ehci_hcd", "EHCI Host Controller", "0000:00:1d.7",
            HubConfig(0xE0)});
    AddUsb("1-1", usbDirs["usb1"], 2,
           {0x05e3, 0x0608, 9, "480", 4, "", "USB2.0 Hub", "", HubConfig(0xE0)});
    AddUsb("1-1.3", usbDirs["1-1"], 3,
           {0x1234, 0x5678, 0, "480", 0, "Maker", "Dual", "AA11BB22", StorageConfig()});
    AddUsb("1-1.4", usbDirs["1-1"], 4,
           {0x0bda, 0x0158, 0, "480", 0, "Generic", "Card Reader", "SER1-1.4", StorageConfig()});
    AddUsb("1-2", usbDirs["usb1"], 5,
           {0x0781, 0x5567, 0, "480", 0, "ACME", "Flash Disk", "SER1-2", StorageConfig()});
    AddUsb("usb2", pci / "0000:00:1d.0", 1,
           {0x1d6b, 0x0001, 9, "12", 2, "Linux uhci_hcd", "UHCI Host Controller", "0000:00:1d.0",
            HubConfig(0xE0)});
    AddUsb("2-1", usbDirs["usb2"], 2,
           {0x046d, 0xc31c, 0, "1.5", 0, "Logi", "USB Keyboard", "",
            topo::ConfigDescriptorBuilder(1, 0xA0, 50)
                .Interface(0, 0, 0x03, 0x01, 0x01)
                .Raw({9, 0x21, 0x10, 0x01, 0x00, 0x01, 0x22, 65, 0})
                .Endpoint(0x81, 0x03, 8, 10)
                .Build()});
    AddUsb("2-2", usbDirs["usb2"], 3, {0xabcd, 0x0001, 0, "12", 0, "", "Odd", "", {}});
    // Replaces the file AddUsb wrote: its first byte promises 18 bytes and only 3 are there. The
    // maps keep the full descriptors.
    PutBytes(usbDirs["2-2"] / "descriptors", {0x12, 0x01, 0x00});  // cut short
    AddUsb("usb3", pci / "0000:00:14.0", 1,
           {0x1d6b, 0x0002, 9, "480", 2, "", "xHCI Host Controller", "", HubConfig(0xE0)});
    AddUsb("usb4", pci / "0000:00:14.0", 1,
           {0x1d6b, 0x0003, 9, "5000", 2, "", "xHCI Host Controller", "", HubConfig(0xE0)});
    AddUsb("4-1", usbDirs["usb4"], 2,
           {0x0951, 0x1666, 0, "5000", 0, "Kingdom", "Fast Stick", "FAST01", StorageConfig()});

    AddDisk("sdc", "1-2", 9, 0, 2048, true, "ACME", "Flash Disk");
    // With 0 sectors the scan sees a reader without a medium.
    AddDisk("sdb", "1-1.4", 8, 0, 0, false, "Generic", "SD Reader");
    AddDisk("sdd", "1-1.3", 7, 0, 4096, false, "Two", "Lun Zero");
    // Same port and host as "sdd", so only the LUN orders the two. The scan's order is sdd, sde,
    // sdb, sdc, not that of the names.
    AddDisk("sde", "1-1.3", 7, 1, 4096, false, "Two", "Lun One");
    // Neither its name nor its path passes the scan's tests for a USB disk.
    fsys::path vda = pci / "0000:00:05.0/virtio2/block/vda";
    Put(vda / "size", "100000");
    Link(vda, sys / "block/vda");
  }
  void TearDown() override { fsys::remove_all(root); }
};

}  // namespace plat::lnx::test
