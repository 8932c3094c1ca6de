// The pages the controller answers with, byte by byte as the station reads
// them: the identification (system) page, "RD", the information block
// ("INFO"), the flash-ID page and the short status replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/flashctl/controller_layout.h"
#include "sim/flashctl/flash_profile.h"
#include "sim/storage/device_emulation.h"

namespace sim::flashctl {

inline constexpr uint32_t kPageSize = 528;
inline constexpr uint32_t kInfoSize = 512;

// What an information block tells the drive to be at its next plug.
struct InfoIdentity {
  UsbIdentity usb;
  std::string inquiryVendor;    // 8
  std::string inquiryProduct;   // 16
  std::string inquiryRevision;  // 4
  uint8_t mode = 3;
  uint32_t hiddenSectors = 0;  // bytes 504-507 behind SIG2 at 502-503
  uint32_t boundary = 0;       // bytes 508-511
};
InfoIdentity DecodeInfo(const uint8_t* info);
// The serial text of a serial string descriptor packed as the station packs
// it (character k at 2 + 2 (k mod 12) + k div 12); false when the bytes are
// no string descriptor of at most 50 bytes.
bool DecodeSerialDescriptor(const uint8_t* descriptor, std::string* text);
// Packs up to 24 characters into a 26-byte descriptor area.
void PackSerialDescriptor(const std::string& text, uint8_t* descriptor);

// The information block the drive leaves the factory with.
void BuildFactoryInfo(const FlashProfile& p, const std::string& serial, uint8_t* info);

// Everything the system page of one unit shows.
struct SystemPageInput {
  const FlashProfile* profile = nullptr;
  const uint8_t* info = nullptr;  // the block of the current enumeration
  const std::vector<LunPlan>* luns = nullptr;
  uint8_t lun = 0;
  uint8_t mode = 3;
  bool programRam = false;  // the ISP burner runs: "7140 PRAM" at 176-184
};
void BuildSystemPage(const SystemPageInput& in, uint8_t* page);
void BuildRdPage(const FlashProfile& p, const Layout& layout, uint8_t* page);
// The 06 B5 page: "VtNanFId", the flash parts and, at 496, the zone count.
void BuildFlashIdPage(const FlashProfile& p, uint8_t* page);
// The 512-byte 06 56 reply: READ ID bytes, or for device type 19 the
// sector count, little-endian.
void BuildFlashIdReply(const FlashProfile& p, uint32_t logicalSectors, uint8_t* reply);
// The 8-byte 06 A0 reply: byte 1 the last preformat's outcome (0 or 2 =
// success), byte 6 the device code, byte 7 the chip count.
void BuildControllerStatus(const FlashProfile& p, uint8_t preformatStatus, uint8_t* reply);

// The 44-byte INQUIRY data of a unit with the controller tag at 36.
void BuildInquiry(const LunConfig& unit, const InfoIdentity& id, uint8_t* data);

}  // namespace sim::flashctl
