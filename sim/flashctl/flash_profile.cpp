#include "sim/flashctl/flash_profile.h"

#include <strings.h>

#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace ctl = trellon::controller;

namespace {

void SetFirmware(FlashProfile& p, uint8_t major, uint8_t minor, uint8_t build, uint8_t year,
                 uint8_t month, uint8_t day, uint8_t b6 = 0, uint8_t b7 = 0) {
  const uint8_t fw[8] = {major, minor, build, year, month, day, b6, b7};
  for (int i = 0; i < 8; ++i) p.firmware[i] = fw[i];
}

void SetReadId(FlashProfile& p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  p.readId[0] = a;
  p.readId[1] = b;
  p.readId[2] = c;
  p.readId[3] = d;
}

// Classic layout: zones x data blocks x sectors per block is the capacity.
void SetClassic(FlashProfile& p, uint8_t zones, uint16_t blocks, uint16_t sectors,
                uint16_t physBlocks, uint16_t physZones) {
  p.zones = zones;
  p.blocksPerZone = blocks;
  p.sectorsPerBlock = sectors;
  p.physBlocksPerZone = physBlocks;
  p.physZones = physZones;
}

std::vector<FlashProfile> BuildCatalogue() {
  std::vector<FlashProfile> list;

  // The default drive: a QX7150 with two 512 MB parts, about 1000 MB.
  FlashProfile qx7150;
  qx7150.name = "qx7150";
  qx7150.modelWord = ctl::W13;
  SetFirmware(qx7150, 5, 0x01, 0, 7, 6, 15);
  qx7150.pageCode = 11;  // the page names the model by its word 382
  qx7150.revisionLetter = 'B';
  qx7150.maker = 0xEC;
  SetReadId(qx7150, 0xDC, 0x10, 0x95, 0x54);
  qx7150.chipCount = 2;
  SetClassic(qx7150, 8, 1000, 256, 1024, 16);
  list.push_back(qx7150);

  // A small QX7150 (one 64 MB part, 64000 sectors) for quick runs.
  FlashProfile small = qx7150;
  small.name = "qx7150-small";
  SetReadId(small, 0x76, 0x5A, 0x3F, 0x00);
  small.chipCount = 1;
  SetClassic(small, 2, 500, 64, 512, 4);
  small.badBlocksSpread = 2;
  list.push_back(small);

  // The small drive in the password mode: one secure unit (type 10).
  FlashProfile secure = small;
  secure.name = "qx7150-secure";
  secure.mode = 8;
  list.push_back(secure);

  // QX7160 with two 256 MB Micron parts.
  FlashProfile qx7160;
  qx7160.name = "qx7160";
  qx7160.modelWord = ctl::W14;
  SetFirmware(qx7160, 4, 0x01, 0, 7, 9, 3);
  qx7160.pageCode = 12;
  qx7160.revisionLetter = 'B';
  qx7160.maker = 0x2C;
  SetReadId(qx7160, 0xDA, 0x90, 0x95, 0x44);
  qx7160.chipCount = 2;
  SetClassic(qx7160, 4, 1000, 256, 1024, 8);
  list.push_back(qx7160);

  // QX7140: banked SW2 layout, fingerprint-capable firmware, ISP.
  FlashProfile qx7140;
  qx7140.name = "qx7140";
  qx7140.modelWord = ctl::W15;
  SetFirmware(qx7140, 1, 0x10, 0, 7, 11, 20, 0xFF, 1);
  qx7140.pageCode = 14;
  qx7140.isp = true;
  qx7140.maker = 0xEC;
  SetReadId(qx7140, 0xDA, 0x10, 0x95, 0x44);
  qx7140.chipCount = 2;
  SetClassic(qx7140, 2, 1000, 256, 1024, 4);
  qx7140.layoutCode = 0xAD;
  qx7140.sw2 = true;
  qx7140.dataBlocks[0] = 1900;
  qx7140.dataBlocks[1] = 1900;
  qx7140.reserveBound[0] = 24;
  qx7140.reserveBound[1] = 24;
  list.push_back(qx7140);

  // QX7170 with firmware 1.01, whose bad-block table the station checks.
  FlashProfile qx7170;
  qx7170.name = "qx7170";
  qx7170.modelWord = ctl::W17;
  SetFirmware(qx7170, 1, 0x01, 0, 7, 12, 1);
  qx7170.pageCode = 16;
  qx7170.maker = 0xEC;
  SetReadId(qx7170, 0xDC, 0x10, 0x95, 0x54);
  qx7170.chipCount = 2;
  qx7170.cellType = 0;
  SetClassic(qx7170, 4, 1000, 256, 1024, 8);
  list.push_back(qx7170);

  // QX7120 with one 128 MB Toshiba part: the maker the erase phase samples.
  FlashProfile qx7120;
  qx7120.name = "qx7120";
  qx7120.modelWord = ctl::W08;
  SetFirmware(qx7120, 1, 0x05, 0, 7, 3, 1);
  qx7120.pageCode = 5;
  qx7120.maker = 0x98;
  SetReadId(qx7120, 0x79, 0xA5, 0xC0, 0x15);
  qx7120.chipCount = 1;
  qx7120.cellType = 0;
  qx7120.pageClass = 1;
  SetClassic(qx7120, 8, 1000, 32, 1024, 16);
  qx7120.badBlocksTop = 10;
  qx7120.vendorId = ctl::VID_B;
  list.push_back(qx7120);

  // The QX7120 as a drive that reports its capacity in the flash-ID reply
  // (device type 19) in place of the flash parts' READ ID bytes.
  FlashProfile idCapacity = qx7120;
  idCapacity.name = "qx7120-idcap";
  idCapacity.deviceType = 19;
  list.push_back(idCapacity);

  // QX7130 on a Hynix part whose top blocks are mostly bad: the erase
  // phase wipes and preformats it.
  FlashProfile worn;
  worn.name = "qx7130-worn";
  worn.modelWord = ctl::W09;
  SetFirmware(worn, 1, 0x04, 0, 7, 8, 8);
  worn.pageCode = 7;
  worn.maker = 0xAD;
  SetReadId(worn, 0xDA, 0x10, 0x95, 0x44);
  worn.chipCount = 1;
  worn.cellType = 0;
  SetClassic(worn, 2, 1000, 256, 1024, 4);
  worn.badBlocksTop = 80;
  worn.eraseKeepsMarks = false;
  list.push_back(worn);

  // An older controller with a system page without version marker and no RD
  // page: the station takes the layout from the device code (0x75: 32 MB).
  FlashProfile legacy;
  legacy.name = "w06-legacy";
  legacy.modelWord = ctl::W06;
  SetFirmware(legacy, 1, 0x19, 0, 6, 5, 2);
  legacy.pageMajor = 0;
  legacy.pageMinor = 0;
  legacy.pageCode = 0;
  legacy.rdValid = false;
  legacy.maker = 0xEC;
  SetReadId(legacy, 0x75, 0xA5, 0xBD, 0x00);
  legacy.chipCount = 2;
  legacy.cellType = 0;
  legacy.pageClass = 0;
  SetClassic(legacy, 2, 1024, 32, 1024, 4);
  legacy.vendorId = ctl::VID_B;
  list.push_back(legacy);

  return list;
}

}  // namespace

const std::vector<FlashProfile>& ProfileCatalogue() {
  static const std::vector<FlashProfile> catalogue = BuildCatalogue();
  return catalogue;
}

const FlashProfile* FindProfile(const std::string& name) {
  for (const FlashProfile& p : ProfileCatalogue()) {
    if (strcasecmp(p.name.c_str(), name.c_str()) == 0) return &p;
  }
  return nullptr;
}

const char* DefaultProfileName() {
  return "qx7150";
}

uint32_t SpareBlocks(uint32_t n, uint16_t physBlocksPerZone) {
  uint32_t p = physBlocksPerZone;
  if (p == 1040) p = 1024;
  if (p == 520) p = 512;
  if (p <= 12) return 0;
  return 12 * ((n + (p - 12) - 1) / (p - 12));
}

}  // namespace sim::flashctl
