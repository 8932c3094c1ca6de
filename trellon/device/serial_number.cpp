// Serial numbers: the date code of the PC clock, the station's counter and
// the packing of the number into the serial string descriptor.
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/profile/profile.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"
#include "trellon/device/station_counter.h"

namespace trellon {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// Stands for a counter that could not be read. It lies above any 16-bit range end, so such a
// counter falls back to the start number.
constexpr uint32_t kCounterUnread = 0x7FFFFFFF;

}  // namespace

// Writes twelve characters without a terminator: "90", one each for year and month, two for the
// day, two for the PC, four for the slot. 4 October 2007 with PC 5 and slot 0x1A gives
// "907A0405001A". AssignSerialNumber later puts its counter over the four slot characters.
int CSlotDevice::MakeDateCode(int slotIndex, uint32_t pcIndex, uint8_t* destination) {
  plat::LocalTime t = plat::GetLocalTime();
  // On a year before 2007 the destination stays untouched and m_Error is not set here, so the
  // caller has to look at the return value.
  if (t.year < 2007) {
    std::string text = plat::LoadString(msg::kSystemTimeError);
    plat::MessageBox(text, {}, plat::kMbOk | plat::kMbIconError);
    m_MessageText = plat::Format("%s!\r\n", text.c_str());
    m_Report->Append(StationReportPath(), m_MessageText);
    return -1;
  }
  // One hex digit repeats after 16 years: 2007 and 2023 both give 7.
  int year = (t.year - 2000) % 16;
  destination[0] = '9';
  destination[1] = '0';
  destination[2] = static_cast<uint8_t>(kHex[year]);
  destination[3] = static_cast<uint8_t>(kHex[t.month & 0xF]);
  destination[4] = static_cast<uint8_t>(kHex[(t.day / 16) & 0xF]);
  destination[5] = static_cast<uint8_t>(kHex[t.day % 16]);
  destination[6] = static_cast<uint8_t>(kHex[(pcIndex >> 4) & 0xF]);
  destination[7] = static_cast<uint8_t>(kHex[pcIndex & 0xF]);
  for (int i = 0; i < 4; ++i) {
    destination[8 + i] = static_cast<uint8_t>(kHex[(slotIndex >> (12 - 4 * i)) & 0xF]);
  }
  return 0;
}

