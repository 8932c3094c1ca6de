/*
 * Renders one item of the bus tree as readable text. RenderNode is the entry: it clears the buffer
 * and chooses the parts by which fields the record has, and the text then goes through AppendText
 * and AppendPiece into the buffer and, if set, the row callback. RenderConfiguration walks the
 * descriptor block and checks each length before it calls a renderer; the renderers themselves
 * read fixed offsets unchecked and depend on that. String indexes are resolved from the list the
 * walk has already read, so rendering needs no device.
 */
#include "zamble/usb/descriptor_text.h"

#include <cstdarg>

#include "platform/base/format.h"
#include "zamble/usb/usb_names.h"
#include "zamble/usb/utf8_text.h"

namespace zamble {

namespace {

// The limit for one appended piece in the text buffer; the shorter row limit below applies only to
// what the callback gets.
constexpr size_t kPieceChars = 1023;
constexpr size_t kRowChars = 255;
constexpr size_t kStringTextBytes = 127;

// The device's own speed where the walk found it; else the low-speed flag,
// and a USB 2.0 device below an enhanced controller counts as high speed.
const char* SpeedName(const PortConnectionRecord& c) {
  // An unknown speed, or a byte outside the enum, leaves the switch and falls back to the flags
  // below.
  switch (c.Speed()) {
    case DeviceSpeed::kLow:
      return "Low";
    case DeviceSpeed::kFull:
      return "Full";
    case DeviceSpeed::kHigh:
      return "High";
    case DeviceSpeed::kUnknown:
      break;
  }
  if (c.LowSpeed() != 0) return "Low";
  // A device with bcdUSB 0x0200 is "High" when the enhanced flag is set and "Full" when it is 0,
  // as it is below a controller found by number.
  return c.BcdUsb() >= 0x0200 && c.EnhancedFlag() != 0 ? "High" : "Full";
}

}  // namespace

// Formats the whole piece and leaves the cutting to AppendPiece. Text from a device or the
// registry must be passed as an argument, never as the format, since a percent sign in it would be
// taken for a conversion.
void DescriptorText::AppendText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string piece = plat::FormatV(format, args);
  va_end(args);
  AppendPiece(piece);
}

// Each call gives one row. The row is cut from the already shortened piece, so a piece of 300
// plain characters is whole in the buffer while the callback gets the first 255. Cutting goes
// through Utf8Prefix because the text is UTF-8.
void DescriptorText::AppendPiece(const std::string& whole) {
  std::string piece = Utf8Prefix(whole, kPieceChars);
  text_ += piece;
  if (rows_) rows_(Utf8Prefix(piece, kRowChars));
}

void DescriptorText::RenderNode(const std::string& itemText, const BusNodeRecord* record) {
  ResetTextBuffer();
  if (record == nullptr) {
    AppendText("%s\r\n", itemText.c_str());
    return;
  }
  const std::string hubName = record->hubName.value_or("");
  // A record without a connection is a root hub, which hangs on no port, so there is nothing more
  // to show after its hub data.
  if (!record->connection) {
    AppendText("Root Hub: %s\r\n", hubName.c_str());
    // The first 4 bytes of the node information come before the hub descriptor; RenderHubInfo
    // counts its offsets from the descriptor.
    if (record->nodeInformation) RenderHubInfo(record->nodeInformation->data() + 4);
    return;
  }
  if (record->nodeInformation) {
    AppendText("External Hub: %s\r\n", hubName.c_str());
    RenderHubInfo(record->nodeInformation->data() + 4);
  }
  RenderConnection(*record->connection, record->strings);
  // An empty block, or one with nothing after the request header, renders nothing.
  if (record->configuration.size() > kDescriptorRequestHeader) {
    RenderConfiguration(record->configuration.data() + kDescriptorRequestHeader,
                        record->configuration.size() - kDescriptorRequestHeader, record->strings);
  }
}

