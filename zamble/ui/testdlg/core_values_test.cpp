// The profile values and request texts of the small dialogs, without widgets.
#include <gtest/gtest.h>

#include <vector>

#include "zamble/ui/endpoint0/endpoint0_request.h"
#include "zamble/ui/frame/file_filter.h"
#include "zamble/ui/frame/profile_for_test.h"
#include "zamble/ui/frame/zamble_profile.h"
#include "zamble/ui/testdlg/log_folder.h"
#include "zamble/ui/testdlg/test_param_values.h"

namespace {

using zamble::testing::ScopedEmptyProfile;

// Both separator kinds are cut together with the last name. A program directly under the root
// keeps the root's slash, because cutting it would leave an empty text instead of a folder.
TEST(LogFolderTest, ProgramFolderLosesItsLastSeparator) {
  EXPECT_EQ(FolderOfProgram("/opt/bench/zamble"), "/opt/bench");
  EXPECT_EQ(FolderOfProgram("C:\\Bench\\Zamble.hlp"), "C:\\Bench");
  EXPECT_EQ(FolderOfProgram("/zamble"), "/");
  std::string folder = DefaultLogFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '/');
}

TEST(LogFolderTest, StoredUnderParamLogDest) {
  ScopedEmptyProfile profile;
  EXPECT_EQ(ReadStoredLogFolder(ZambleProfile()), "");
  ASSERT_TRUE(WriteLogFolder(ZambleProfile(), "/data/logs"));
  // The value is read straight from the store, so the section and value name are pinned. A write
  // and read back alone would also pass if both sides used the same wrong name.
  EXPECT_EQ(profile.Store().GetString(ZambleProfile().SectionKey("Param"), "Log Dest:", ""),
            "/data/logs");
}

TEST(Endpoint0RequestTest, EmptyProfileGivesTheDefaults) {
  ScopedEmptyProfile profile;
  Endpoint0Fields f = ReadEndpoint0Fields(ZambleProfile());
  EXPECT_EQ(f.request, "0");
  EXPECT_EQ(f.value, "0");
  EXPECT_EQ(f.index, "0");
  EXPECT_EQ(f.length, "0");
  EXPECT_EQ(f.direction, "HOST-to-device");
  EXPECT_EQ(f.type, "Standard");
  EXPECT_EQ(f.recipient, "Device");
  EXPECT_EQ(RequestTypeText(BuildRequestType(f)), "00");
}

TEST(Endpoint0RequestTest, FieldsGoUnderTheirValueNames) {
  ScopedEmptyProfile profile;
  Endpoint0Fields f{"6", "0100", "0", "Device-to-host", "Vendor", "Interface", "12"};
  WriteEndpoint0Fields(ZambleProfile(), f, "");
  const std::string key = ZambleProfile().SectionKey("Cmd");
  // Comparing whole vectors fixes the order in which the names come back as well as the names
  // themselves.
  EXPECT_EQ(
      profile.Store().ValueNames(key),
      (std::vector<std::string>{"Req", "Value", "Index", "Data", "Dir", "RPT", "Type", "wlen"}));
  // The names are crossed: the type text is kept under "RPT" and the recipient text under "Type".
  // Renaming either to match its field would make profiles already written read back wrongly.
  EXPECT_EQ(profile.Store().GetString(key, "RPT", ""), "Vendor");
  EXPECT_EQ(profile.Store().GetString(key, "Type", ""), "Interface");
  Endpoint0Fields back = ReadEndpoint0Fields(ZambleProfile());
  EXPECT_EQ(back.value, "0100");
  EXPECT_EQ(back.direction, "Device-to-host");
}

TEST(Endpoint0RequestTest, ComboTextsSetTheirBits) {
  struct Case {
    const char* dir;
    const char* type;
    const char* recipient;
    uint8_t expected;
  };
  // The expected bytes are sums of the three parts: 0xC1 is 0x80 for IN, 0x40 for Vendor and 0x01
  // for Interface, and 0x23 is 0x00 for OUT, 0x20 for Class and 0x03 for Other.
  const Case cases[] = {
      {"Device-to-host", "Vendor", "Interface", 0xC1},
      {"HOST-to-device", "Class", "Other", 0x23},
      {"sideways", "Standard", "Endpoint", 0x82},  // any other direction text is IN
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildRequestType({"0", "0", "0", c.dir, c.type, c.recipient, "0"}), c.expected);
  }
  // A text that matches no item leaves its bits as they were.
  EXPECT_EQ(ApplyType(0xC1, "Bogus"), 0xC1);
  EXPECT_EQ(ApplyRecipient(0xC1, "Bogus"), 0xC1);
  // A matching text replaces the two type bits rather than adding to them: 0xC1 loses 0x40 and
  // keeps the direction and recipient, which gives 0x81.
  EXPECT_EQ(ApplyType(0xC1, "Standard"), 0x81);
}

TEST(Endpoint0RequestTest, FilterKeepsHexDigitsInOrder) {
  EXPECT_EQ(FilterHexDigits("1g"), "1");
  // The case of the digits is kept, and the "x", the minus sign and the blank are dropped from
  // wherever they stand.
  EXPECT_EQ(FilterHexDigits("x0a-F9 "), "0aF9");
  EXPECT_EQ(FilterHexDigits(""), "");
}