// Needs the date code already in place behind the two header bytes and the prefix, and a buffer of
// 14 bytes plus the prefix. On a refusal it returns the error id and leaves both the buffer and
// the information block untouched. `lock` may be null.
int CSlotDevice::AssignSerialNumber(plat::CriticalSection* lock, uint8_t* serialBuffer) {
  const std::string station = StationFilePath();
  const bool decimal = ident.rdPage[14] == 0xFD && ident.rdPage[15] != 0xFF;
  uint32_t value = kCounterUnread;
  // Carries a refusal out of the locked part, so that SetError writes the report after both locks
  // are released.
  std::string refused;
  if (lock) lock->Enter();
  {
    // Also taken by the parameter load, which rewrites the counter outside
    // the station's lock.
    plat::ScopedLock counterLock(StationCounterLock());
    for (int i = 0; i < 25 && value == kCounterUnread; ++i) {
      value = ReadStationCounter(station, kCounterUnread);
      plat::Sleep(2);
    }
    plat::Trace("%c: serial number to be assigned: %X\r\n", Letter(), value);
    uint32_t start = static_cast<uint32_t>(
        paramInt("Customize Info", "Start Serial Number", static_cast<int>(kNoStartSerial)));
    uint32_t end = static_cast<uint32_t>(
        paramInt("Customize Info", "End Serial Number", static_cast<int>(kNoStartSerial)));
    start = start == kNoStartSerial ? 0 : start % 0x10000;
    end = end == kNoStartSerial ? 0xFFFF : end % 0x10000;
    // Catches the unread marker too. With the range 100 to 105, a stored 7 becomes 100.
    if (value < start || value > end) value = start;
    if (decimal && value > 9999) value = 0;
    uint32_t next = (value + 1) % 0x10000;
    // After 105 in the range 100 to 105, next would be 106 and returns to 100, which makes `wraps`
    // true.
    if (next > end) next = start;
    const int64_t nowSeconds = plat::clock().UnixMs() / 1000;
    // The number carries the date: once the counter went round, its values
    // of this day are given out already.
    const bool wraps = decimal ? value >= 9999 : next != value + 1;
    // The last number of a range is still given out. Its wrap is marked before the counter is
    // stored, so a later call that day is refused here.
    if (CounterWrappedToday(station, nowSeconds)) {
      refused = plat::Format(
          "%c: Serial numbers used up: the counter of %s went round today; no number is given "
          "out twice!\r\n",
          Letter(), station.c_str());
    } else if (wraps && !MarkCounterWrapped(station, nowSeconds)) {
      refused = plat::Format(
          "%c: Cannot write the serial counter to %s; no serial number is given out until it "
          "can be stored!\r\n",
          Letter(), station.c_str());
    } else {
      std::string text = plat::Format("%lu", static_cast<unsigned long>(next));
      bool stored = false;
      for (int attempt = 0; attempt < 25 && !stored; ++attempt) {
        stored = WriteStationCounter(station, text, next);
        plat::Sleep(2);
        int64_t ms = plat::clock().UnixMs();
        int64_t daySeconds = (ms / 1000) % 86400;
        plat::Trace("%c: (%d:%02d:%02d.%03d) next available serial number: %s\r\n", Letter(),
                    static_cast<int>(daySeconds / 3600), static_cast<int>(daySeconds / 60 % 60),
                    static_cast<int>(daySeconds % 60), static_cast<int>(ms % 1000), text.c_str());
      }
      // A number whose successor was not stored would be given out again
      // after a restart: the drive does not get it.
      if (!stored) {
        refused = plat::Format(
            "%c: Cannot write the serial counter to %s; no serial number is given out until it "
            "can be stored!\r\n",
            Letter(), station.c_str());
      } else if (wraps) {
        plat::Trace("%c: serial counter went round after %X\r\n", Letter(), value);
      }
    }
    m_SerialValue = value;
  }
  if (lock) lock->Leave();
  if (!refused.empty()) {
    SetError(msg::kWriteInfoChangeSerial, refused);
    return msg::kWriteInfoChangeSerial;
  }

  const int p = m_SerialPrefixLength;
  uint8_t* counter = serialBuffer + 2 + p + 8;
  if (decimal) {
    std::string digits = plat::Format("%04u", value);
    std::memcpy(counter, digits.data(), 4);
  } else {
    for (int i = 0; i < 4; ++i) {
      counter[i] = static_cast<uint8_t>(kHex[(value >> (12 - 4 * i)) & 0xF]);
    }
  }
  std::memcpy(serialBuffer + 2, m_SerialPrefix, static_cast<size_t>(p));
  serialBuffer[1] = 3;
  // Two header bytes plus two for each of the p + 12 characters: 26 without a prefix, 50 with a
  // prefix of 12, the most DecodeSerialDescriptor accepts.
  serialBuffer[0] = static_cast<uint8_t>(2 * p + 26);
  m_InfoBlock[96] = serialBuffer[0];
  m_InfoBlock[97] = serialBuffer[1];
  for (int k = 0; k < p + 12; ++k) {
    // The first twelve characters take the low bytes of the units, later ones the high bytes:
    // character 0 goes to 98, 12 to 99, 13 to 101. The prefix must not exceed 12, or character 24
    // would overwrite character 1.
    m_InfoBlock[98 + 2 * (k % 12) + k / 12] = serialBuffer[2 + k];
  }
  return 0;
}

int CSlotDevice::DecodeSerialDescriptor(const uint8_t* descriptor, std::string* text) {
  text->clear();
  if (descriptor[1] != 3 || descriptor[0] > 50) return 1;
  int n = descriptor[0] >= 2 ? (descriptor[0] - 2) / 2 : 0;
  for (int k = 0; k < n; ++k) {
    // Undoes the interleaving. Even at length 50, k ends at 23, so nothing past byte 25 is read.
    text->push_back(static_cast<char>(descriptor[2 + 2 * (k % 12) + k / 12]));
  }
  return 0;
}

}  // namespace trellon