// `hub` must point into a full node information block: index 71 is past the hub descriptor, at
// byte 4 + 71 = 75, the last of the 76.
void DescriptorText::RenderHubInfo(const uint8_t* hub) {
  AppendText("Hub Power:               %s\r\n", hub[71] != 0 ? "Bus Power" : "Self Power");
  AppendText("Number of Ports:         %d\r\n", hub[2]);
  // Bits 0-1 give the power switching, bit 2 the compound device and bits 3-4 the over-current
  // protection. 0x0009 reads as individual switching, not compound, individual protection.
  uint16_t characteristics = Get16(hub + 3);
  switch (characteristics & 3) {
    case 0:
      AppendText("Power switching:         Ganged\r\n");
      break;
    case 1:
      AppendText("Power switching:         Individual\r\n");
      break;
    default:
      AppendText("Power switching:         None\r\n");
      break;
  }
  if ((characteristics & 4) == 0) {
    AppendText("Compound device:         No\r\n");
  } else {
    AppendText("Compound device:         Yes\r\n");
  }
  switch ((characteristics >> 3) & 3) {
    case 0:
      AppendText("Over-current Protection: Global\r\n");
      break;
    case 1:
      AppendText("Over-current Protection: Individual\r\n");
      break;
    default:
      AppendText("No Over-current Protection (Bus Power Only)\r\n");
      break;
  }
  AppendText("\r\n");
}

void DescriptorText::RenderConnection(const PortConnectionRecord& c,
                                      const DeviceStringList& strings) {
  // Only status 0 ends here. A port whose device failed still shows its descriptor bytes, with the
  // status name after them.
  if (c.ConnectionStatus() == 0) {
    AppendText("ConnectionStatus: NoDeviceConnected\r\n");
    return;
  }
  const uint8_t* d = c.DeviceDescriptor();
  AppendText("*** Device Descriptor:\r\n");
  AppendText("bcdUSB: 0x%04X\r\n", Get16(d + 2));
  AppendText("bDeviceClass: 0x%02X\r\n", d[4]);
  AppendText("bDeviceSubClass: 0x%02X\r\n", d[5]);
  AppendText("bDeviceProtocol: 0x%02X\r\n", d[6]);
  AppendText("bMaxPacketSize0: 0x%02X (%d)\r\n", d[7], d[7]);
  uint16_t vendor = Get16(d + 8);
  // The lookup gives null for a vendor it doesn't know, and then the number stands alone.
  if (const char* name = LookupVendorName(vendor)) {
    AppendText("idVendor: 0x%04X (%s)\r\n", vendor, name);
  } else {
    AppendText("idVendor: 0x%04X\r\n", vendor);
  }
  AppendText("idProduct: 0x%04X\r\n", Get16(d + 10));
  AppendText("bcdDevice: 0x%04X\r\n", Get16(d + 12));
  AppendText("iManufacturer: 0x%02X\r\n", d[14]);
  // Index 0 means that the device names no string. Without the test the language list, stored
  // under index 0, would be printed as the manufacturer.
  if (d[14] != 0) RenderStrings(d[14], strings);
  AppendText("iProduct: 0x%02X\r\n", d[15]);
  if (d[15] != 0) RenderStrings(d[15], strings);
  AppendText("iSerialNumber: 0x%02X\r\n", d[16]);
  if (d[16] != 0) RenderStrings(d[16], strings);
  AppendText("bNumConfigurations: 0x%02X\r\n", d[17]);
  AppendText("%s", "");
  AppendText("*** ConnectionStatus: %s\r\n", ConnectionStatusName(c.ConnectionStatus()).c_str());
  AppendText("Current Config Value: 0x%02X\r\n", c.CurrentConfigurationValue());
  AppendText("Device Bus Speed: %s\r\n", SpeedName(c));
  AppendText("Device Address: 0x%02X\r\n", c.DeviceAddress());
  AppendText("Open Pipes: %2d\r\n", static_cast<int>(c.NumberOfOpenPipes()));
  RenderPipes(c.NumberOfOpenPipes(), c);
}

