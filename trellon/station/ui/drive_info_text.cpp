/*
 * Builds the Get Info text by appending one section after another from a drive record. Labels come
 * from the string table, so the station's strings must be registered first. Numbers and USB
 * strings are read at fixed offsets of the system page, and three lines depend on its content:
 * function codes, the serial's disabled mark and the MP version.
 */
#include "trellon/station/ui/drive_info_text.h"

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "trellon/device/controller_values.h"
#include "trellon/station/files/station_strings.h"

namespace trellon {
namespace {

// Each string area holds at most 24 character bytes after its length and
// type bytes; a longer length shows the area and no more.
constexpr int kStringArea = 24;

// The length counts two header bytes and two bytes per character: 10 gives 4, 0 or 1 gives none,
// and 254 gives 126, cut to 24.
int shownCount(const uint8_t* page, int at) {
  const int length = page[at];
  const int n = length >= 2 ? (length - 2) / 2 : 0;
  return n < kStringArea ? n : kStringArea;
}

// Stops at n or at the first NUL, so an unterminated field is fine; padding spaces stay.
std::string fixedText(const char* text, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && text[i] != '\0'; ++i) s += text[i];
  return s;
}

std::string text(int id) {
  return plat::LoadString(id);
}

}  // namespace

std::string PageString(const uint8_t* page, int at) {
  std::string s;
  const int n = shownCount(page, at);
  for (int k = 0; k < n; ++k) s += static_cast<char>(page[at + 2 + k]);
  return s;
}

std::string PageSerialString(const uint8_t* page, int at) {
  std::string s;
  const int n = shownCount(page, at);
  // Characters 0 to 11 take every second byte and 12 to 23 the gaps: k = 1 reads at + 4, k = 12
  // reads at + 3.
  for (int k = 0; k < n; ++k) s += static_cast<char>(page[at + 2 + 2 * (k % 12) + k / 12]);
  return s;
}

std::string DriveInfoText(const DriveRecord& r) {
  const uint8_t* page = r.head.idPage;
  std::string s;
  s += static_cast<char>('A' + r.head.letter % 26);
  if (r.head.secondLunLetter != kNoLetter)
    s += static_cast<char>('A' + r.head.secondLunLetter % 26);
  s += "\n";
  // Low byte first: 0x34, 0x12 prints as 1234.
  const unsigned vid = page[8] | page[9] << 8;
  const unsigned pid = page[10] | page[11] << 8;
  s += "====VID/PID=======\n";
  s += plat::Format("VID(%04X), PID(%04X)\n\n", vid, pid);
  s += "====" + text(sid::kScsiInquiryInformation) + "=======\n";
  s += text(sid::kVendorId) + ": " + fixedText(r.inquiryVendor, 8) + "\n";
  s += text(sid::kProductId) + ": " + fixedText(r.inquiryProduct, 16) + "\n";
  s += text(sid::kInquiryRevision) + " " + fixedText(r.inquiryRevision, 4) +
       "\n\n=====" + text(sid::kUsbInformations) + "=======\n";
  s += text(sid::kManufacturer) + " " + PageString(page, 44) + "\n";
  s += text(sid::kProduct) + " " + PageString(page, 70) + "\nS/N: ";
  // The mark only precedes the serial number, which is still printed.
  if (page[16] == 0) s += text(sid::kDisable) + ", ";
  s += PageSerialString(page, 96) + "\n\n=====" + text(sid::kFirmwareInformation) + "=======\n";
  s += plat::Format("%s: 200%1d-%02d-%02d\n", text(sid::kDeviceInformation).c_str(), page[151],
                    page[152], page[153]);
  const uint16_t model = static_cast<uint16_t>(page[382] | page[383] << 8);
  if (model == controller::kQX7140 || model == controller::kQX7170) {
    s += plat::Format("FC1: %2X FC2: %02X\n", page[154], page[155]);
  }
  const std::string mode = text(sid::kMode);
  if (page[390] == 8) {
    s += plat::Format("%s %s\n", mode.c_str(), r.head.infoPage[172] == 26 ? "26" : "8");
  } else {
    s += plat::Format("%s %u\n", mode.c_str(), static_cast<unsigned>(page[390]));
  }
  const unsigned major = page[143], middle = page[142], minor = page[141];
  if (major != 0 && major != 0xFF) {
    unsigned a = 0, b = 0;
    // Up to 1.84 the last two digits print as 00; from 1.85 on, minor 0x23 prints as 23, one digit
    // per nibble.
    if ((major == 1 && middle > 0x84) || major > 1) {
      a = minor & 0xF;
      b = minor >> 4;
    }
    s += plat::Format("MP ver: %d.%d%d.%d%d\n", major, middle >> 4, middle & 0xF, b, a);
  }
  s += "\n";
  return s;
}

}  // namespace trellon
