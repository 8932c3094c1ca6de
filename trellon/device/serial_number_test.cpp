#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/scripted_message_boxes.h"
#include "platform/profile/profile.h"
#include "trellon/device/report_folder_test.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/test_support.h"
#include "trellon/res/trellon_strings.h"

namespace trellon {
namespace {

class SerialNumberTest : public testing::ReportFolderTest {
 protected:
  SerialNumberTest() {
    SetStationFilePath(dir.File("PC1.txt"));
    ini = dir.File("slot.ini");
    testing::WriteAll(ini, "[Customize Info]\n");
  }
  ~SerialNumberTest() override { SetStationFilePath(""); }
  std::unique_ptr<CSlotDevice> Device(const std::string& slotFile) {
    auto dev = std::make_unique<CSlotDevice>();
    testing::WriteAll(ini, slotFile);
    dev->m_ParamPath = ini;
    std::snprintf(dev->m_ParamPathText, sizeof dev->m_ParamPathText, "%s", ini.c_str());
    return dev;
  }
  std::string Assign(CSlotDevice& dev) {
    uint8_t serial[26] = {};
    dev.MakeDateCode(0, 5, serial + 2 + dev.m_SerialPrefixLength);
    dev.AssignSerialNumber(&cs, serial);
    std::string text;
    CSlotDevice::DecodeSerialDescriptor(dev.m_InfoBlock + 96, &text);
    return text;
  }
  plat::ScopedFakeClock clock;
  plat::ScriptedMessageBoxes boxes;
  std::string ini;
  plat::CriticalSection cs;
};

TEST_F(SerialNumberTest, DateCodeCharacters) {
  CSlotDevice dev;
  uint8_t code[12];
  ASSERT_EQ(dev.MakeDateCode(0x1A, 5, code), 0);
  plat::LocalTime t = plat::GetLocalTime();
  const char* hex = "0123456789ABCDEF";
  EXPECT_EQ(code[0], '9');
  EXPECT_EQ(code[1], '0');
  EXPECT_EQ(code[2], hex[(t.year - 2000) % 16]);
  EXPECT_EQ(code[3], hex[t.month]);
  EXPECT_EQ(code[4], hex[t.day / 16]);
  EXPECT_EQ(code[5], hex[t.day % 16]);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(code + 6), 6), "05001A");
}

TEST_F(SerialNumberTest, PackingAndExample) {
  auto dev = Device("[Customize Info]\n");
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "26",
                                  dir.File("PC1.txt").c_str());
  std::string text = Assign(*dev);
  ASSERT_EQ(text.size(), 12u);
  EXPECT_EQ(text.substr(0, 2), "90");
  EXPECT_EQ(text.substr(6), "05001A");
  EXPECT_EQ(dev->m_InfoBlock[96], 26);
  EXPECT_EQ(dev->m_InfoBlock[97], 3);
  EXPECT_EQ(dev->m_SerialValue, 26u);
  EXPECT_EQ(plat::GetPrivateProfileString("Customize Info", "Serial Number", "",
                                          dir.File("PC1.txt").c_str()),
            "27");

  auto prefixed = Device("[Customize Info]\n");
  std::strcpy(prefixed->m_SerialPrefix, "ABCDEF012345");
  prefixed->m_SerialPrefixLength = 12;
  text = Assign(*prefixed);
  EXPECT_EQ(prefixed->m_InfoBlock[96], 50);
  EXPECT_EQ(text.size(), 24u);
  EXPECT_EQ(text.substr(0, 12), "ABCDEF012345");
  EXPECT_EQ(prefixed->m_InfoBlock[98], 'A');  // character 0, low byte of unit 0
  EXPECT_EQ(prefixed->m_InfoBlock[99], '9');  // character 12, high byte of unit 0
}

// The range is given out once a day: the numbers carry the date, so after
// the counter went round a further drive of that day is refused instead of
// getting a number a drive of the day has already.
TEST_F(SerialNumberTest, RangeIsGivenOutOnceADay) {
  const std::string station = dir.File("PC1.txt");
  auto dev = Device("[Customize Info]\nStart Serial Number=100\nEnd Serial Number=105\n");
  std::vector<uint32_t> got;
  for (int i = 0; i < 6; ++i) {
    Assign(*dev);
    EXPECT_EQ(dev->m_Error, kNoResult);
    got.push_back(dev->m_SerialValue);
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{100, 101, 102, 103, 104, 105}));
  uint8_t serial[26] = {};
  EXPECT_EQ(dev->AssignSerialNumber(&cs, serial), 197);
  EXPECT_EQ(dev->m_Error, 197);
  EXPECT_EQ(dev->m_MessageText, "A: Serial numbers used up: the counter of " + station +
                                    " went round today; no number is given out twice!\r\n");
  EXPECT_NE(testing::ReadAll(dir.File("Report.txt")).find(dev->m_MessageText), std::string::npos);
  EXPECT_EQ(serial[0], 0);
  // A stored value outside the range restarts at its start, the next day.
  plat::WritePrivateProfileString("Customize Info", "Serial Number", "7", station.c_str());
  clock->Advance(24ull * 3600 * 1000);
  auto nextDay = Device("[Customize Info]\nStart Serial Number=100\nEnd Serial Number=105\n");
  Assign(*nextDay);
  EXPECT_EQ(nextDay->m_Error, kNoResult);
  EXPECT_EQ(nextDay->m_SerialValue, 100u);
}

