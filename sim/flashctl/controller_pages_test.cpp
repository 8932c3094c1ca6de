/*
 * Checks the controller's answers as a station would see them: the tests send commands to a drive
 * built from a catalogue profile and compare the returned bytes, except the serial test, which
 * calls the packer and decoder directly. The size check repeats the station's arithmetic on those
 * bytes instead of calling LogicalSectors, so an offset or formula changed on one side only shows
 * up as a mismatch.
 */
#include "sim/flashctl/controller_pages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sim/flashctl/flash_drive_for_test.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {
namespace {

namespace ctl = trellon::controller;

uint16_t Le16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}

// The expected logical size the station works out from the pages.
uint32_t ExpectedSectors(FlashDriveForTest& drive) {
  std::vector<uint8_t> rd = drive.Page("RD");
  std::vector<uint8_t> sys = drive.Page("");
  std::vector<uint8_t> status(8);
  drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status);
  if (rd[0] == 0xA5) {
    uint32_t s = Le16(rd, 4);
    if (rd[16] == 'S' && rd[17] == 'W' && rd[18] == 2) {
      // Banked codes add the two banks' counts, the second only when the status reply states two
      // chips; the other codes multiply a single count by the page's chip count.
      if (rd[13] == 0xAD || rd[13] == 0xDD) {
        return (Le16(rd, 25) + (status[7] == 2 ? Le16(rd, 29) : 0)) * s;
      }
      return Le16(rd, 21) * rd[35] * s;
    }
    return rd[1] * Le16(rd, 2) * s;
  }
  // No RD page: chip size by device code x 992 x 2 x the chip count.
  uint32_t mb = 0;
  // A code not listed leaves mb at 0, which fails the caller's check for a size above zero, so a
  // new catalogue profile without an RD page may need its code added.
  switch (sys[172]) {
    case 0x75:
      mb = 32;
      break;
    case 0x76:
      mb = 64;
      break;
    case 0x79:
      mb = 128;
      break;
    case 0xDA:
      mb = 256;
      break;
    case 0xDC:
      mb = 512;
      break;
  }
  // Code 0x75 with one chip gives 32 x 992 x 2 = 63,488 sectors. The rate of 1000 that
  // LogicalSectors has for W01-W04 is not reproduced here.
  return mb * 992 * 2 * sys[173];
}

TEST(ControllerPagesTest, EveryProfileReportsTheSizeTheStationExpects) {
  for (const FlashProfile& profile : ProfileCatalogue()) {
    FlashDriveForTest drive(profile);
    // A drive with an error ends the whole loop, while a wrong size below is noted under the
    // profile's name and the loop goes on.
    ASSERT_TRUE(drive.Error().empty()) << drive.Error();
    uint32_t expected = ExpectedSectors(drive);
    // Keeps a size of 0 on both sides from passing as a match.
    EXPECT_GT(expected, 0u) << profile.name;
    EXPECT_EQ(drive.Capacity(), expected) << profile.name;
  }
}

TEST(ControllerPagesTest, InquiryCarriesTheControllerTag) {
  FlashDriveForTest drive(*FindProfile("qx7150"));
  std::vector<uint8_t> data(44);
  // 0x2C is the allocation length, 44 bytes, the full INQUIRY data including the tag at its end.
  plat::dev::ScsiReply r = drive.In({0x12, 0, 0, 0, 0x2C, 0}, data);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.transferred, 44u);
  EXPECT_EQ(std::memcmp(data.data() + 36, ctl::kInquiryTag, 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data()) + 8, 8), "QXTEK   ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data()) + 16, 16), "USB DISK 2.0    ");
}

