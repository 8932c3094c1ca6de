/*
 * Builds the description of the demo rig in code, where other rigs are read from a text, and
 * prepares the card image its reader uses. The description is only data: ports, names, identities
 * and speeds, from which a rig is created later. The reader's name ties the two parts together,
 * because the image is put in the folder of that name inside the state folder.
 */
#include "sim/rig/demo_rig.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/base/format.h"
#include "sim/rig/fat32_image.h"
#include "sim/storage/sparse_image.h"

namespace sim {
namespace {

constexpr uint16_t kPlaceholderVendorId = 0x1234;
constexpr uint16_t kFlashPlaceholderProductId = 0x1000;
constexpr uint16_t kStickProductId = 0x5678;
constexpr uint16_t kReaderProductId = 0x5679;
constexpr uint16_t kTestDeviceProductId = 0x7000;
constexpr uint16_t kKeyboardProductId = 0x0101;

}  // namespace

// Fills only what is still zero or empty, so it can run after a rig file has been read. The serial
// number is left as it is, and a single existing unit is enough to keep the default one out.
void PlaceholderFlashDrive(UsbIdentity& identity, std::vector<LunConfig>& luns) {
  if (identity.vendorId == 0) identity.vendorId = kPlaceholderVendorId;
  if (identity.productId == 0) identity.productId = kFlashPlaceholderProductId;
  if (identity.manufacturer.empty()) identity.manufacturer = "Generic";
  if (identity.product.empty()) identity.product = "USB Flash Drive";
  if (luns.empty()) {
    LunConfig lun;
    lun.vendor = "Generic";
    lun.product = "Flash Disk";
    lun.revision = "1.00";
    // 128 MiB in sectors of 512 bytes, which is 262144.
    lun.sectorCount = (128ull << 20) / 512;
    luns.push_back(lun);
  }
}

RigDescription DemoRigDescription() {
  RigDescription rig;
  rig.name = "demo";
  rig.replaceEjectedDrives = true;
  rig.controllers.push_back({"usb1", 0, false, 2});
  rig.controllers.push_back({"usb2", 1, true, 8});
  // The four hubs take ports 1-4 of usb2; the reader, the stick and the test device follow on
  // ports 5-7.
  for (int h = 0; h < 4; ++h) {
    HubDescription hub;
    hub.name = plat::Format("hub%d", h + 1);
    hub.at = {"usb2", h + 1};
    hub.ports = 4;
    rig.hubs.push_back(hub);
  }
  // Four hubs of four ports hold exactly kDemoFlashDrives, so a larger count needs more hubs as
  // well.
  for (int i = 0; i < kDemoFlashDrives; ++i) {
    DeviceDescription d;
    d.name = plat::Format("flash%02d", i + 1);
    d.kind = DeviceKind::kEmulated;
    d.kindWord = "flash";
    // Drives fill one hub after the other: i = 5 is flash06 at port 2 of hub2.
    d.at = {plat::Format("hub%d", i / 4 + 1), i % 4 + 1};
    // The number is padded to nine digits, so flash01 gets SIM000100001. It is also passed as an
    // emulation key, so the emulated drive is given the same serial.
    d.identity.serialNumber = plat::Format("SIM%09d", 100001 + i);
    d.emulationKeys.push_back({"serial", d.identity.serialNumber});
    rig.devices.push_back(d);
  }
  DeviceDescription reader;
  // PrepareDemoCard writes to a folder of this name, so a new name has to be changed there too.
  reader.name = "reader";
  reader.kind = DeviceKind::kCardReader;
  reader.kindWord = "cardreader";
  reader.at = {"usb2", 5};
  reader.identity = {kPlaceholderVendorId, kReaderProductId, 0x0100, "Generic",
                     "Card Reader",        "SIMCR0000001"};
  LunConfig slot;
  slot.vendor = "Generic";
  slot.product = "SD/MMC Reader";
  slot.revision = "1.00";
  slot.sectorCount = kDemoCardBytes / 512;
  slot.imageName = reader.cardImage;
  reader.luns.push_back(slot);
  reader.faults.readMBps = kDemoCardReadMBps;
  reader.faults.writeMBps = kDemoCardWriteMBps;
  rig.devices.push_back(reader);

  DeviceDescription stick;
  stick.name = "stick";
  stick.kind = DeviceKind::kStick;
  stick.kindWord = "stick";
  stick.at = {"usb2", 6};
  stick.identity = {kPlaceholderVendorId, kStickProductId, 0x0100, "Generic",
                    "USB Stick",          "SIMST0000001"};
  LunConfig disk;
  disk.vendor = "Generic";
  disk.product = "USB Stick";
  disk.revision = "1.00";
  disk.sectorCount = (256ull << 20) / 512;
  stick.luns.push_back(disk);
  stick.faults.readMBps = kDemoStickReadMBps;
  stick.faults.writeMBps = kDemoStickWriteMBps;
  rig.devices.push_back(stick);

  DeviceDescription test;
  test.name = "testdevice";
  test.kind = DeviceKind::kTestDevice;
  test.kindWord = "testdevice";
  test.at = {"usb2", 7};
  test.identity = {kPlaceholderVendorId, kTestDeviceProductId, 0x0100, "Generic",
                   "USB Test Device",    "SIMTD0000001"};
  rig.devices.push_back(test);

  DeviceDescription keyboard;
  keyboard.name = "keyboard";
  keyboard.kind = DeviceKind::kKeyboard;
  keyboard.kindWord = "keyboard";
  keyboard.at = {"usb1", 1};
  keyboard.identity = {kPlaceholderVendorId, kKeyboardProductId, 0x0100, "", "USB Keyboard", ""};
  rig.devices.push_back(keyboard);
  return rig;
}

// Only the presence of card.img is tested, not its content. Everything is built under a second
// name first, and a failed format removes that file.
bool PrepareDemoCard(const std::string& stateFolder, std::string* error) {
  std::string folder = stateFolder + "/reader";
  std::string path = folder + "/card.img";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (!MakeFolders(folder, error)) return false;
  std::string partial = path + ".new";
  {
    // The inner block closes the image before the file is renamed.
    auto image = SparseImage::Open(partial, kDemoCardBytes, error);
    if (!image) return false;
    uint64_t total = kDemoCardBytes / 512;
    // The partition runs to the end of the card: 2097152 - 8192 = 2088960 sectors.
    uint64_t count = total - kDemoCardPartitionStart;
    // Type 0x0C marks a FAT32 partition addressed by LBA. The table and the volume get the same
    // start and length, which must agree for the volume to be found.
    if (!WritePartitionTable(*image, kDemoCardPartitionStart, count, 0x0C, 0x53494D31, error) ||
        !FormatFat32(*image, kDemoCardPartitionStart, count, "SIMCARD", 0x20251222, error)) {
      std::remove(partial.c_str());
      return false;
    }
    // Synced before the rename, so that the final name is given to a finished image.
    image->Sync();
  }
  // Appears whole or not at all, so an interrupted first run starts again.
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  return true;
}

}  // namespace sim