// `count` is the driver's number and may be larger than the record: with 20 open pipes, eight
// endpoints are printed. A ninth entry would be read from byte 123, which is the symbolic name.
void DescriptorText::RenderPipes(uint32_t count, const PortConnectionRecord& c) {
  // The record keeps the first eight pipe entries.
  uint32_t kept = std::min<uint32_t>(count, kRecordPipes);
  // A pipe entry starts with an endpoint descriptor, so the same renderer serves. It reads no
  // further than byte 8, which is inside the 11-byte entry even when bLength isn't 7.
  for (uint32_t i = 0; i < kept; ++i) RenderEndpointDescriptor(c.Pipe(static_cast<int>(i)));
}

void DescriptorText::RenderConfiguration(const uint8_t* start, size_t size,
                                         const DeviceStringList& strings) {
  // With fewer than 4 bytes there is no wTotalLength to read; the total of 0 then gives the
  // message below and no walk.
  size_t total = size >= 4 ? Get16(start + 2) : 0;
  if (total > size) {
    AppendText("\r\nInvalid Configuration: wTotalLength 0x%04X is beyond the 0x%04X bytes read\r\n",
               static_cast<unsigned>(total), static_cast<unsigned>(size));
    // The walk goes on over the bytes that are really there and reports the descriptor that is cut
    // off.
    total = size;
  } else if (total == 0) {
    AppendText("\r\nInvalid Configuration: wTotalLength 0x0000\r\n");
  }
  // Class and subclass of the latest well-formed interface. They carry over from one descriptor to
  // the next, because a class-specific descriptor can be understood only by the interface before
  // it.
  uint8_t interfaceClass = 0;
  uint8_t interfaceSubClass = 0;
  size_t at = 0;
  while (at < total) {
    const uint8_t* d = start + at;
    size_t left = total - at;
    // The loop condition leaves at least one byte, so this is exactly one: a length without a
    // type.
    if (left < 2) {
      AppendText("\r\nTruncated Descriptor: 1 byte left at offset 0x%04X\r\n",
                 static_cast<unsigned>(at));
      return;
    }
    uint8_t length = d[0];
    if (length < 2) {
      // A length that does not advance ends the walk.
      AppendText("\r\nInvalid Descriptor: bLength 0x%02X at offset 0x%04X\r\n", length,
                 static_cast<unsigned>(at));
      return;
    }
    // A bLength of 9 with 4 bytes left shows those 4 bytes and ends the walk, since no later
    // descriptor can be located.
    if (length > left) {
      AppendText("\r\nTruncated Descriptor: bLength 0x%02X at offset 0x%04X, %u bytes left\r\n",
                 length, static_cast<unsigned>(at), static_cast<unsigned>(left));
      AppendHexBytes(d, left);
      return;
    }
    switch (d[1]) {
      case 2:
        // The length must match because the renderer reads up to d[8] without checks; any other
        // length is dumped as raw bytes.
        if (length == 9) {
          RenderConfigDescriptor(d, strings);
        } else {
          RenderUnknownDescriptor(d);
        }
        break;
      case 4:
        // The 11-byte form adds a two-byte field at the end, which the renderer reads only when
        // d[0] is 11.
        if (length == 9 || length == 11) {
          interfaceClass = d[5];
          interfaceSubClass = d[6];
          RenderInterfaceDescriptor(d, strings);
        } else {
          RenderUnknownDescriptor(d);
        }
        break;
      case 5:
        // Seven bytes is the standard endpoint; the 9-byte form has two more and is printed with
        // an extra line.
        if (length == 7 || length == 9) {
          RenderEndpointDescriptor(d);
        } else {
          RenderUnknownDescriptor(d);
        }
        break;
      // Each class descriptor takes 3 bytes after the first 6, so two of them need 6 + 3 * 2 = 12;
      // a bLength of 9 with a count of 2 is dumped instead.
      case 0x21:
        // The class descriptors it counts must lie inside it.
        if (length >= 9 && 6u + 3u * d[5] <= length) {
          RenderHidDescriptor(d);
        } else {
          RenderUnknownDescriptor(d);
        }
        break;
      default:
        // The audio renderer is asked only below an interface of class 1. When it returns false
        // the descriptor is dumped like any other unknown one.
        if (interfaceClass != 1 || !RenderAudioDescriptor(d, interfaceSubClass)) {
          RenderUnknownDescriptor(d);
        }
        break;
    }
    // The length is at least 2 and at most what is left, so the walk advances and never passes the
    // total.
    at += length;
  }
}

