// The control request that the endpoint-0 command dialog edits: the setup
// fields as the dialog holds them (texts), how they are kept in section "Cmd"
// of the profile, how bmRequestType follows the three combo texts, and the
// request they describe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/app_profile.h"

inline constexpr const char kEndpoint0Section[] = "Cmd";

// Combo items and the bmRequestType bits they set.
inline constexpr const char* kDirectionItems[] = {"HOST-to-device", "Device-to-host"};
inline constexpr const char* kTypeItems[] = {"Standard", "Class", "Vendor"};
inline constexpr const char* kRecipientItems[] = {"Device", "Interface", "Endpoint", "Other"};

struct Endpoint0Fields {
  std::string request = "0";  // bRequest
  std::string value = "0";    // wValue
  std::string index = "0";    // wIndex
  std::string direction = kDirectionItems[0];
  std::string type = kTypeItems[0];
  std::string recipient = kRecipientItems[0];
  std::string length = "0";  // wLength
};

// Maximum lengths of the edit texts.
inline constexpr size_t kRequestMaxChars = 2;
inline constexpr size_t kWordMaxChars = 4;

// The seven values, each with its default when absent.
Endpoint0Fields ReadEndpoint0Fields(const plat::reg::AppProfile& profile);
// Writes "Req", "Value", "Index", "Data", "Dir", "RPT", "Type" and "wlen".
void WriteEndpoint0Fields(const plat::reg::AppProfile& profile, const Endpoint0Fields& fields,
                          std::string_view dataText);

// Bit 7: 0 for "HOST-to-device", 1 for any other text.
uint8_t ApplyDirection(uint8_t requestType, std::string_view text);
// Bits 5-6 from "Standard", "Class", "Vendor"; another text leaves them.
uint8_t ApplyType(uint8_t requestType, std::string_view text);
// Bits 0-4 from "Device", "Interface", "Endpoint", "Other"; another text
// leaves them.
uint8_t ApplyRecipient(uint8_t requestType, std::string_view text);
uint8_t BuildRequestType(const Endpoint0Fields& fields);

// The characters 0-9, a-f and A-F of `text`, in order.
std::string FilterHexDigits(std::string_view text);
// "%02X".
std::string RequestTypeText(uint8_t requestType);
// The leading hexadecimal digits of `text` as a number (0 without any).
uint32_t ParseHex(std::string_view text);
uint32_t ParseDecimal(std::string_view text);

struct ControlRequest {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;
  std::vector<uint8_t> data;  // exactly wLength bytes

  // The 8 setup bytes (words little-endian) followed by the data.
  std::vector<uint8_t> Bytes() const;
};

// The request as the device I/O sends it: bRequest read as decimal, wValue,
// wIndex and wLength as hexadecimal, the data stage at most wLength bytes of
// `data`, zero-filled up to wLength.
ControlRequest BuildControlRequest(const Endpoint0Fields& fields, std::span<const uint8_t> data);