TEST(Endpoint0RequestTest, RequestIsBuiltAsTheDeviceIoSendsIt) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  ControlRequest r = BuildControlRequest(
      {"10", "0302", "0409", "Device-to-host", "Standard", "Device", "4"}, data);
  EXPECT_EQ(r.bmRequestType, 0x80);
  EXPECT_EQ(r.bRequest, 10);  // read as decimal
  // Unlike the request number, the value and index texts are read as hexadecimal.
  EXPECT_EQ(r.wValue, 0x0302);
  EXPECT_EQ(r.wIndex, 0x0409);
  EXPECT_EQ(r.wLength, 4);
  // The eight setup bytes come first with the 16-bit fields low byte first, so 0x0302 gives 2, 3
  // and 0x0409 gives 9, 4. Only four of the five data bytes follow, because the length field
  // decides.
  EXPECT_EQ(r.Bytes(), (std::vector<uint8_t>{0x80, 10, 2, 3, 9, 4, 4, 0, 1, 2, 3, 4}));
  // A data stage longer than the bytes given is zero-filled.
  ControlRequest z = BuildControlRequest({"1", "0", "0", "HOST-to-device", "Class", "Device", "A"},
                                         std::vector<uint8_t>{7});
  // The length "A" is hexadecimal ten, so the single byte given is followed by nine zeros.
  EXPECT_EQ(z.data, (std::vector<uint8_t>{7, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TestParamValuesTest, EmptyProfileGivesTheDefaults) {
  ScopedEmptyProfile profile;
  TestParamValues v = ReadTestParams(ZambleProfile(), "Bulk");
  EXPECT_EQ(v.packetSize, 32);
  EXPECT_EQ(v.iteration, 1);
  EXPECT_EQ(v.inFile, "");
  EXPECT_EQ(v.check, 1);
}

TEST(TestParamValuesTest, OutOfRangeValuesComeToTheSliderRange) {
  ScopedEmptyProfile profile;
  struct Case {
    int stored, packet, iteration;
  };
  // Each stored number goes to both values, whose upper ends differ: 51 is kept as a packet size
  // but cut to 50 as an iteration. The -5 row also shows that the sign survives storage, since a
  // large unsigned reading would give 100 and 50 instead of 1 and 1.
  const Case cases[] = {{0, 1, 1}, {-5, 1, 1}, {100, 100, 50}, {51, 51, 50}, {1000, 100, 50}};
  for (const Case& c : cases) {
    ZambleProfile().WriteProfileInt("ISO", "Packet Size:", c.stored);
    ZambleProfile().WriteProfileInt("ISO", "Iteration:", c.stored);
    TestParamValues v = ReadTestParams(ZambleProfile(), "ISO");
    EXPECT_EQ(v.packetSize, c.packet) << c.stored;
    EXPECT_EQ(v.iteration, c.iteration) << c.stored;
  }
}

TEST(TestParamValuesTest, WrittenValuesReadBackPerSection) {
  ScopedEmptyProfile profile;
  WriteTestParams(ZambleProfile(), "Intr", {64, 12, "/tmp/in.txt", 0});
  TestParamValues v = ReadTestParams(ZambleProfile(), "Intr");
  EXPECT_EQ(v.packetSize, 64);
  EXPECT_EQ(v.iteration, 12);
  EXPECT_EQ(v.inFile, "/tmp/in.txt");
  EXPECT_EQ(v.check, 0);
  EXPECT_TRUE(profile.SectionEmpty("Bulk"));
  // The number is stored as a DWORD and not as text, which a read through the same helper would
  // not reveal.
  EXPECT_EQ(profile.Store().GetDword(ZambleProfile().SectionKey("Intr"), "Packet Size:", 0), 64u);
}

TEST(TestParamValuesTest, UnitTextUsesTheSmallerPacketSize) {
  EXPECT_EQ(PacketUnitText(64, 512), "64 bytes/Unit");
  // The smaller size wins whichever argument holds it, and it is padded to two digits, so 8 shows
  // as "08".
  EXPECT_EQ(PacketUnitText(512, 8), "08 bytes/Unit");
  EXPECT_EQ(PacketTickFrequency(32), 3);
}

TEST(FileFilterTest, PairsBecomeQtNameFilters) {
  EXPECT_EQ(NameFiltersOf("Some Files (*.txt)|*.txt|All Files (*.*)|*.*||"),
            (std::vector<std::string>{"Some Files (*.txt)", "All Files (*.*)"}));
  // A description without its patterns gets them appended in parentheses, with blanks in place of
  // the semicolons, as Qt name filters expect. The descriptions above already carry theirs and
  // stay unchanged.
  EXPECT_EQ(NameFiltersOf("Images|*.png;*.bmp||"),
            (std::vector<std::string>{"Images (*.png *.bmp)"}));
  EXPECT_TRUE(NameFiltersOf("").empty());
}

}  // namespace