void DescriptorText::RenderConfigDescriptor(const uint8_t* d, const DeviceStringList& strings) {
  AppendText("%s", "");
  AppendText("*** Configuration Descriptor:\r\n");
  AppendText("wTotalLength:       0x%04X\r\n", Get16(d + 2));
  AppendText("bNumInterfaces:     0x%02X\r\n", d[4]);
  AppendText("bConfigurationValue:  0x%02X\r\n", d[5]);
  AppendText("iConfiguration:       0x%02X\r\n", d[6]);
  if (d[6] != 0) RenderStrings(d[6], strings);
  // The line is built up in steps and appended once, so the callback gets it as a single row. 0xE0
  // gives "(Self Powered) (Remote Wakeup)".
  std::string line = plat::Format("bmAttributes:  0x%02X", d[7]);
  line = plat::Format((d[7] & 0x40) != 0 ? "%s (Self Powered)" : "%s (Bus Powered)", line.c_str());
  if ((d[7] & 0x20) != 0) line = plat::Format("%s (Remote Wakeup)", line.c_str());
  AppendText("%s\r\n", line.c_str());
  // The byte counts units of 2 mA: 50 is shown as 0x32 and 100.
  AppendText("MaxPower:             0x%02X (%d Ma)\r\n", d[8], d[8] * 2);
}

void DescriptorText::RenderInterfaceDescriptor(const uint8_t* d, const DeviceStringList& strings) {
  AppendText("%s", "");
  AppendText("*** Interface Descriptor:\r\n");
  AppendText("bInterfaceNumber:     0x%02X\r\n", d[2]);
  AppendText("bAlternateSetting:    0x%02X\r\n", d[3]);
  AppendText("bNumEndpoints:        0x%02X\r\n", d[4]);
  AppendText("bInterfaceClass:      0x%02X\r\n", d[5]);
  if (d[5] == 1) AppendText(" (Audio)\r\n");
  if (d[5] == 3) AppendText(" (HID)\r\n");
  if (d[5] == 9) AppendText(" (Hub)\r\n");
  AppendText("bInterfaceSubClass:   0x%02X", d[6]);
  if (d[5] == 1) {
    if (d[6] == 1) AppendText(" (Audio Control)\r\n");
    if (d[6] == 2) AppendText(" (Audio Streaming)\r\n");
    if (d[6] == 3) AppendText(" (MIDI Streaming)\r\n");
  }
  AppendText("bInterfaceProtocol:   0x%02X\r\n", d[7]);
  AppendText("iInterface:           0x%02X\r\n", d[8]);
  if (d[8] != 0) RenderStrings(d[8], strings);
  if (d[0] == 11) AppendText("wNumClasses:        0x%04X\r\n", Get16(d + 9));
}

void DescriptorText::RenderEndpointDescriptor(const uint8_t* d) {
  AppendText("%s", "");
  AppendText("*** Endpoint Descriptor:\r\n");
  // Bit 7 is the direction and the low four bits are the number, so 0x81 is shown as IN with
  // address 0x01.
  AppendText("bEndpointAddress:     0x%02X(%s , Address: 0x%02X)\r\n", d[2],
             (d[2] & 0x80) != 0 ? "IN" : "OUT", d[2] & 0x0F);
  switch (d[3] & 3) {
    case 0:
      AppendText("Transfer Type:         Control\r\n");
      break;
    case 1:
      AppendText("Transfer Type:     Isochronous\r\n");
      break;
    case 2:
      AppendText("Transfer Type:            Bulk\r\n");
      break;
    default:
      AppendText("Transfer Type:       Interrupt\r\n");
      break;
  }
  uint16_t size = Get16(d + 4);
  AppendText("wMaxPacketSize:       0x%04X (%d)\r\n", size, size);
  // The low 11 bits are the packet size and bits 11-12 the extra transactions per microframe.
  // 0x1400 gives a size of 0x400 (1024) and a HighBandWidth of 2.
  AppendText("( MaxPacketSize = 0x%04X (%d);HighBandWidth = %d )\r\n", size & 0x7FF, size & 0x7FF,
             (size >> 11) & 3);
  if (d[0] == 7) {
    AppendText("bInterval:                    0x%02X\r\n", d[6]);
  } else {
    AppendText("wInterval:                    0x%04X\r\n", Get16(d + 6));
    AppendText("bSyncAddress:                 0x%02X\r\n", d[8]);
  }
}

