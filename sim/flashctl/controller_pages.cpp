/*
 * Converts between the drive's description in memory and the raw byte blocks the station reads. A
 * profile and a serial become an information block; decoding such a block gives the identity for
 * INQUIRY data and the mode, hidden size and boundary that PlanLuns takes. The system page then
 * joins profile, block and planned units. Each builder clears its whole output first, so the
 * caller must supply the full buffer, and bytes not set read as zero. Offsets are fixed positions
 * that builders and decoders share, and nothing is kept between calls.
 */
#include "sim/flashctl/controller_pages.h"

#include <algorithm>
#include <cstring>

#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace ctl = trellon::controller;

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// `text` blank-padded (or cut) to `width` bytes at `out`.
void PutPadded(uint8_t* out, const std::string& text, size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.data(), std::min(text.size(), width));
}

std::string Trimmed(const uint8_t* p, size_t width) {
  std::string s(reinterpret_cast<const char*>(p), width);
  // Cut at the first NUL before stripping blanks, so that blanks just ahead of the NUL go too;
  // leading and inner blanks stay.
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The ASCII string area of a block: `length` is the descriptor length byte
// (2 + 2 x characters), the characters follow at `chars`, at most 24.
std::string StringArea(uint8_t length, const uint8_t* chars) {
  // A length byte of 18 gives 8 characters. Lengths below 2 give none, which keeps a negative
  // difference from turning into a huge size_t.
  size_t n = length >= 2 ? (length - 2) / 2 : 0;
  return Trimmed(chars, std::min<size_t>(n, 24));
}

// The mode code of byte 155 by mode (3-26).
uint8_t ModeCode(uint8_t mode) {
  // Indexed by mode - 3: mode 3 gives 1, mode 8 gives 4. Mode 26 gives 0, the same as a mode
  // outside the table.
  static const uint8_t codes[] = {1,  2,  6,  7,  5,  4,  3,  8,  9,  10, 11, 12,
                                  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0};
  return (mode >= 3 && mode <= 26) ? codes[mode - 3] : 0;
}

bool IsOldUsbModel(uint16_t model) {
  return model == ctl::W01 || model == ctl::W02 || model == ctl::W03 || model == ctl::W04;
}

}  // namespace

bool DecodeSerialDescriptor(const uint8_t* d, std::string* text) {
  text->clear();
  if (d[1] != 3 || d[0] > 50) return false;
  int n = d[0] >= 2 ? (d[0] - 2) / 2 : 0;
  // Characters 0-11 come from the even offsets 2-24, characters 12-23 from the odd offsets 3-25,
  // so even a length byte of 50 reads no further than byte 25.
  for (int k = 0; k < n; ++k) text->push_back(static_cast<char>(d[2 + 2 * (k % 12) + k / 12]));
  return true;
}

void PackSerialDescriptor(const std::string& text, uint8_t* d) {
  std::memset(d, 0, 26);
  size_t n = std::min<size_t>(text.size(), 24);
  d[0] = static_cast<uint8_t>(2 + 2 * n);
  d[1] = 3;
  for (size_t k = 0; k < n; ++k) d[2 + 2 * (k % 12) + k / 12] = static_cast<uint8_t>(text[k]);
}

InfoIdentity DecodeInfo(const uint8_t* info) {
  InfoIdentity id;
  id.usb.vendorId = Le16(info + 8);
  id.usb.productId = Le16(info + 10);
  id.usb.bcdDevice = Le16(info + 12);
  id.usb.manufacturer = StringArea(info[44], info + 46);
  id.usb.product = StringArea(info[70], info + 72);
  std::string serial;
  // Byte 16 is the serial string index of the device descriptor; with 0 there, whatever lies at 96
  // is ignored.
  if (info[16] != 0 && DecodeSerialDescriptor(info + 96, &serial)) id.usb.serialNumber = serial;
  id.inquiryVendor = Trimmed(info + 176, 8);
  id.inquiryProduct = Trimmed(info + 156, 16);
  id.inquiryRevision = Trimmed(info + 184, 4);
  id.mode = info[172];
  // The hidden size counts only behind its signature, while the boundary is taken as it stands;
  // PlanLuns replaces a boundary of 0 or one past the end.
  if (info[502] == ctl::SIG2[0] && info[503] == ctl::SIG2[1]) id.hiddenSectors = Be32(info + 504);
  id.boundary = Be32(info + 508);
  return id;
}

