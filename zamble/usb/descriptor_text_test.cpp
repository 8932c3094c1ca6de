/*
 * Compares rendered USB descriptor text, byte for byte in most cases, with text built here from
 * the same raw bytes. Small builders make configuration blocks, string records and a device port
 * record, and matching text constants hold the expected lines, so a changed space or line break in
 * the output fails many cases at once. RenderNode starts from an empty text buffer, while the
 * string renderer adds to what is there; tests that call the latter repeatedly therefore reset the
 * buffer in between. Some tests also collect the rows given to the sink, and the later ones feed
 * short or lying lengths from heap buffers of exactly the block's size.
 */
#include "zamble/usb/descriptor_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>

#include "platform/base/format.h"
#include "zamble/usb/usb_names.h"
#include "zamble/usb/utf8_text.h"

namespace zamble {
namespace {

using Bytes = std::vector<uint8_t>;

// A 7-byte endpoint descriptor: address 0x81 has the top bit set, so it is IN endpoint 1;
// attributes 3 mean interrupt; the packet size is low byte first, 8, 0, so 8; the interval is 10.
// It serves both inside configuration blocks and as the open pipe in DevicePort, which copies
// exactly 7 bytes of it.
const Bytes kInterruptEndpoint = {7, 5, 0x81, 3, 8, 0, 10};
// The text of kInterruptEndpoint, shared by the configuration and pipe tests, so both paths must
// show an endpoint alike. The bInterval line belongs to the 7-byte form; a 9-byte endpoint ends
// with wInterval and bSyncAddress instead, as the storage case expects.
const char* const kInterruptEndpointText =
    "*** Endpoint Descriptor:\r\n"
    "bEndpointAddress:     0x81(IN , Address: 0x01)\r\n"
    "Transfer Type:       Interrupt\r\n"
    "wMaxPacketSize:       0x0008 (8)\r\n"
    "( MaxPacketSize = 0x0008 (8);HighBandWidth = 0 )\r\n"
    "bInterval:                    0x0A\r\n";

// A configuration block: the configuration descriptor (wTotalLength set to
// the block's size unless given) followed by the other descriptors.
Bytes Config(uint8_t attributes, const std::vector<Bytes>& rest, int total = -1) {
  // Bytes 2 and 3 are left zero for the total, which is not known until the rest is appended. The
  // last byte counts units of 2 mA, so 50 shows as 100. One interface is claimed whatever follows,
  // and ConfigHead expects just that.
  Bytes b = {9, 2, 0, 0, 1, 1, 0, attributes, 50};
  for (const Bytes& d : rest) b.insert(b.end(), d.begin(), d.end());
  // Any negative total selects the real size; zero must stay usable as a value because one case
  // tests it. The number is stored low byte first, so a block of 34 bytes gets 0x22, 0x00.
  Put16(&b[2], total < 0 ? static_cast<uint32_t>(b.size()) : static_cast<uint32_t>(total));
  return b;
}

// Builds the expected text of the 9 bytes that Config starts with. Total and attribute text are
// the parts that vary; the other values repeat Config's constants, so the two must change
// together. The result stays well below the 512 characters, beyond which snprintf would cut it and
// the comparisons would fail.
std::string ConfigHead(uint16_t total, const char* attributes) {
  char head[512];
  std::snprintf(head, sizeof head,
                "*** Configuration Descriptor:\r\n"
                "wTotalLength:       0x%04X\r\n"
                "bNumInterfaces:     0x01\r\n"
                "bConfigurationValue:  0x01\r\n"
                "iConfiguration:       0x00\r\n"
                "bmAttributes:  %s\r\n"
                "MaxPower:             0x32 (100 Ma)\r\n",
                total, attributes);
  return head;
}

// Makes a string descriptor: length, type 3, then two bytes per character with the high byte zero.
// The length is a single byte, so 126 characters is the limit: 2 + 2 * 126 = 254, while 127 would
// give 256 and wrap to 0. Use WideString for characters above 0xFF.
DeviceStringRecord String(uint8_t index, uint16_t language, const std::string& text) {
  DeviceStringRecord r;
  r.descriptorIndex = index;
  r.languageId = language;
  r.descriptor = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) {
    r.descriptor.push_back(static_cast<uint8_t>(c));
    r.descriptor.push_back(0);
  }
  return r;
}

// One block and the exact text it must give. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits and underscores, as googletest demands.
struct ConfigCase {
  const char* name;
  Bytes block;
  std::string expected;
};

class ConfigurationText : public ::testing::TestWithParam<ConfigCase> {};

// The same two strings go to every case. Index 4 gives the storage case its "Bulk" line; the
// record with index 0 is there although the cases expect no string line after an index of 0x00,
// which means "no string". The size passed is the block's real one, so a case can make
// wTotalLength disagree with it.
TEST_P(ConfigurationText, MatchesExactly) {
  const ConfigCase& c = GetParam();
  DescriptorText text;
  DeviceStringList strings = {String(0, 0, "\x09\x04"), String(4, 0x0409, "Bulk")};
  text.RenderConfiguration(c.block.data(), c.block.size(), strings);
  EXPECT_EQ(text.Text(), c.expected);
}

// Text of the HID interface in the keyboard case. The subclass value of this non-audio class is
// followed by no line break, so bInterfaceProtocol continues on the same line; the storage case
// expects that too. Adding a break here would fail the exact comparison.
const std::string kHidInterface =
    "*** Interface Descriptor:\r\n"
    "bInterfaceNumber:     0x00\r\n"
    "bAlternateSetting:    0x00\r\n"
    "bNumEndpoints:        0x01\r\n"
    "bInterfaceClass:      0x03\r\n"
    " (HID)\r\n"
    "bInterfaceSubClass:   0x01"
    "bInterfaceProtocol:   0x01\r\n"
    "iInterface:           0x00\r\n";

// Text of kAudioControl. Unlike the HID form, the audio class names its subclass and ends the line
// after it.
const std::string kAudioControlInterface =
    "*** Interface Descriptor:\r\n"
    "bInterfaceNumber:     0x00\r\n"
    "bAlternateSetting:    0x00\r\n"
    "bNumEndpoints:        0x00\r\n"
    "bInterfaceClass:      0x01\r\n"
    " (Audio)\r\n"
    "bInterfaceSubClass:   0x01 (Audio Control)\r\n"
    "bInterfaceProtocol:   0x00\r\n"
    "iInterface:           0x00\r\n";

// An interface with class 1 and subclass 1. It has to precede the 0x24 descriptors in a block,
// since the current interface decides how they are read; without it they come out in the unknown
// form, as AudioBeforeAnyInterfaceIsUnknown shows.
const Bytes kAudioControl = {9, 4, 0, 0, 0, 1, 1, 0, 0};
// Subclass 2 makes the 0x24 descriptors after it read as streaming ones: subtype 2 is then a
// format type, where after kAudioControl it would be an input terminal.
const Bytes kAudioStreaming = {9, 4, 1, 1, 1, 1, 2, 0, 0};

// Counted fields must fit bLength exactly or the descriptor is shown as unknown hex. A feature
// unit has 7 fixed bytes, so length 10 leaves 3: three controls of size 1, but no whole number of
// size 2. A format type has 8 plus 3 per frequency: two need 14, so 11 fails. In the storage case,
// packet size 0x1400 splits into its low 11 bits, 0x400 (1024), and the next two bits, 2. Offsets
// in error lines count from the block's start, so the first descriptor after the configuration is
// at 0x0009.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurationText,
    ::testing::Values(
        ConfigCase{"HidKeyboard",
                   Config(0xA0, {{9, 4, 0, 0, 1, 3, 1, 1, 0},
                                 {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x3F, 0},
                                 kInterruptEndpoint}),
                   ConfigHead(0x22, "0xA0 (Bus Powered) (Remote Wakeup)") + kHidInterface +
                       "\r\nHID Descriptor:\r\n"
                       "bcdHID:             0x0111\r\n"
                       "bCountryCode:         0x00\r\n"
                       "bNumDescriptors:      0x01\r\n"
                       "bDescriptorType:      0x22\r\n"
                       "wDescriptorLength:  0x003F\r\n" +
                       kInterruptEndpointText},
        ConfigCase{"StorageWithLongInterfaceAndEndpoints",
                   Config(0xC0, {{11, 4, 0, 0, 2, 8, 6, 0x50, 4, 0x02, 0x00},
                                 {9, 5, 0x02, 2, 0x00, 0x02, 0, 0, 0x05},
                                 {7, 5, 0x84, 1, 0x00, 0x14, 1}}),
                   ConfigHead(0x24, "0xC0 (Self Powered)") +
                       "*** Interface Descriptor:\r\n"
                       "bInterfaceNumber:     0x00\r\n"
                       "bAlternateSetting:    0x00\r\n"
                       "bNumEndpoints:        0x02\r\n"
                       "bInterfaceClass:      0x08\r\n"
                       "bInterfaceSubClass:   0x06"
                       "bInterfaceProtocol:   0x50\r\n"
                       "iInterface:           0x04\r\n"
                       "0x0409: \"Bulk\"\r\n"
                       "wNumClasses:        0x0002\r\n"
                       "*** Endpoint Descriptor:\r\n"
                       "bEndpointAddress:     0x02(OUT , Address: 0x02)\r\n"
                       "Transfer Type:            Bulk\r\n"
                       "wMaxPacketSize:       0x0200 (512)\r\n"
                       "( MaxPacketSize = 0x0200 (512);HighBandWidth = 0 )\r\n"
                       "wInterval:                    0x0000\r\n"
                       "bSyncAddress:                 0x05\r\n"
                       "*** Endpoint Descriptor:\r\n"
                       "bEndpointAddress:     0x84(IN , Address: 0x04)\r\n"
                       "Transfer Type:     Isochronous\r\n"
                       "wMaxPacketSize:       0x1400 (5120)\r\n"
                       "( MaxPacketSize = 0x0400 (1024);HighBandWidth = 2 )\r\n"
                       "bInterval:                    0x01\r\n"},
        ConfigCase{"WrongLengthsGoToTheUnknownForm",
                   Config(0x80, {{8, 4, 0, 0, 1, 3, 1, 1}, {6, 5, 0x81, 3, 8, 0}}),
                   ConfigHead(0x17, "0x80 (Bus Powered)") +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x04\r\n"
                       "bLength:              0x08\r\n"
                       "08 04 00 00 01 03 01 01 \r\n"
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x05\r\n"
                       "bLength:              0x06\r\n"
                       "06 05 81 03 08 00 \r\n"},
        ConfigCase{"AudioBeforeAnyInterfaceIsUnknown",
                   Config(0x80, {{5, 0x24, 1, 0x00, 0x01}}),
                   ConfigHead(0x0E, "0x80 (Bus Powered)") +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x05\r\n"
                       "05 24 01 00 01 \r\n"},
        ConfigCase{"AudioInputTerminal",
                   Config(0x80, {kAudioControl, {12, 0x24, 2, 1, 0x01, 0x02, 0, 2, 3, 0, 0, 0}}),
                   ConfigHead(0x1E, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nAudio Control Input Terminal Descriptor:\r\n"
                       "bLength:              0x0C\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bDescriptorSubtype:   0x02\r\n"
                       "bTerminalID:          0x01\r\n"
                       "wTerminalType:      0x0201 (Microphone)\r\n"
                       "bAssocTerminal:       0x00\r\n"
                       "bNrChannels:          0x02\r\n"
                       "wChannelConfig:     0x0003\r\n"
                       "iChannelNames:        0x00\r\n"
                       "iTerminal:            0x00\r\n"},
        ConfigCase{"AudioInputTerminalOfThirteenBytesIsUnknown",
                   Config(0x80,
                          {kAudioControl, {13, 0x24, 2, 1, 0x01, 0x02, 0, 2, 3, 0, 0, 0, 0}}),
                   ConfigHead(0x1F, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x0D\r\n"
                       "0D 24 02 01 01 02 00 02 03 00 00 00 00 \r\n"},
        ConfigCase{"FeatureUnitWhoseLengthMisfitsOrHasNoControlSizeIsUnknown",
                   Config(0x80, {kAudioControl,
                                 {10, 0x24, 6, 2, 1, 2, 0, 0, 0, 0},
                                 {8, 0x24, 6, 2, 1, 0, 0, 0}}),
                   ConfigHead(0x24, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x0A\r\n"
                       "0A 24 06 02 01 02 00 00 00 00 \r\n"
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x08\r\n"
                       "08 24 06 02 01 00 00 00 \r\n"},
        ConfigCase{"FeatureUnit",
                   Config(0x80, {kAudioControl, {10, 0x24, 6, 2, 1, 1, 0x01, 0x02, 0x03, 0}}),
                   ConfigHead(0x1C, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nAudio Control Feature Unit Descriptor:\r\n"
                       "bLength:              0x0A\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bDescriptorSubtype:   0x06\r\n"
                       "bUnitID:              0x02\r\n"
                       "bSourceID:            0x01\r\n"
                       "bControlSize:         0x01\r\n"
                       "bmaControls[0]:\r\n01 \r\n"
                       "bmaControls[1]:\r\n02 \r\n"
                       "bmaControls[2]:\r\n03 \r\n"
                       "iFeature:             0x00\r\n"},
        ConfigCase{"MixerUnitAndProcessingUnitCountingPastItsLength",
                   Config(0x80, {kAudioControl,
                                 {13, 0x24, 4, 3, 2, 1, 2, 2, 0x03, 0x00, 0, 0xFF, 0},
                                 {8, 0x24, 7, 1, 1, 0, 5, 0}}),
                   ConfigHead(0x27, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nAudio Control Mixer Unit Descriptor:\r\n"
                       "bLength:              0x0D\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bDescriptorSubtype:   0x04\r\n"
                       "bUnitID:              0x03\r\n"
                       "bNrInPins:            0x02\r\n"
                       "baSourceID[1]:        0x01\r\n"
                       "baSourceID[2]:        0x02\r\n"
                       "bNrChannels:          0x02\r\n"
                       "wChannelConfig:     0x0003\r\n"
                       "iChannelNames:        0x00\r\n"
                       "bmControls:\r\n"
                       "FF \r\n"
                       "iMixer:               0x00\r\n"
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x08\r\n"
                       "08 24 07 01 01 00 05 00 \r\n"},
        ConfigCase{"AudioStreaming",
                   Config(0x80, {kAudioStreaming,
                                 {7, 0x24, 1, 1, 1, 0x01, 0x00},
                                 {14, 0x24, 2, 1, 2, 2, 16, 2, 0x44, 0xAC, 0x00, 0x80, 0xBB, 0x00},
                                 {11, 0x24, 2, 1, 2, 2, 16, 2, 0x44, 0xAC, 0x00},
                                 {9, 5, 0x01, 9, 0xC8, 0, 1, 0, 0},
                                 {7, 0x25, 1, 0, 0, 0, 0}}),
                   ConfigHead(0x42, "0x80 (Bus Powered)") +
                       "*** Interface Descriptor:\r\n"
                       "bInterfaceNumber:     0x01\r\n"
                       "bAlternateSetting:    0x01\r\n"
                       "bNumEndpoints:        0x01\r\n"
                       "bInterfaceClass:      0x01\r\n"
                       " (Audio)\r\n"
                       "bInterfaceSubClass:   0x02 (Audio Streaming)\r\n"
                       "bInterfaceProtocol:   0x00\r\n"
                       "iInterface:           0x00\r\n"
                       "\r\nAudio Streaming Class Specific Interface Descriptor:\r\n"
                       "bLength:              0x07\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bDescriptorSubtype:   0x01\r\n"
                       "bTerminalLink:        0x01\r\n"
                       "bDelay:               0x01\r\n"
                       "wFormatTag:         0x0001 (PCM)\r\n"
                       "\r\nAudio Streaming Format Type Descriptor:\r\n"
                       "bLength:              0x0E\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bDescriptorSubtype:   0x02\r\n"
                       "bFormatType:          0x01\r\n"
                       "bNrChannels:          0x02\r\n"
                       "bSubframeSize:        0x02\r\n"
                       "bBitResolution:       0x10\r\n"
                       "bSamFreqType:         0x02\r\n"
                       "tSamFreq[1]:      0x00AC44 (44100 Hz)\r\n"
                       "tSamFreq[2]:      0x00BB80 (48000 Hz)\r\n"
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x0B\r\n"
                       "0B 24 02 01 02 02 10 02 44 AC 00 \r\n"
                       "*** Endpoint Descriptor:\r\n"
                       "bEndpointAddress:     0x01(OUT , Address: 0x01)\r\n"
                       "Transfer Type:     Isochronous\r\n"
                       "wMaxPacketSize:       0x00C8 (200)\r\n"
                       "( MaxPacketSize = 0x00C8 (200);HighBandWidth = 0 )\r\n"
                       "wInterval:                    0x0001\r\n"
                       "bSyncAddress:                 0x00\r\n"
                       "\r\nAudio Streaming Class Specific Audio Data Endpoint Descriptor:\r\n"
                       "bLength:              0x07\r\n"
                       "bDescriptorType:      0x25\r\n"
                       "bDescriptorSubtype:   0x01\r\n"
                       "bmAttributes:         0x00\r\n"
                       "bLockDelayUnits:      0x00\r\n"
                       "wLockDelay:         0x0000\r\n"},
        ConfigCase{"HeaderCountingPastItsLengthIsUnknown",
                   Config(0x80, {kAudioControl, {9, 0x24, 1, 0x00, 0x01, 0x1E, 0x00, 3, 1}}),
                   ConfigHead(0x1B, "0x80 (Bus Powered)") + kAudioControlInterface +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x24\r\n"
                       "bLength:              0x09\r\n"
                       "09 24 01 00 01 1E 00 03 01 \r\n"},
        ConfigCase{"HidCountingPastItsLengthIsUnknown",
                   Config(0x80, {{9, 0x21, 0x11, 0x01, 0, 2, 0x22, 0x3F, 0}}),
                   ConfigHead(0x12, "0x80 (Bus Powered)") +
                       "\r\nUnknown Descriptor:\r\n"
                       "bDescriptorType:      0x21\r\n"
                       "bLength:              0x09\r\n"
                       "09 21 11 01 00 02 22 3F 00 \r\n"},
        ConfigCase{"ZeroLengthEndsTheWalk",
                   Config(0x80, {{0, 4, 0}, kInterruptEndpoint}),
                   ConfigHead(0x13, "0x80 (Bus Powered)") +
                       "\r\nInvalid Descriptor: bLength 0x00 at offset 0x0009\r\n"},
        ConfigCase{"DescriptorPastTheEndIsTruncated",
                   Config(0x80, {{7, 5, 0x81, 2, 0}}),
                   ConfigHead(0x0E, "0x80 (Bus Powered)") +
                       "\r\nTruncated Descriptor: bLength 0x07 at offset 0x0009, 5 bytes left\r\n"
                       "07 05 81 02 00 \r\n"},
        ConfigCase{"OneByteLeftIsTruncated", Config(0x80, {{5}}),
                   ConfigHead(0x0A, "0x80 (Bus Powered)") +
                       "\r\nTruncated Descriptor: 1 byte left at offset 0x0009\r\n"},
        ConfigCase{"TotalLengthBeyondTheBlock", Config(0x80, {}, 0x40),
                   "\r\nInvalid Configuration: wTotalLength 0x0040 is beyond the 0x0009 bytes "
                   "read\r\n" +
                       ConfigHead(0x40, "0x80 (Bus Powered)")},
        ConfigCase{"ZeroTotalLength", Config(0x80, {}, 0),
                   "\r\nInvalid Configuration: wTotalLength 0x0000\r\n"},
        ConfigCase{"TotalLengthShorterThanTheBlockEndsThere",
                   [] {
                     Bytes b = Config(0x80, {kInterruptEndpoint});
                     // The block holds 9 + 7 = 16 bytes, but a total of 9 covers the configuration
                     // descriptor alone. The walk must end there without showing the endpoint and
                     // without an error line.
                     Put16(&b[2], 9);
                     return b;
                   }(),
                   ConfigHead(0x09, "0x80 (Bus Powered)")}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) { return p.param.name; });

// A device port: Logitech ids, manufacturer and product strings, one pipe.
BusNodeRecord DevicePort(uint32_t enhanced, uint16_t bcdUsb = 0x0200) {
  // Fills the record by byte offset: port number at 0, the 18-byte device descriptor at 4,
  // configuration value at 22, low-speed flag at 23, address at 25, pipe count at 27, connection
  // status at 31 and the first pipe at 35. The fields are packed, so several are unaligned and
  // numbers go in through Put16 and Put32. Tests that patch a record rely on these offsets.
  BusNodeRecord r;
  r.connection = std::make_unique<PortConnectionRecord>();
  uint8_t* b = r.connection->bytes.data();
  Put32(b, 2);
  // Two-byte fields are low byte first: 0x6D, 0x04 is vendor 0x046D and 0x1C, 0xC3 is product
  // 0xC31C. The last four bytes are the manufacturer, product and serial string indexes 1, 2 and
  // 0, then one configuration.
  const uint8_t device[18] = {18,   1,    0,    0,    0,    0, 0, 0x40, 0x6D,
                              0x04, 0x1C, 0xC3, 0x00, 0x01, 1, 2, 0,    1};
  std::memcpy(b + 4, device, 18);
  // Offset 6 is the descriptor's start, 4, plus 2 for bcdUSB. This has to follow the copy, which
  // would otherwise put the zeros from the array back over it.
  Put16(b + 6, bcdUsb);
  b[22] = 1;
  Put16(b + 25, 3);
  Put32(b + 27, 1);
  // Status 1 is a connected device. Left at zero, the port would be shown as empty, with one line
  // and neither descriptor nor pipes.
  Put32(b + 31, 1);
  std::memcpy(b + 35, kInterruptEndpoint.data(), 7);
  // Tells whether the port is below an enhanced controller. It matters for the speed line when the
  // device's own speed is unknown.
  Put32(b + kEnhancedFlagOffset, enhanced);
  // Indexes 1 and 2 match iManufacturer and iProduct in the device bytes, so each of those lines
  // is followed by its string. The serial index is 0 and gets none.
  r.strings = {String(0, 0, "\x09\x04"), String(1, 0x0409, "Lg"), String(2, 0x0409, "KB")};
  return r;
}

// The whole text of DevicePort(1), in the order descriptor with strings, connection state, pipes.
// The speed is High because bcdUSB is 0x0200, the enhanced flag is set and no slower speed is
// recorded. Changing any byte in DevicePort means changing the matching line here.
const std::string kDeviceText =
    "*** Device Descriptor:\r\n"
    "bcdUSB: 0x0200\r\n"
    "bDeviceClass: 0x00\r\n"
    "bDeviceSubClass: 0x00\r\n"
    "bDeviceProtocol: 0x00\r\n"
    "bMaxPacketSize0: 0x40 (64)\r\n"
    "idVendor: 0x046D (Logitech Inc.)\r\n"
    "idProduct: 0xC31C\r\n"
    "bcdDevice: 0x0100\r\n"
    "iManufacturer: 0x01\r\n"
    "0x0409: \"Lg\"\r\n"
    "iProduct: 0x02\r\n"
    "0x0409: \"KB\"\r\n"
    "iSerialNumber: 0x00\r\n"
    "bNumConfigurations: 0x01\r\n"
    "*** ConnectionStatus: DeviceConnected\r\n"
    "Current Config Value: 0x01\r\n"
    "Device Bus Speed: High\r\n"
    "Device Address: 0x03\r\n"
    "Open Pipes:  1\r\n" +
    std::string(kInterruptEndpointText);

// The item text passed to RenderNode must not appear: a record with a connection is described from
// its bytes alone. The 28 rows are 15 for the descriptor and its strings, an empty one, 5 for the
// state, an empty one and 6 for the endpoint.
TEST(DescriptorTextTest, DevicePortShowsDescriptorStringsStateAndPipes) {
  std::vector<std::string> rows;
  DescriptorText text([&](const std::string& row) { rows.push_back(row); });
  BusNodeRecord r = DevicePort(1);
  text.RenderNode("[Port2] DeviceConnected :  KB", &r);
  EXPECT_EQ(text.Text(), kDeviceText);
  // One row per piece; the empty pieces are empty rows.
  ASSERT_EQ(rows.size(), 28u);
  EXPECT_EQ(rows[0], "*** Device Descriptor:\r\n");
  // Rows 15 and 21 separate the three groups in the list. They leave no trace in the text, so the
  // comparison with kDeviceText cannot notice if one is lost or moved; these checks can.
  EXPECT_EQ(rows[15], "");
  EXPECT_EQ(rows[21], "");
  EXPECT_EQ(rows[22], "*** Endpoint Descriptor:\r\n");
}

// Neither record has a speed of its own, so it is derived. The first has bcdUSB 0x0200 but no
// enhanced flag, the second has the flag but 0x0110; each lacks one of the two conditions for High
// and falls back to Full.
TEST(DescriptorTextTest, SpeedIsHighOnlyForUsb2BelowAnEnhancedController) {
  DescriptorText text;
  BusNodeRecord byNumber = DevicePort(0);
  text.RenderNode("", &byNumber);
  EXPECT_NE(text.Text().find("Device Bus Speed: Full\r\n"), std::string::npos);
  BusNodeRecord usb11 = DevicePort(1, 0x0110);
  text.RenderNode("", &usb11);
  EXPECT_NE(text.Text().find("Device Bus Speed: Full\r\n"), std::string::npos);
}

TEST(DescriptorTextTest, TheDevicesOwnSpeedWinsWhereTheWalkFoundIt) {
  struct Case {
    DeviceSpeed speed;
    uint8_t lowSpeedFlag;
    uint32_t enhanced;
    const char* line;
  };
  // The second and third entries prove the precedence: deriving the speed from the flags would
  // give High for the kFull entry (enhanced 1) and Full for the kHigh one (enhanced 0). The last
  // two leave the speed unknown, and there a set low-speed flag beats the enhanced controller.
  const Case cases[] = {
      {DeviceSpeed::kLow, 1, 1, "Device Bus Speed: Low\r\n"},
      {DeviceSpeed::kFull, 0, 1, "Device Bus Speed: Full\r\n"},
      {DeviceSpeed::kHigh, 0, 0, "Device Bus Speed: High\r\n"},
      // Without it: the low-speed flag, then the controller's kind.
      {DeviceSpeed::kUnknown, 1, 1, "Device Bus Speed: Low\r\n"},
      {DeviceSpeed::kUnknown, 0, 1, "Device Bus Speed: High\r\n"},
  };
  DescriptorText text;
  for (const Case& c : cases) {
    BusNodeRecord r = DevicePort(c.enhanced);
    r.connection->SetSpeed(c.speed);
    // Offset 23 is the low-speed flag, just after the configuration value at 22.
    r.connection->bytes[23] = c.lowSpeedFlag;
    text.RenderNode("", &r);
    EXPECT_NE(text.Text().find(c.line), std::string::npos) << c.line;
  }
}

// Covers an id without a name, one whose name may come from the system, and zero. Searching for
// the number directly followed by the line break and idProduct proves that no name in brackets
// came between.
TEST(DescriptorTextTest, VendorWithoutNameShowsTheNumberOnly) {
  DescriptorText text;
  BusNodeRecord r = DevicePort(1);
  // An id that neither the table nor the system's list holds.
  ASSERT_EQ(LookupVendorName(0xFFFE), nullptr);
  // The vendor id is at offset 12: the device descriptor starts at 4 and idVendor is 8 bytes into
  // it.
  Put16(r.connection->bytes.data() + 12, 0xFFFE);
  text.RenderNode("", &r);
  EXPECT_NE(text.Text().find("idVendor: 0xFFFE\r\nidProduct"), std::string::npos);
  // One the table leaves out and the list names.
  if (const char* listed = LookupVendorName(0x1D6B)) {
    // Runs just where the lookup finds a name, because the system's list can differ between
    // machines or be absent. The expected name is taken from the same lookup for that reason, not
    // written out.
    Put16(r.connection->bytes.data() + 12, 0x1D6B);
    text.RenderNode("", &r);
    EXPECT_NE(text.Text().find(std::string("idVendor: 0x1D6B (") + listed + ")\r\n"),
              std::string::npos);
  }
  // Vendor id zero must also show as a bare number.
  Put16(r.connection->bytes.data() + 12, 0);
  text.RenderNode("", &r);
  EXPECT_NE(text.Text().find("idVendor: 0x0000\r\nidProduct"), std::string::npos);
}

TEST(DescriptorTextTest, DeviceWithConfigurationAppendsItsDescriptors) {
  DescriptorText text;
  BusNodeRecord r = DevicePort(1);
  Bytes config = Config(0x80, {});
  // The stored configuration starts with the request header, which is skipped before the
  // descriptors are read. Without these filler bytes the block would be read from the wrong place.
  // The header's content does not matter here, so zeros do.
  r.configuration.assign(kDescriptorRequestHeader, 0);
  r.configuration.insert(r.configuration.end(), config.begin(), config.end());
  text.RenderNode("", &r);
  EXPECT_EQ(text.Text(), kDeviceText + ConfigHead(9, "0x80 (Bus Powered)"));
}

// With a null record the item's own text is the whole output, plus a line break, and it arrives as
// a single row.
TEST(DescriptorTextTest, ItemsWithoutRecordShowTheirOwnText) {
  std::vector<std::string> rows;
  DescriptorText text([&](const std::string& row) { rows.push_back(row); });
  text.RenderNode("My Computer", nullptr);
  EXPECT_EQ(text.Text(), "My Computer\r\n");
  EXPECT_EQ(rows, std::vector<std::string>{"My Computer\r\n"});
}

// Two hubs are rendered with one DescriptorText. The first has no port connection and is titled as
// a root hub; the second has one, is titled as external and is followed by its port's text. The
// exact second comparison also proves that RenderNode drops the text of the previous item.
TEST(DescriptorTextTest, HubsShowTheirCharacteristics) {
  BusNodeRecord root;
  root.hubName = "USB#ROOT_HUB20#4&1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
  root.nodeInformation.emplace();
  root.nodeInformation->fill(0);
  uint8_t* n = root.nodeInformation->data();
  // The node information starts with a 4-byte node type, so the hub descriptor begins at offset 4:
  // length 9, type 0x29, then the port count at 6 and the characteristics at 7.
  n[4] = 9;
  n[5] = 0x29;
  n[6] = 4;
  // In 0x0009 the low two bits are 1, individual power switching; bit 2 is clear, not compound;
  // bits 3 and 4 hold 1, individual over-current protection.
  Put16(n + 7, 0x0009);
  DescriptorText text;
  text.RenderNode("RootHub", &root);
  EXPECT_EQ(text.Text(), "Root Hub: " + *root.hubName +
                             "\r\n"
                             "Hub Power:               Self Power\r\n"
                             "Number of Ports:         4\r\n"
                             "Power switching:         Individual\r\n"
                             "Compound device:         No\r\n"
                             "Over-current Protection: Individual\r\n"
                             "\r\n");
  // An external hub: bus powered, ganged, compound, no protection; then its port.
  BusNodeRecord external = DevicePort(1);
  external.hubName = "HUB";
  external.nodeInformation = root.nodeInformation;
  // Points n at the external record's own bytes. Left on the root's array, the writes below would
  // miss the record being rendered.
  n = external.nodeInformation->data();
  // 0x0014 has bits 2 and 4 set: the low two bits are 0, ganged switching; bit 2 says compound;
  // bits 3 and 4 hold 2, no over-current protection.
  Put16(n + 7, 0x0014);
  // The last of the 76 bytes is the bus-powered flag. The root hub left it zero and so showed Self
  // Power.
  n[75] = 1;
  text.RenderNode("", &external);
  EXPECT_EQ(text.Text(),
            "External Hub: HUB\r\n"
            "Hub Power:               Bus Power\r\n"
            "Number of Ports:         4\r\n"
            "Power switching:         Ganged\r\n"
            "Compound device:         Yes\r\n"
            "No Over-current Protection (Bus Power Only)\r\n"
            "\r\n" +
                kDeviceText);
}

// A record left at its initial state has connection status 0. The line then lacks the "*** " that
// precedes the status of a connected device, and the item text is not used.
TEST(DescriptorTextTest, EmptyPortShowsOnlyItsState) {
  BusNodeRecord r;
  r.connection = std::make_unique<PortConnectionRecord>();
  DescriptorText text;
  text.RenderNode("[Port1] NoDeviceConnected :  ", &r);
  EXPECT_EQ(text.Text(), "ConnectionStatus: NoDeviceConnected\r\n");
}

TEST(DescriptorTextTest, MoreThanEightPipesShowTheEightKept) {
  BusNodeRecord r = DevicePort(1);
  // Claims 40 open pipes at offset 27, while the record has room for eight. The count has to be
  // limited before the entries are read, or the loop would run past the record.
  Put32(r.connection->bytes.data() + 27, 40);
  DescriptorText text;
  text.RenderNode("", &r);
  size_t n = 0;
  for (size_t at = text.Text().find("*** Endpoint"); at != std::string::npos;
       at = text.Text().find("*** Endpoint", at + 1)) {
    // Counts headings, one per pipe shown. DevicePort fills just the first entry, so the other
    // seven also get a heading although nothing was stored in them. Each search resumes one
    // character further on, or it would find the same heading forever.
    ++n;
  }
  EXPECT_EQ(n, 8u);
}

// Sixteen characters make 32 data bytes, hence two full hex lines, and bLength is 2 + 32 = 0x22.
// The two header bytes are not part of the hex. An empty string shows its length 0x02 and no hex
// line at all in raw form, and a pair of quotes in text form.
TEST(DescriptorTextTest, RawStringsAreHexLinesOfSixteenBytes) {
  DescriptorText text;
  text.SetRawString(true);
  DeviceStringList strings = {String(5, 0x0409, "ABCDEFGHIJKLMNOP"), String(6, 0x0409, "")};
  text.RenderStrings(5, strings);
  EXPECT_EQ(text.Text(),
            "String Descriptor:\r\n"
            "LanguageID:         0x0409\r\n"
            "bLength:              0x22\r\n"
            "41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 \r\n"
            "49 00 4A 00 4B 00 4C 00 4D 00 4E 00 4F 00 50 00 \r\n");
  text.ResetTextBuffer();
  text.RenderStrings(6, strings);
  EXPECT_EQ(text.Text(),
            "String Descriptor:\r\n"
            "LanguageID:         0x0409\r\n"
            "bLength:              0x02\r\n");
  text.ResetTextBuffer();
  text.SetRawString(false);
  text.RenderStrings(6, strings);
  EXPECT_EQ(text.Text(), "0x0409: \"\"\r\n");
}

// Records with fewer bytes than a descriptor header (nothing, one byte, a
// length below two) show as empty strings in both forms.
TEST(DescriptorTextTest, StringRecordsShorterThanAHeaderShowEmpty) {
  const std::vector<Bytes> cases = {{}, {2}, {1, 3}, {0, 3, 0x41, 0}};
  for (bool raw : {false, true}) {
    for (const Bytes& bytes : cases) {
      SCOPED_TRACE(testing::PrintToString(bytes));
      DeviceStringRecord record;
      record.descriptorIndex = 4;
      record.languageId = 0x0409;
      record.descriptor = bytes;
      DescriptorText text;
      text.SetRawString(raw);
      text.RenderStrings(4, {record});
      // The length shown is the smaller of the first byte and the bytes held. The record {2}
      // claims two but holds one, so 01 is expected; {0, 3, 0x41, 0} holds four but claims none,
      // so 00, and its letter must not appear. An empty record has no first byte to read and
      // counts as 0.
      std::string length = plat::Format(
          "%02X",
          static_cast<unsigned>(bytes.empty() ? 0 : std::min<size_t>(bytes[0], bytes.size())));
      EXPECT_EQ(text.Text(), raw ? "String Descriptor:\r\nLanguageID:         0x0409\r\n"
                                   "bLength:              0x" +
                                       length + "\r\n"
                                 : std::string("0x0409: \"\"\r\n"));
    }
  }
}

// An index can occur once per language; the matches are shown in list order and other indexes are
// left out. The string of 126 characters is the longest that a one-byte length can describe, with
// bLength 254.
TEST(DescriptorTextTest, StringsInEveryLanguageUpToTheLongest) {
  DescriptorText text;
  DeviceStringList strings = {String(1, 0x0409, "Hi"), String(1, 0x0407, "Hallo"),
                              String(2, 0x0409, std::string(126, 'x')),
                              String(3, 0x0409, std::string(120, 'y'))};
  text.RenderStrings(1, strings);
  EXPECT_EQ(text.Text(), "0x0409: \"Hi\"\r\n0x0407: \"Hallo\"\r\n");
  text.ResetTextBuffer();
  text.RenderStrings(2, strings);
  EXPECT_EQ(text.Text(), "0x0409: \"" + std::string(126, 'x') + "\"\r\n");
  // A descriptor whose bLength claims more than it holds reads only what it holds.
  strings[3].descriptor[0] = 254;
  text.ResetTextBuffer();
  text.RenderStrings(3, strings);
  EXPECT_EQ(text.Text(), "0x0409: \"" + std::string(120, 'y') + "\"\r\n");
}

// Like String, but stores both bytes of each UTF-16 unit, low byte first. The size counts units,
// not characters, so a surrogate pair takes four bytes. At most 126 units fit the one-byte length.
DeviceStringRecord WideString(uint8_t index, const std::u16string& text) {
  DeviceStringRecord r;
  r.descriptorIndex = index;
  r.languageId = 0x0804;
  r.descriptor = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char16_t c : text) {
    r.descriptor.push_back(static_cast<uint8_t>(c & 0xFF));
    r.descriptor.push_back(static_cast<uint8_t>(c >> 8));
  }
  return r;
}

TEST(DescriptorTextTest, StringsAreShownAsUtf8) {
  std::vector<std::string> rows;
  DescriptorText text([&](const std::string& row) { rows.push_back(row); });
  DeviceStringList strings = {
      WideString(1, u"\u4F18\u76D8 2.0"),        // a Chinese product name
      WideString(2, u"\U0001F600 \xE9"),         // a pair of surrogates, a Latin-1 letter
      WideString(3, std::u16string(1, 0xD800)),  // a surrogate without its partner
      WideString(4, std::u16string(100, u'\u4E2D')),
  };
  text.RenderStrings(1, strings);
  EXPECT_EQ(text.Text(), "0x0804: \"\xE4\xBC\x98\xE7\x9B\x98 2.0\"\r\n");
  text.ResetTextBuffer();
  text.RenderStrings(2, strings);
  // The surrogate pair must be joined into one four-byte character; converting its halves
  // separately would give two invalid sequences. The letter 0xE9 becomes two bytes.
  EXPECT_EQ(text.Text(), "0x0804: \"\xF0\x9F\x98\x80 \xC3\xA9\"\r\n");
  text.ResetTextBuffer();
  text.RenderStrings(3, strings);
  // A surrogate without a partner has no UTF-8 form, so the replacement character U+FFFD, three
  // bytes, stands in its place.
  EXPECT_EQ(text.Text(), "0x0804: \"\xEF\xBF\xBD\"\r\n");
  // 100 characters fit the conversion buffer however many bytes they take;
  // the list row is cut at its byte limit on a character boundary.
  text.ResetTextBuffer();
  rows.clear();
  text.RenderStrings(4, strings);
  std::string whole;
  for (int i = 0; i < 100; ++i) whole += "\xE4\xB8\xAD";
  EXPECT_EQ(text.Text(), "0x0804: \"" + whole + "\"\r\n");
  ASSERT_EQ(rows.size(), 1u);
  // The part before the text, 0x0804: and the opening quote, takes 9 bytes, which leaves 255 - 9 =
  // 246 = 3 * 82 for whole three-byte characters. The closing quote and line break are lost from
  // the row but not from the text.
  EXPECT_EQ(rows[0], "0x0804: \"" + whole.substr(0, 3 * 82));
}

// The text is one, three and four bytes long by character, 8 in all. Limit 3 falls inside the
// second character and gives back "a"; limit 4 ends exactly after it; limit 7 is one byte short of
// the third, so that one is dropped whole.
TEST(DescriptorTextTest, Utf8PrefixEndsOnACharacterBoundary) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8Prefix(text, 100), text);
  EXPECT_EQ(Utf8Prefix(text, 1), "a");
  EXPECT_EQ(Utf8Prefix(text, 3), "a");
  EXPECT_EQ(Utf8Prefix(text, 4), "a\xE4\xB8\xAD");
  EXPECT_EQ(Utf8Prefix(text, 7), "a\xE4\xB8\xAD");
  EXPECT_EQ(Utf8Prefix(text, 0), "");
}

// Random blocks made of descriptor-like pieces (audio and HID types among
// them, lengths that lie): each is read from a buffer of exactly its size,
// so the sanitizer sees any read outside it, and every walk ends.
TEST(DescriptorTextTest, RandomBlocksStayInsideTheirBytes) {
  // A fixed seed gives the same blocks in each run, so a failing round can be repeated.
  std::mt19937 random(20251222);
  const uint8_t types[] = {2, 4, 5, 0x21, 0x24, 0x25, 0x0B};
  for (int round = 0; round < 3000; ++round) {
    Bytes block = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    size_t pieces = random() % 8;
    for (size_t p = 0; p < pieces; ++p) {
      uint8_t type = types[random() % std::size(types)];
      size_t size = 2 + random() % 20;
      Bytes d(size);
      for (uint8_t& b : d) b = static_cast<uint8_t>(random());
      // About one piece in four gets a random length byte, which may be zero or reach past the
      // block; the others tell their true size of 2 to 21 bytes. Set after the random fill, which
      // would overwrite it.
      d[0] = static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : size);
      d[1] = type;
      // The size check keeps the write to d[5], the interface class, inside the shortest pieces.
      if (type == 4 && size > 5 && random() % 2 == 0)
        d[5] = 1;  // audio, so class-specific ones are parsed
      block.insert(block.end(), d.begin(), d.end());
    }
    // Drops up to two bytes, so the last descriptor can end early. With no pieces this cuts the
    // configuration descriptor itself, down to 7 of its 9 bytes; that still leaves bytes 2 and 3
    // for the total written next.
    block.resize(block.size() - random() % 3);
    // One round in four claims a random total from 0 to 255, which may be zero, too short or
    // beyond the block.
    Put16(&block[2], random() % 4 == 0 ? static_cast<uint32_t>(random() % 256)
                                       : static_cast<uint32_t>(block.size()));
    auto exact = std::make_unique<uint8_t[]>(block.size());
    std::memcpy(exact.get(), block.data(), block.size());
    DescriptorText text;
    text.SetRawString(round % 2 == 0);
    text.RenderConfiguration(exact.get(), block.size(), {});
    // Even a block that cannot be walked must give some text, such as an error line.
    EXPECT_FALSE(text.Text().empty());
  }
}

// Audio-control descriptors too short for the pin count they would hold, at
// the very end of the block: their unit fields are not read.
TEST(DescriptorTextTest, ShortAudioUnitsAtTheEndAreShownAsUnknown) {
  for (uint8_t subtype : {4, 5}) {
    for (uint8_t length : {3, 4, 5}) {
      // The values are widened to int because a uint8_t would be printed as a character.
      SCOPED_TRACE(testing::Message() << "subtype " << int{subtype} << " length " << int{length});
      // An audio-control interface follows the configuration descriptor, so the 0x24 descriptor
      // appended next reaches the audio-control forms instead of being unknown for lack of an
      // interface.
      Bytes block = {9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 1, 1, 0, 0};
      Bytes d(length, 0);
      d[0] = length;
      d[1] = 0x24;
      d[2] = subtype;
      block.insert(block.end(), d.begin(), d.end());
      // The total has to include the appended descriptor. If it stayed at zero, the walk would
      // never reach the short unit and the check below would pass without testing it.
      Put16(&block[2], static_cast<uint32_t>(block.size()));
      auto exact = std::make_unique<uint8_t[]>(block.size());
      std::memcpy(exact.get(), block.data(), block.size());
      DescriptorText text;
      text.RenderConfiguration(exact.get(), block.size(), {});
      // The titles of the unit forms, such as the mixer's, contain "Unit Descriptor", while those
      // of the configuration, interface and unknown forms do not.
      EXPECT_EQ(text.Text().find("Unit Descriptor"), std::string::npos) << text.Text();
    }
  }
}

// 300 characters are below AppendText's own limit, so the text keeps them all, while the row given
// to the sink stops at 255. Both come from the same single piece.
TEST(DescriptorTextTest, LongPiecesAreCutForTheirRows) {
  std::vector<std::string> rows;
  DescriptorText text([&](const std::string& row) { rows.push_back(row); });
  std::string wide(300, 'w');
  text.AppendText("%s", wide.c_str());
  EXPECT_EQ(text.Text(), wide);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::string(255, 'w'));
}

}  // namespace
}  // namespace zamble