TEST_F(SerialNumberTest, CounterWrapsStopForTheDay) {
  const std::string station = dir.File("PC1.txt");
  struct Case {
    const char* stored;
    bool decimal;
    const char* last;   // the counter characters of the day's last number
    uint32_t written;   // the counter stored after it
    const char* first;  // the first number of the next day
  };
  const Case cases[] = {{"65535", false, "FFFF", 0, "0000"}, {"9999", true, "9999", 10000, "0000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    plat::WritePrivateProfileString("Update", "Serial Wrap", nullptr, station.c_str());
    plat::WritePrivateProfileString("Customize Info", "Serial Number", c.stored, station.c_str());
    auto make = [&] {
      auto dev = Device("[Customize Info]\n");
      if (c.decimal) {
        dev->ident.rdPage[14] = 0xFD;
        dev->ident.rdPage[15] = 1;
      }
      return dev;
    };
    auto last = make();
    EXPECT_EQ(Assign(*last).substr(8), c.last);
    EXPECT_EQ(plat::GetPrivateProfileInt("Customize Info", "Serial Number", -1, station.c_str()),
              c.written);
    auto refused = make();
    Assign(*refused);
    EXPECT_EQ(refused->m_Error, 197);
    clock->Advance(24ull * 3600 * 1000);
    auto nextDay = make();
    EXPECT_EQ(Assign(*nextDay).substr(8), c.first);
    EXPECT_EQ(nextDay->m_Error, kNoResult);
  }
}

TEST_F(SerialNumberTest, SixteenSlotsNeverShareANumber) {
  constexpr int kSlots = 16;
  constexpr int kDrives = 12;
  std::vector<std::unique_ptr<CSlotDevice>> devices;
  for (int i = 0; i < kSlots; ++i) {
    devices.push_back(Device("[Customize Info]\nStart Serial Number=0x10\n"));
    devices.back()->ident.letter = static_cast<uint8_t>(3 + i);
  }
  std::vector<std::vector<std::string>> serials(kSlots);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSlots; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kDrives; ++n) {
        // Each job first loads its parameters (which rewrites the counter
        // outside the station's lock), then takes its number.
        devices[i]->LoadParameters();
        serials[i].push_back(Assign(*devices[i]));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& s : serials) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kSlots * kDrives));
}

// A counter that cannot be stored gives no number out: after a restart the
// stale counter would give it again. The drive fails with the reason, and
// numbers are given out again once the station file can be written.
TEST_F(SerialNumberTest, CounterThatCannotBeStoredGivesNoNumber) {
  // A station file below a plain file can be neither read nor written.
  testing::WriteAll(dir.File("blocker"), "");
  const std::string station = dir.File("blocker/PC1.txt");
  SetStationFilePath(station);
  for (int i = 0; i < 3; ++i) {
    auto dev = Device("[Customize Info]\nStart Serial Number=40\n");
    uint8_t serial[26] = {};
    EXPECT_EQ(dev->AssignSerialNumber(&cs, serial), 197);
    EXPECT_EQ(dev->m_Error, 197);
    EXPECT_EQ(dev->m_MessageText,
              "A: Cannot write the serial counter to " + station +
                  "; no serial number is given out until it can be stored!\r\n");
    EXPECT_EQ(serial[0], 0);
  }
  std::filesystem::remove(dir.File("blocker"));
  std::filesystem::create_directory(dir.File("blocker"));
  auto dev = Device("[Customize Info]\nStart Serial Number=40\n");
  dev->LoadParameters();
  Assign(*dev);
  EXPECT_EQ(dev->m_Error, kNoResult);
  const uint32_t given = dev->m_SerialValue;
  EXPECT_GE(given, 40u);
  EXPECT_EQ(plat::GetPrivateProfileInt("Customize Info", "Serial Number", -1, station.c_str()),
            given + 1);
}

TEST_F(SerialNumberTest, DescriptorDecoding) {
  std::string text = "x";
  const uint8_t notString[4] = {4, 2, 'A', 0};
  EXPECT_EQ(CSlotDevice::DecodeSerialDescriptor(notString, &text), 1);
  EXPECT_TRUE(text.empty());
  uint8_t tooLong[52] = {52, 3};
  EXPECT_EQ(CSlotDevice::DecodeSerialDescriptor(tooLong, &text), 1);
  const uint8_t empty[2] = {0, 3};
  EXPECT_EQ(CSlotDevice::DecodeSerialDescriptor(empty, &text), 0);
  EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace trellon