TEST(ControllerPagesTest, SystemPageHoldsTheIdentification) {
  FlashDriveForTest drive(*FindProfile("qx7150"));
  std::vector<uint8_t> page = drive.Page("");
  ASSERT_EQ(drive.Last().status, 0);
  EXPECT_EQ(Le16(page, 0), 0x0112);  // the device descriptor
  EXPECT_EQ(Le16(page, 8), ctl::VID_A);
  EXPECT_EQ(Le16(page, 382), ctl::W13);
  EXPECT_EQ(std::memcmp(page.data() + 196, ctl::SIG6, 6), 0);
  EXPECT_EQ(page[203], 7);
  EXPECT_EQ(Le16(page, 450), ctl::kPageVersionMarker);
  EXPECT_EQ(page[452], 1);
  EXPECT_EQ(page[453], 22);
  EXPECT_EQ(page[454], 11);  // the page names the model by word 382
  EXPECT_EQ(page[148], 5);   // firmware 5.01
  EXPECT_EQ(page[149], 0x01);
  EXPECT_EQ(page[172], 0xDC);  // device code, chip count
  EXPECT_EQ(page[173], 2);
  EXPECT_EQ(page[204], 1);  // one unit, a public flash disk, mode 3
  EXPECT_EQ(page[205], 6);
  EXPECT_EQ(page[385], 0);
  EXPECT_EQ(page[390], 3);
  EXPECT_EQ(page[396], 0x22);
  EXPECT_EQ(page[455], 0);
  std::string serial;
  // Offset 96 is the packed descriptor that the system page copies from the information block, not
  // the template copy at 122.
  ASSERT_TRUE(DecodeSerialDescriptor(page.data() + 96, &serial));
  EXPECT_EQ(serial, "08141C040089");
  // The geometry of the unit: 16 heads, 32 sectors per track.
  uint32_t cylinders = page[388] << 8 | page[389];
  EXPECT_EQ(page[386], 16);
  // Holds up to 65535 cylinders, where BuildSystemPage caps the field, and only while the one unit
  // spans the whole capacity.
  EXPECT_EQ(cylinders, drive.Capacity() / 512);
}

TEST(ControllerPagesTest, RdPageStatesTheLayout) {
  FlashDriveForTest drive(*FindProfile("qx7140"));
  std::vector<uint8_t> rd = drive.Page("RD");
  EXPECT_EQ(rd[0], 0xA5);
  EXPECT_EQ(rd[1], 2);
  EXPECT_EQ(Le16(rd, 4), 256);
  EXPECT_EQ(Le16(rd, 6), 1024);
  EXPECT_EQ(rd[13], 0xAD);
  EXPECT_EQ(rd[16], 'S');
  EXPECT_EQ(rd[17], 'W');
  EXPECT_EQ(rd[18], 2);
  // 0xAD is a banked code, so the count of bank 0 stands at 25 and not at 21; 1900 blocks x 256
  // sectors make 486,400 sectors in that bank.
  EXPECT_EQ(Le16(rd, 25), 1900);
  EXPECT_EQ(Le16(rd, 31), 24);
  EXPECT_EQ(rd[35], 2);
}

TEST(ControllerPagesTest, OlderControllerHasNoMarkerAndNoRdPage) {
  FlashDriveForTest drive(*FindProfile("w06-legacy"));
  std::vector<uint8_t> page = drive.Page("");
  EXPECT_EQ(Le16(page, 450), 0);
  EXPECT_EQ(Le16(page, 382), ctl::W06);
  EXPECT_EQ(drive.Page("RD")[0], 0);
}

TEST(ControllerPagesTest, SerialDescriptorPacksTwoCharactersToAUnit) {
  uint8_t d[26];
  std::string text = "0123456789ABCDEFGHIJKLMN";  // 24 characters, the most
  PackSerialDescriptor(text, d);
  // The length byte counts two bytes per character, 2 + 2 x 24, although the packed text fits in
  // 26 bytes.
  EXPECT_EQ(d[0], 50);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[2], '0');
  EXPECT_EQ(d[3], 'C');  // character 12 in the high byte of the first unit
  std::string back;
  ASSERT_TRUE(DecodeSerialDescriptor(d, &back));
  EXPECT_EQ(back, text);
  d[1] = 1;
  EXPECT_FALSE(DecodeSerialDescriptor(d, &back));
}

TEST(ControllerPagesTest, FlashIdPageAndReplies) {
  FlashDriveForTest drive(*FindProfile("qx7150"));
  std::vector<uint8_t> page(528);
  ASSERT_EQ(drive.In({0x06, 0xB5}, page).status, 0);
  EXPECT_EQ(std::memcmp(page.data(), "VtNanFId", 8), 0);
  EXPECT_EQ(page[496], 16);  // the zones the page commands address
  std::vector<uint8_t> id(512);
  ASSERT_EQ(drive.In({0x06, 0x56}, id).status, 0);
  // The system page test shows device type 0 for this profile, so the reply holds the maker and
  // READ ID bytes, not the sector count of type 19.
  EXPECT_EQ(id[0], 0xEC);
  EXPECT_EQ(id[1], 0xDC);
  EXPECT_EQ(id[2], 0x10);
  std::vector<uint8_t> status(8);
  ASSERT_EQ(drive.In({0x06, 0xA0, 0, 0, 0x08, 1}, status).status, 0);
  EXPECT_EQ(status[6], 0xDC);
  EXPECT_EQ(status[7], 2);
}

}  // namespace
}  // namespace sim::flashctl