void BuildFactoryInfo(const FlashProfile& p, const std::string& serial, uint8_t* info) {
  std::memset(info, 0, kInfoSize);
  bool old = IsOldUsbModel(p.modelWord);
  // USB device descriptor: old models state USB 1.10 (byte 2 is changed below) and 8-byte control
  // packets, the others 2.00 and 64. The IDs at 8-11 follow later, and the nonzero index in byte
  // 16 makes DecodeInfo read the serial.
  const uint8_t descriptor[18] = {18,   1,    0x00, static_cast<uint8_t>(old ? 0x01 : 0x02),
                                  0,    0,    0,    static_cast<uint8_t>(old ? 8 : 64),
                                  0,    0,    0,    0,
                                  0x00, 0x01, 1,    2,
                                  3,    1};
  std::memcpy(info, descriptor, sizeof descriptor);
  if (old) info[2] = 0x10;
  uint16_t vid = p.vendorId;
  if (vid == 0) {
    bool a = p.modelWord == ctl::W13 || p.modelWord == ctl::W14 || p.modelWord == ctl::W15 ||
             p.modelWord == ctl::W16 || p.modelWord == ctl::W17;
    vid = a ? ctl::VID_A : ctl::VID_B;
  }
  PutLe16(info + 8, vid);
  PutLe16(info + 10, p.productId);
  const uint8_t language[4] = {4, 3, 0x09, 0x04};
  std::memcpy(info + 18, language, 4);
  // Length 18 makes 8 characters readable, and the 34 below makes 16, although 24 bytes are filled
  // in each area; StringArea drops the rest of a longer text.
  info[44] = 18;
  info[45] = 3;
  PutPadded(info + 46, p.manufacturer, 24);
  info[70] = 34;
  info[71] = 3;
  PutPadded(info + 72, p.product, 24);
  PackSerialDescriptor(serial, info + 96);
  // The second descriptor copy of the template.
  info[122] = 26;
  info[123] = 3;
  const char* tmpl = "08141C040089";
  for (int i = 0; i < 12; ++i) info[124 + 2 * i] = static_cast<uint8_t>(tmpl[i]);
  // Has to follow the loop: offset 142 already holds the template's character at index 9, a '0',
  // which 0x89 replaces.
  info[141] = 0x00;
  info[142] = 0x89;
  info[143] = 0x01;
  info[148] = p.configBytes[0];
  info[149] = p.configBytes[1];
  info[150] = 0x10;
  // One config byte is split over two, high half first: 0xA5 becomes 0x0A and 0x05. The system
  // page carries it whole at 380.
  info[151] = p.configBytes[2] >> 4;
  info[152] = p.configBytes[2] & 0x0F;
  info[153] = p.configBytes[3];
  info[154] = 0;
  info[155] = ModeCode(p.mode);
  PutPadded(info + 156, p.inquiryProduct, 16);
  info[172] = p.mode;
  info[173] = 236;
  info[174] = 0xFF;
  info[175] = 0xFF;
  PutPadded(info + 176, p.inquiryVendor, 8);
  PutPadded(info + 184, p.inquiryRevision, 4);
  info[188] = 159;
  info[189] = 0xFF;
  info[190] = 159;
  std::memset(info + 191, 0xFF, 5);
  std::memcpy(info + 196, ctl::SIG6, 6);
  info[202] = 0;
  info[203] = 7;
}

void BuildSystemPage(const SystemPageInput& in, uint8_t* page) {
  const FlashProfile& p = *in.profile;
  const uint8_t* info = in.info;
  std::memset(page, 0, kPageSize);
  if (!p.pageWithoutDescriptor) std::memcpy(page, info, 148);
  std::memcpy(page + 148, p.firmware, 8);
  std::memcpy(page + 156, info + 156, 16);
  // From here the page departs from the block: byte 172 is the mode there but the device code
  // here, and the mode goes to 390.
  page[172] = p.readId[0];
  page[173] = p.chipCount;
  page[174] = info[174];
  page[175] = info[175];
  std::memcpy(page + 176, info + 176, 20);
  // Has to follow the copy above, as it covers the inquiry vendor at 176-183 and the first
  // revision byte at 184.
  if (in.programRam) std::memcpy(page + 176, "7140 PRAM", 9);
  std::memcpy(page + 196, ctl::SIG6, 6);
  page[202] = 0;
  page[203] = 7;
  const std::vector<LunPlan>& luns = *in.luns;
  page[204] = static_cast<uint8_t>(luns.size());
  // The type list has six places, 205-210; the count before it still states the full number of
  // units.
  for (size_t i = 0; i < luns.size() && i < 6; ++i) page[205 + i] = luns[i].typeByte;
  page[245] = p.speedByte;
  std::memcpy(page + 378, p.configBytes, 4);
  PutLe16(page + 382, p.modelWord);
  page[385] = in.lun;
  if (in.lun < luns.size()) {
    // Disk geometry of a flash unit: 16 heads, 32 sectors per track.
    uint8_t type = luns[in.lun].typeByte;
    if (type == 6 || type == 7 || type == 10 || type == 11) {
      uint32_t sectors = static_cast<uint32_t>(luns[in.lun].config.sectorCount);
      if (luns[in.lun].config.sectorSize == 2048) sectors *= 4;
      // A cylinder is 16 x 32 = 512 sectors, so 1,024,000 sectors give 2000 cylinders. A remainder
      // is dropped, and the two-byte field stops at 65535.
      uint32_t cylinders = std::min<uint32_t>(sectors / (16 * 32), 0xFFFF);
      page[386] = 16;
      page[387] = 32;
      page[388] = static_cast<uint8_t>(cylinders >> 8);
      page[389] = static_cast<uint8_t>(cylinders);
    }
  }
  page[390] = in.mode;
  page[396] = static_cast<uint8_t>(p.pageClass << 4 | (p.cellType & 0x0F));
  if (p.pageMajor != 0) {
    PutLe16(page + 450, ctl::kPageVersionMarker);
    page[452] = p.pageMajor;
    page[453] = p.pageMinor;
    page[454] = p.pageCode;
  }
  page[455] = p.deviceType;
  // The hidden size (when the block carries the maker's signature) and the
  // partition boundary the drive runs with, big-endian.
  if (info[502] == ctl::SIG2[0] && info[503] == ctl::SIG2[1])
    std::memcpy(page + 504, info + 504, 4);
  std::memcpy(page + 508, info + 508, 4);
}

