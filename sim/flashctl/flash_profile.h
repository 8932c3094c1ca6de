// One kind of drive of the flash controller family: controller model and
// firmware, flash parts and their layout, logical units and mode, and the
// factory identity. The catalogue holds the kinds the demo rig and the tests
// use; a rig file names one and may override single values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::flashctl {

struct FlashProfile {
  std::string name;

  // Controller.
  uint16_t modelWord = 0;
  // Firmware version record: major, minor, build, year since 2000, month,
  // day, two further build bytes (system page bytes 148-155).
  uint8_t firmware[8] = {};
  // Controller configuration bytes at system page 378-381.
  uint8_t configBytes[4] = {0x01, 0x00, 0x12, 0x00};
  // System page format: major.minor at page bytes 452-453 with the version
  // marker; 0 gives an older page without marker.
  uint8_t pageMajor = 1;
  uint8_t pageMinor = 22;
  // The controller's page code (page byte 454).
  uint8_t pageCode = 11;
  // Byte 245 of the system page: 0x11 when the drive runs at full speed only.
  uint8_t speedByte = 0x20;
  // Byte 455 of the system page: 19 = the capacity comes from the flash-ID reply.
  uint8_t deviceType = 0;
  // Answers the ISP command set (06 B0-B5, BF).
  bool isp = false;

  // Flash parts.
  uint8_t maker = 0xEC;
  uint8_t readId[8] = {};  // READ ID bytes 1-8 (device code first)
  uint8_t chipCount = 1;   // controller status byte 7, system page byte 173
  uint8_t cellType = 2;    // low nibble of system page byte 396
  uint8_t pageClass = 2;   // high nibble of system page byte 396

  // Layout as the RD page gives it.
  bool rdValid = true;
  uint8_t zones = 1;               // RD byte 1
  uint16_t blocksPerZone = 0;      // RD 2-3: data blocks per zone (classic layout)
  uint16_t sectorsPerBlock = 0;    // RD 4-5: 528-byte pages per physical block
  uint16_t physBlocksPerZone = 0;  // RD 6-7
  uint8_t revisionLetter = 'A';    // RD byte 12
  uint8_t layoutCode = 0xFF;       // RD byte 13: 0xAD/0xDD banked
  bool sw2 = false;                // RD bytes 16-18 'S' 'W' 2
  uint16_t dataBlocks[2] = {};     // SW2: banks 0 and 1 (RD 25, 29), or RD 21 single-bank
  uint16_t reserveBound[2] = {};   // SW2: RD 31, 33
  uint8_t boundaryUnits = 0;       // RD byte 38: boundary in units of 1024 sectors
  uint8_t pageRevision = 2;        // RD byte 511
  uint8_t sensorType = 0xFF;       // RD 14 = 0xFD and 15 = the type when not 0xFF

  // Physical zones the vendor page commands address (zones x units).
  uint16_t physZones = 2;
  // Blocks carrying a factory bad mark: the top `badBlocksTop` blocks of the
  // last physical zone and `badBlocksSpread` blocks spread over the flash.
  uint32_t badBlocksTop = 0;
  uint32_t badBlocksSpread = 4;
  // A block erase keeps the factory bad mark of a bad block.
  bool eraseKeepsMarks = true;

  // Operating mode at the factory (system page byte 390, INFO byte 172).
  uint8_t mode = 3;

  // Factory identity (the INFO block the drive leaves the factory with).
  uint16_t vendorId = 0;  // 0: VID-A for W13-W17, else VID-B
  uint16_t productId = 0x1357;
  std::string manufacturer = "QXTEK";
  std::string product = "USB DISK 2.0";
  std::string inquiryVendor = "QXTEK";
  std::string inquiryProduct = "USB DISK 2.0";
  std::string inquiryRevision = "1.13";
  std::string serial = "08141C040089";

  // The system page starts without the device descriptor (word 0 is not
  // 0x0112), so the station overlays the INFO page.
  bool pageWithoutDescriptor = false;
};

// The catalogue; every profile's logical capacity agrees with what the
// station expects from its RD page (or, without one, from its flash parts).
const std::vector<FlashProfile>& ProfileCatalogue();
// The profile named `name` (case-insensitive), or null.
const FlashProfile* FindProfile(const std::string& name);
// The profile a rig device of kind "flash" gets when its section names none.
const char* DefaultProfileName();

// spares(n) as the controller reserves them: twelve blocks for each begun
// run of (P' - 12) blocks, P' being P with 1040 read as 1024 and 520 as 512.
uint32_t SpareBlocks(uint32_t n, uint16_t physBlocksPerZone);

}  // namespace sim::flashctl
