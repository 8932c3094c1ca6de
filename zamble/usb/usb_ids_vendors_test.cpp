/*
 * Checks the usb.ids parser on short texts held in memory, then the choice of file in a temporary
 * folder, and last the vendor lookup that puts a fixed table ahead of the system's list. The last
 * test depends on the machine, as part of it runs only where an installed list yields names.
 */
#include "zamble/usb/usb_ids_vendors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/storage/temp_folder_for_test.h"
#include "zamble/usb/usb_names.h"

namespace zamble {
namespace {

UsbIdsVendors Parse(const std::string& text) {
  std::istringstream in(text);
  return UsbIdsVendors(in);
}

TEST(UsbIdsVendorsTest, VendorLinesGiveNamesAndTheRestIsPassedOver) {
  // Tabbed lines go by their first character. "C 00" has both blanks in place but fails on the
  // blank at index 1, which is no hex digit; "AT 0409" has a '4' where the first blank belongs.
  const UsbIdsVendors v = Parse(
      "#\n# List of USB ID's\n#\n"
      "0001  Fry's Electronics\n"
      "\t7778  Counterfeit flash drive [Kingston]\n"
      "1d6b  Linux Foundation\r\n"
      "\t0002  2.0 root hub\n"
      "ABCD  Upper Case Ltd.   \n"
      "1d6b  A second line for the same id\n"
      "C 00  (Defined at Interface level)\n"
      "\t01  Audio\n"
      "AT 0409  English\n");
  EXPECT_EQ(v.Size(), 3u);
  EXPECT_STREQ(v.Find(0x0001), "Fry's Electronics");
  EXPECT_STREQ(v.Find(0x1D6B), "Linux Foundation");
  EXPECT_STREQ(v.Find(0xABCD), "Upper Case Ltd.");
  EXPECT_EQ(v.Find(0x7778), nullptr);
  EXPECT_EQ(v.Find(0x0002), nullptr);
}

TEST(UsbIdsVendorsTest, AMalformedFileCostsItsBadLinesOnly) {
  const std::string longName(400, 'n');
  // The explicit length 5 keeps the NUL bytes, at which a plain C string would end.
  std::string text =
      "12G4  not hex\n"
      "1234 one blank\n"
      "5678  \n"
      "9abc\tTab\n"
      "beef  Bad \x01 control\n"
      "cafe  " +
      longName + "\n" + std::string(5000, 'x') + "\n" + std::string("\0\0\0\0\n", 5) +
      "f00d  \xE4\xBC\x98\xE7\x9B\x98 Electronics\n"
      "face  Last line without its end";
  const UsbIdsVendors v = Parse(text);
  EXPECT_EQ(v.Find(0x1234), nullptr);
  EXPECT_EQ(v.Find(0x5678), nullptr);
  EXPECT_EQ(v.Find(0x9ABC), nullptr);
  EXPECT_EQ(v.Find(0xBEEF), nullptr);
  ASSERT_NE(v.Find(0xCAFE), nullptr);
  EXPECT_EQ(std::string(v.Find(0xCAFE)), longName.substr(0, UsbIdsVendors::kMaxNameBytes));
  EXPECT_STREQ(v.Find(0xF00D), "\xE4\xBC\x98\xE7\x9B\x98 Electronics");
  EXPECT_STREQ(v.Find(0xFACE), "Last line without its end");
  // Only cafe, f00d and face remain; face counts because the stream reached its end, so the
  // unfinished line is taken as complete.
  EXPECT_EQ(v.Size(), 3u);
}

TEST(UsbIdsVendorsTest, TheFirstFileThatOpensIsRead) {
  sim::TempFolder folder;
  const std::string second = folder / "usb.ids";
  // The temporary stream closes at the end of this statement, so the text is on disk before it is
  // read.
  std::ofstream(second) << "1d6b  Linux Foundation\n";
  const UsbIdsVendors v = UsbIdsVendors::FromFirstFile({folder / "missing.ids", second});
  EXPECT_EQ(v.Path(), second);
  EXPECT_STREQ(v.Find(0x1D6B), "Linux Foundation");
  // No file: no names.
  const UsbIdsVendors none = UsbIdsVendors::FromFirstFile({folder / "missing.ids"});
  EXPECT_EQ(none.Size(), 0u);
  EXPECT_EQ(none.Find(0x1D6B), nullptr);
}

TEST(UsbIdsVendorsTest, TheTablesRowsComeFirstAndTheSystemListFillsTheRest) {
  // The table's wording stands over the list's.
  EXPECT_STREQ(LookupVendorName(0x046D), "Logitech Inc.");
  EXPECT_EQ(LookupVendorName(0), nullptr);
  const UsbIdsVendors system = UsbIdsVendors::FromFirstFile(SystemUsbIdsPaths());
  if (system.Size() == 0) GTEST_SKIP() << "no usb.ids on this system";
  ASSERT_NE(system.Find(0x1D6B), nullptr);
  // The two names come from separately loaded lists, so text is compared, not pointers.
  EXPECT_STREQ(LookupVendorName(0x1D6B), system.Find(0x1D6B));
}

}  // namespace
}  // namespace zamble