void BuildRdPage(const FlashProfile& p, const Layout& l, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  // Without the valid mark in byte 0 the station works from the device code, as LogicalSectors
  // does under the same flag.
  if (!p.rdValid) return;
  page[0] = ctl::kRdPageValid;
  page[1] = l.zones;
  PutLe16(page + 2, l.blocksPerZone);
  PutLe16(page + 4, p.sectorsPerBlock);
  PutLe16(page + 6, p.physBlocksPerZone);
  page[12] = p.revisionLetter;
  page[13] = p.layoutCode;
  if (p.sensorType != 0xFF) {
    page[14] = 0xFD;
    page[15] = p.sensorType;
  } else {
    page[14] = 0xFF;
    page[15] = 0xFF;
  }
  if (p.sw2) {
    page[16] = 'S';
    page[17] = 'W';
    page[18] = 2;
    // Has to branch as LogicalSectors does: banked codes state one count per bank at 25 and 29,
    // the others a count per chip at 21. Otherwise the station's size and the drive's capacity
    // would differ.
    if (IsBanked(p)) {
      PutLe16(page + 25, l.dataBlocks[0]);
      PutLe16(page + 29, l.dataBlocks[1]);
    } else {
      PutLe16(page + 21, l.dataBlocks[0]);
    }
    PutLe16(page + 23, 0);
    PutLe16(page + 31, l.reserveBound[0]);
    PutLe16(page + 33, l.reserveBound[1]);
  }
  page[35] = p.chipCount;
  page[38] = p.boundaryUnits;
  page[511] = p.pageRevision;
}

void BuildFlashIdPage(const FlashProfile& p, uint8_t* page) {
  std::memset(page, 0, kPageSize);
  std::memcpy(page, ctl::kFlashIdPageHeader, 8);
  page[8] = p.maker;
  std::memcpy(page + 9, p.readId, 8);
  page[17] = p.chipCount;
  page[18] = static_cast<uint8_t>(p.pageClass << 4 | (p.cellType & 0x0F));
  PutLe16(page + 20, p.physBlocksPerZone);
  PutLe16(page + 22, p.sectorsPerBlock);
  // The field is one byte, so 300 zones read as 255 instead of wrapping to 44.
  page[496] = static_cast<uint8_t>(std::min<uint16_t>(p.physZones, 0xFF));
}

void BuildFlashIdReply(const FlashProfile& p, uint32_t logicalSectors, uint8_t* reply) {
  std::memset(reply, 0, 512);
  if (p.deviceType == 19) {
    reply[0] = static_cast<uint8_t>(logicalSectors);
    reply[1] = static_cast<uint8_t>(logicalSectors >> 8);
    reply[2] = static_cast<uint8_t>(logicalSectors >> 16);
    reply[3] = static_cast<uint8_t>(logicalSectors >> 24);
    return;
  }
  reply[0] = p.maker;
  std::memcpy(reply + 1, p.readId, 8);
}

void BuildControllerStatus(const FlashProfile& p, uint8_t preformatStatus, uint8_t* reply) {
  std::memset(reply, 0, 8);
  reply[1] = preformatStatus;
  reply[6] = p.readId[0];
  reply[7] = p.chipCount;
}

void BuildInquiry(const LunConfig& unit, const InfoIdentity& id, uint8_t* data) {
  std::memset(data, 0, ctl::kInquiryLength);
  data[0] = unit.type == LunType::kCdRom ? 5 : 0;
  data[1] = unit.removable ? 0x80 : 0;
  data[2] = 0x02;
  data[3] = 0x02;
  // The additional length counts the bytes after byte 4: 44 - 5 = 39.
  data[4] = ctl::kInquiryLength - 5;
  PutPadded(data + 8, id.inquiryVendor, 8);
  PutPadded(data + 16, id.inquiryProduct, 16);
  PutPadded(data + 32, id.inquiryRevision, 4);
  std::memcpy(data + ctl::kInquiryTagOffset, ctl::kInquiryTag, 8);
}

}  // namespace sim::flashctl
