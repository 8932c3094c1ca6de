// The Get Info text of one drive from its record: letters, ids, inquiry and
// USB strings, firmware date, function codes, mode and MP version.
#include "trellon/station/ui/drive_info_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trellon/device/controller_values.h"
#include "trellon/station/files/station_strings.h"

namespace trellon {
namespace {

// A USB string area: length byte, type byte, then one byte per character.
void putString(uint8_t* page, int at, const std::string& text) {
  // The length allows two bytes per character although one is stored, as PageString() expects:
  // "ACME" gives 10, and (10 - 2) / 2 is 4 again.
  page[at] = static_cast<uint8_t>(2 + 2 * text.size());
  page[at + 1] = 3;
  std::memcpy(page + at + 2, text.data(), text.size());
}

// Leaves the model and version bytes at their defaults, so the function-code and MP lines stay out
// unless a test sets them.
DriveRecord sampleRecord() {
  DriveRecord r;
  r.head.letter = 4;           // E
  r.head.secondLunLetter = 5;  // F
  uint8_t* p = r.head.idPage;
  p[8] = 0x34, p[9] = 0x12, p[10] = 0x78, p[11] = 0x56;
  p[16] = 1;
  putString(p, 44, "ACME");
  putString(p, 70, "FlashStick");
  // Serial characters interleaved: k at 98 + 2 (k mod 12) + k div 12.
  const std::string serial = "0123456789ABCD";
  p[96] = static_cast<uint8_t>(2 + 2 * serial.size());
  // The first twelve characters go to 98, 100 and so on up to 120; the thirteenth, 'C', goes to 99
  // and 'D' to 101.
  for (size_t k = 0; k < serial.size(); ++k) p[98 + 2 * (k % 12) + k / 12] = serial[k];
  p[151] = 7, p[152] = 10, p[153] = 4;
  p[154] = 0x5, p[155] = 0x6;
  p[390] = 3;
  // These fields carry no terminating NUL; the padding spaces fill them and show up again in the
  // expected text.
  std::memcpy(r.inquiryVendor, "QXTEK   ", 8);
  std::memcpy(r.inquiryProduct, "USB DISK 2.0    ", 16);
  std::memcpy(r.inquiryRevision, "1.0E", 4);
  return r;
}

class DriveInfoTextTest : public ::testing::Test {
 protected:
  // DriveInfoText() takes its labels from the string table, so they are registered before each
  // test body runs.
  DriveInfoTextTest() { RegisterStationStrings(); }
};

TEST_F(DriveInfoTextTest, OneDriveWithTwoLuns) {
  EXPECT_EQ(DriveInfoText(sampleRecord()),
            "EF\n"
            "====VID/PID=======\n"
            "VID(1234), PID(5678)\n\n"
            "====SCSI Inquiry Information=======\n"
            "Vendor ID: QXTEK   \n"
            "Product ID: USB DISK 2.0    \n"
            "Inquiry Revision: 1.0E\n\n"
            "=====USB Informations=======\n"
            "Manufacturer: ACME\n"
            "Product: FlashStick\n"
            "S/N: 0123456789ABCD\n\n"
            "=====Firmware Information=======\n"
            "Device Information: 2007-10-04\n"
            "Mode: 3\n"
            "\n");
}

TEST_F(DriveInfoTextTest, ModeFunctionCodesSerialAndVersionLines) {
  // Each row sets a few page bytes and names a piece of text that must appear, or must not when
  // present is false. The version rows sit on both sides of 1.84 and 1.85 and cover the two major
  // values, 0 and 0xFF, that drop the line.
  struct Case {
    uint8_t major, middle, minor;
    uint16_t model;
    uint8_t mode, infoMode, serialEnabled;
    const char* expected;  // a piece of the text
    bool present;
  } cases[] = {
      {1, 0x85, 0x23, 0, 3, 0, 1, "MP ver: 1.85.23\n", true},
      {1, 0x84, 0x23, 0, 3, 0, 1, "MP ver: 1.84.00\n", true},
      {2, 0x01, 0x45, 0, 3, 0, 1, "MP ver: 2.01.45\n", true},
      {0xFF, 0x85, 0x23, 0, 3, 0, 1, "MP ver", false},
      {0, 0x85, 0x23, 0, 3, 0, 1, "MP ver", false},
      {0, 0, 0, 0, 8, 26, 1, "Mode: 26\n", true},
      {0, 0, 0, 0, 8, 3, 1, "Mode: 8\n", true},
      {0, 0, 0, controller::kQX7140, 3, 0, 1, "FC1:  5 FC2: 06\n", true},
      {0, 0, 0, controller::kQX7170, 3, 0, 1, "FC1:  5 FC2: 06\n", true},
      {0, 0, 0, controller::kQX7150, 3, 0, 1, "FC1:", false},
      {0, 0, 0, 0, 3, 0, 0, "S/N: Disable, 0123456789ABCD\n", true},
  };
  for (const Case& c : cases) {
    // A fresh record for each row, so no bytes carry over from the row before.
    DriveRecord r = sampleRecord();
    uint8_t* p = r.head.idPage;
    p[143] = c.major, p[142] = c.middle, p[141] = c.minor;
    // Low byte first, the order in which DriveInfoText() joins the model number.
    p[382] = static_cast<uint8_t>(c.model), p[383] = static_cast<uint8_t>(c.model >> 8);
    p[390] = c.mode;
    r.head.infoPage[172] = c.infoMode;
    p[16] = c.serialEnabled;
    const std::string text = DriveInfoText(r);
    EXPECT_EQ(text.find(c.expected) != std::string::npos, c.present) << c.expected << "\n" << text;
  }
}

TEST_F(DriveInfoTextTest, EmptyPageAndOverlongStrings) {
  DriveRecord r;
  r.head.letter = 4;
  const std::string text = DriveInfoText(r);
  // Searching backwards from position 0 matches only at the start, so this also shows that no
  // second letter follows the E.
  EXPECT_EQ(text.rfind("E\n", 0), 0u);
  EXPECT_NE(text.find("VID(0000), PID(0000)\n"), std::string::npos);
  EXPECT_NE(text.find("Manufacturer: \n"), std::string::npos);
  // An enable byte of 0 adds the mark, and a length byte of 0 leaves no characters after it.
  EXPECT_NE(text.find("S/N: Disable, \n"), std::string::npos);
  EXPECT_NE(text.find("Mode: 0\n"), std::string::npos);
  EXPECT_EQ(text.find("MP ver"), std::string::npos);
  // A length byte beyond the 24-byte area shows no more than the area.
  uint8_t* p = r.head.idPage;
  // (254 - 2) / 2 asks for 126 characters. The 'y' at 70 is the first byte past the area, 46 + 24,
  // and would show if the limit failed.
  p[44] = 0xFE;
  for (int i = 46; i < 70; ++i) p[i] = 'x';
  p[70] = 'y';
  EXPECT_EQ(PageString(p, 44), std::string(24, 'x'));
  p[96] = 0xFE;
  for (int i = 98; i < 122; ++i) p[i] = 's';
  // Again the first byte past the area: the interleaved characters fill 98 to 121.
  p[122] = 'y';
  EXPECT_EQ(PageSerialString(p, 96), std::string(24, 's'));
}

}  // namespace
}  // namespace trellon