void DescriptorText::RenderHidDescriptor(const uint8_t* d) {
  AppendText("\r\nHID Descriptor:\r\n");
  AppendText("bcdHID:             0x%04X\r\n", Get16(d + 2));
  AppendText("bCountryCode:         0x%02X\r\n", d[4]);
  AppendText("bNumDescriptors:      0x%02X\r\n", d[5]);
  // The caller has checked that all counted entries fit. Entry i has its type at 6 + 3 * i and its
  // length in the two bytes after that, so the second begins at byte 9.
  for (int i = 0; i < d[5]; ++i) {
    AppendText("bDescriptorType:      0x%02X\r\n", d[6 + 3 * i]);
    AppendText("wDescriptorLength:  0x%04X\r\n", Get16(d + 7 + 3 * i));
  }
}

// Prints every stored language of the index, one after the other, and nothing when the string
// wasn't read.
void DescriptorText::RenderStrings(uint8_t index, const DeviceStringList& strings) {
  for (const DeviceStringRecord& s : strings) {
    if (s.descriptorIndex != index) continue;
    // The smaller of bLength and the bytes held is used: a bLength of 10 with 6 bytes stored gives
    // length 6 and a payload of 4.
    size_t length =
        s.descriptor.empty() ? 0 : std::min<size_t>(s.descriptor[0], s.descriptor.size());
    size_t payload = length >= 2 ? length - 2 : 0;
    // Only a descriptor with characters has a payload to point at.
    const uint8_t* p = payload > 0 ? s.descriptor.data() + 2 : nullptr;
    if (rawString_) {
      AppendText("String Descriptor:\r\n");
      AppendText("LanguageID:         0x%04X\r\n", s.languageId);
      AppendText("bLength:              0x%02X\r\n", static_cast<unsigned>(length));
      std::string line;
      for (size_t i = 0; i < payload; ++i) {
        plat::AppendFormat(line, "%02X ", p[i]);
        // Raw bytes are gathered into lines of 16. A payload of 20 gives one full line here and
        // the remaining 4 bytes after the loop.
        if (i % 16 == 15) {
          AppendText("%s\r\n", line.c_str());
          line.clear();
        }
      }
      if (!line.empty()) AppendText("%s\r\n", line.c_str());
    } else {
      // An odd last byte is dropped, so 3 bytes give one unit. Without a payload the count is 0
      // and the null pointer is never read.
      const size_t units = payload / 2;
      std::string text = Utf16LeToUtf8(p, units);
      // A string longer than the conversion buffer converts to nothing.
      if (units > kStringTextBytes) text.clear();
      AppendText("0x%04X: \"%s\"\r\n", s.languageId, text.c_str());
    }
  }
}

// Dumps the whole descriptor with its two header bytes. d[0] bytes must be readable, which the
// length checks in RenderConfiguration ensure.
void DescriptorText::RenderUnknownDescriptor(const uint8_t* d) {
  AppendText("\r\nUnknown Descriptor:\r\n");
  AppendText("bDescriptorType:      0x%02X\r\n", d[1]);
  AppendText("bLength:              0x%02X\r\n", d[0]);
  AppendHexBytes(d, d[0]);
}

// Each byte is appended as its own piece, so the callback is called per byte. 16 bytes end with
// the break made in the loop, 18 with the one after it, and a count of 0 prints nothing.
void DescriptorText::AppendHexBytes(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    AppendText("%02X ", data[i]);
    if (i % 16 == 15) AppendText("\r\n");
  }
  if (count % 16 != 0) AppendText("\r\n");
}

}  // namespace zamble
