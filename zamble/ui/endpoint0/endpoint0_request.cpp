/*
 * Converts the dialog's texts into a control request and moves them to and from the profile.
 * BuildControlRequest parses the fields and has BuildRequestType combine the three combo texts,
 * where each Apply function replaces only its own bits. The parsers stop at the first character
 * they do not accept instead of failing, so any text yields a request.
 */
#include "zamble/ui/endpoint0/endpoint0_request.h"

#include <algorithm>

#include "platform/base/format.h"

namespace {

// Matches the whole text, case included. The index found doubles as the bit value, so the order of
// the item arrays matters; -1 tells the caller to leave the bits alone.
int ItemIndex(std::span<const char* const> items, std::string_view text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (text == items[i]) return static_cast<int>(i);
  }
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Endpoint0Fields ReadEndpoint0Fields(const plat::reg::AppProfile& profile) {
  Endpoint0Fields f;
  // The field's own default is passed as the fallback, so an absent entry leaves it unchanged.
  f.request = profile.GetProfileString(kEndpoint0Section, "Req", f.request);
  f.value = profile.GetProfileString(kEndpoint0Section, "Value", f.value);
  f.index = profile.GetProfileString(kEndpoint0Section, "Index", f.index);
  f.direction = profile.GetProfileString(kEndpoint0Section, "Dir", f.direction);
  f.type = profile.GetProfileString(kEndpoint0Section, "RPT", f.type);
  f.recipient = profile.GetProfileString(kEndpoint0Section, "Type", f.recipient);
  f.length = profile.GetProfileString(kEndpoint0Section, "wlen", f.length);
  return f;
}

void WriteEndpoint0Fields(const plat::reg::AppProfile& profile, const Endpoint0Fields& fields,
                          std::string_view dataText) {
  profile.WriteProfileString(kEndpoint0Section, "Req", fields.request);
  profile.WriteProfileString(kEndpoint0Section, "Value", fields.value);
  profile.WriteProfileString(kEndpoint0Section, "Index", fields.index);
  profile.WriteProfileString(kEndpoint0Section, "Data", dataText);
  profile.WriteProfileString(kEndpoint0Section, "Dir", fields.direction);
  profile.WriteProfileString(kEndpoint0Section, "RPT", fields.type);
  profile.WriteProfileString(kEndpoint0Section, "Type", fields.recipient);
  profile.WriteProfileString(kEndpoint0Section, "wlen", fields.length);
}

uint8_t ApplyDirection(uint8_t requestType, std::string_view text) {
  uint8_t bit = text == kDirectionItems[0] ? 0 : 0x80;
  return static_cast<uint8_t>((requestType & 0x7F) | bit);
}

uint8_t ApplyType(uint8_t requestType, std::string_view text) {
  int i = ItemIndex(kTypeItems, text);
  if (i < 0) return requestType;
  // The old type is cleared before the new one goes in: "Vendor", index 2, gives 2 << 5 = 0x40.
  return static_cast<uint8_t>((requestType & ~0x60) | (i << 5));
}

uint8_t ApplyRecipient(uint8_t requestType, std::string_view text) {
  int i = ItemIndex(kRecipientItems, text);
  if (i < 0) return requestType;
  return static_cast<uint8_t>((requestType & ~0x1F) | i);
}

uint8_t BuildRequestType(const Endpoint0Fields& fields) {
  // Starting from 0 means that an unknown type or recipient text ends up as Standard or Device.
  uint8_t t = ApplyDirection(0, fields.direction);
  t = ApplyType(t, fields.type);
  return ApplyRecipient(t, fields.recipient);
}

std::string FilterHexDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (HexValue(c) >= 0) out += c;
  }
  return out;
}

std::string RequestTypeText(uint8_t requestType) {
  return plat::Format("%02X", requestType);
}

uint32_t ParseHex(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    int d = HexValue(c);
    if (d < 0) break;
    // Beyond eight digits the leading ones are shifted out, so the last eight count.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v;
}

uint32_t ParseDecimal(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

std::vector<uint8_t> ControlRequest::Bytes() const {
  std::vector<uint8_t> b(8 + data.size());
  b[0] = bmRequestType;
  b[1] = bRequest;
  b[2] = static_cast<uint8_t>(wValue);
  b[3] = static_cast<uint8_t>(wValue >> 8);
  b[4] = static_cast<uint8_t>(wIndex);
  b[5] = static_cast<uint8_t>(wIndex >> 8);
  b[6] = static_cast<uint8_t>(wLength);
  b[7] = static_cast<uint8_t>(wLength >> 8);
  std::copy(data.begin(), data.end(), b.begin() + 8);
  return b;
}

ControlRequest BuildControlRequest(const Endpoint0Fields& fields, std::span<const uint8_t> data) {
  ControlRequest r;
  r.bmRequestType = BuildRequestType(fields);
  // Read as decimal, "10" is 10 here, while in the three word fields it is 16.
  r.bRequest = static_cast<uint8_t>(ParseDecimal(fields.request));
  r.wValue = static_cast<uint16_t>(ParseHex(fields.value));
  r.wIndex = static_cast<uint16_t>(ParseHex(fields.index));
  // The cast keeps the low 16 bits: "123456" gives 0x3456.
  r.wLength = static_cast<uint16_t>(ParseHex(fields.length));
  // Sized and zeroed before the copy, which writes into existing elements. With length 3 and data
  // AA BB the result is AA BB 00; data beyond wLength is dropped.
  r.data.assign(r.wLength, 0);
  std::copy_n(data.begin(), std::min<size_t>(data.size(), r.wLength), r.data.begin());
  return r;
}
