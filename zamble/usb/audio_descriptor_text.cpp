// The USB audio 1.0 class-specific descriptors of the descriptor text. Each
// form checks that every field its counts lead to lies inside bLength; one
// that does not is left to the unknown form.
#include "zamble/usb/descriptor_text.h"
#include "zamble/usb/usb_names.h"

namespace zamble {

namespace {

// Descriptor types that are matched against d[1]: the first leads to the control and streaming
// forms, the second to the endpoint form.
constexpr uint8_t kClassInterface = 0x24;
constexpr uint8_t kClassEndpoint = 0x25;

// Joins three bytes, lowest first: 44 AC 00 gives 0x00AC44, which is 44100. It reads p[0] to p[2]
// unchecked, so the caller must know they are there.
uint32_t Get24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
}

}  // namespace

// Starts the output of a form. Each form finishes its length checks before calling this, because a
// false return after text has been appended would leave half a form in front of the unknown one.
void DescriptorText::AppendAudioCommon(const char* title, const uint8_t* d) {
  AppendText("%s", title);
  AppendText("bLength:              0x%02X\r\n", d[0]);
  AppendText("bDescriptorType:      0x%02X\r\n", d[1]);
  AppendText("bDescriptorSubtype:   0x%02X\r\n", d[2]);
}

// The line is left open after the code, then closed either with the name or, for a code the lookup
// does not know, with the line end alone.
void DescriptorText::AppendTerminalType(uint16_t type) {
  AppendText("wTerminalType:      0x%04X", type);
  if (const char* name = LookupTerminalType(type)) {
    AppendText(" (%s)\r\n", name);
  } else {
    AppendText("\r\n");
  }
}

// `at` is the offset just past the count byte. A count above zero means that many separate 3-byte
// frequencies; zero means a range, stored as a lower and an upper value. Nothing is checked here:
// RenderAudioStreaming has already made sure that the bytes lie inside the descriptor.
void DescriptorText::AppendSampleFrequencies(const uint8_t* d, size_t at, uint8_t count) {
  if (count > 0) {
    for (int i = 1; i <= count; ++i) {
      uint32_t f = Get24(d + at + 3 * (i - 1));
      AppendText("tSamFreq[%d]:      0x%06X (%d Hz)\r\n", i, f, static_cast<int>(f));
    }
  } else {
    uint32_t lower = Get24(d + at);
    uint32_t upper = Get24(d + at + 3);
    AppendText("tLowerSamFreq:    0x%06X (%d Hz)\r\n", lower, static_cast<int>(lower));
    AppendText("tUpperSamFreq:    0x%06X (%d Hz)\r\n", upper, static_cast<int>(upper));
  }
}

// Returns true when a form was written and false, with nothing appended, when none fits. Subtype
// numbers are reused between the control and streaming interfaces, so the interface subclass
// decides which set applies: 1 is control, 2 is streaming.
bool DescriptorText::RenderAudioDescriptor(const uint8_t* d, uint8_t interfaceSubClass) {
  if (d[0] < 3) return false;  // no room for the subtype
  if (d[1] == kClassEndpoint) {
    // The last field is the two bytes at d[5], so the form needs exactly 7.
    if (d[0] != 7) return false;
    AppendAudioCommon("\r\nAudio Streaming Class Specific Audio Data Endpoint Descriptor:\r\n", d);
    AppendText("bmAttributes:         0x%02X\r\n", d[3]);
    AppendText("bLockDelayUnits:      0x%02X\r\n", d[4]);
    AppendText("wLockDelay:         0x%04X\r\n", Get16(d + 5));
    return true;
  }
  if (d[1] != kClassInterface) return false;
  if (interfaceSubClass == 1) return RenderAudioControl(d);
  if (interfaceSubClass == 2) return RenderAudioStreaming(d);
  return false;
}

// Renders one control descriptor, chosen by its subtype. In the unit forms the offsets after the
// source list shift by the pin count p, and in some also by the control size n, so each count is
// checked against bLength before anything behind it is read.
bool DescriptorText::RenderAudioControl(const uint8_t* d) {
  const unsigned length = d[0];
  switch (d[2]) {
    case 1: {
      // Eight fixed bytes are followed by one per interface, so d[7] = 2 needs at least 10. The
      // separate minimum of 9 also refuses a header that has no room for any interface number.
      if (length < 9 || 8u + d[7] > length) return false;
      AppendAudioCommon("\r\nAudio Control Interface Header Descriptor:\r\n", d);
      AppendText("bcdADC:             0x%04X\r\n", Get16(d + 3));
      AppendText("wTotalLength:       0x%04X\r\n", Get16(d + 5));
      AppendText("bInCollection:        0x%02X\r\n", d[7]);
      for (int i = 1; i <= d[7]; ++i) AppendText("baInterfaceNr[%d]:     0x%02X\r\n", i, d[7 + i]);
      return true;
    }
    case 2:
      if (length != 12) return false;
      AppendAudioCommon("\r\nAudio Control Input Terminal Descriptor:\r\n", d);
      AppendText("bTerminalID:          0x%02X\r\n", d[3]);
      AppendTerminalType(Get16(d + 4));
      AppendText("bAssocTerminal:       0x%02X\r\n", d[6]);
      AppendText("bNrChannels:          0x%02X\r\n", d[7]);
      AppendText("wChannelConfig:     0x%04X\r\n", Get16(d + 8));
      AppendText("iChannelNames:        0x%02X\r\n", d[10]);
      AppendText("iTerminal:            0x%02X\r\n", d[11]);
      return true;
    case 3:
      if (length != 9) return false;
      AppendAudioCommon("\r\nAudio Control Output Terminal Descriptor:\r\n", d);
      AppendText("bTerminalID:          0x%02X\r\n", d[3]);
      AppendTerminalType(Get16(d + 4));
      AppendText("bAssocTerminal:       0x%02X\r\n", d[6]);
      AppendText("bSoruceID:            0x%02X\r\n", d[7]);
      AppendText("iTerminal:            0x%02X\r\n", d[8]);
      return true;
    case 4: {
      if (length < 10) return false;
      const unsigned p = d[4];
      // Ten bytes are fixed and each pin adds one. This check also keeps the subtraction for n
      // below from wrapping under zero.
      if (10 + p > length) return false;
      AppendAudioCommon("\r\nAudio Control Mixer Unit Descriptor:\r\n", d);
      AppendText("bUnitID:              0x%02X\r\n", d[3]);
      AppendText("bNrInPins:            0x%02X\r\n", p);
      for (unsigned i = 1; i <= p; ++i)
        AppendText("baSourceID[%u]:        0x%02X\r\n", i, d[4 + i]);
      AppendText("bNrChannels:          0x%02X\r\n", d[5 + p]);
      AppendText("wChannelConfig:     0x%04X\r\n", Get16(d + 6 + p));
      AppendText("iChannelNames:        0x%02X\r\n", d[8 + p]);
      AppendText("bmControls:\r\n");
      // The mixer carries no size for its controls, so they get whatever the fixed part and the
      // pins leave. With length 13 and p = 2, n is 1: the control byte is d[11] and iMixer is
      // d[12].
      unsigned n = length - 10 - p;
      AppendHexBytes(d + 9 + p, n);
      AppendText("iMixer:               0x%02X\r\n", d[9 + p + n]);
      return true;
    }
    case 5: {
      if (length < 6) return false;
      const unsigned p = d[4];
      // With p = 2 the sources are d[5] and d[6] and iSelector is d[7], which makes 8 bytes in
      // all.
      if (6 + p > length) return false;
      AppendAudioCommon("\r\nAudio Control Selector Unit Descriptor:\r\n", d);
      AppendText("bUnitID:              0x%02X\r\n", d[3]);
      AppendText("bNrInPins:            0x%02X\r\n", p);
      for (unsigned i = 1; i <= p; ++i)
        AppendText("baSourceID[%u]:        0x%02X\r\n", i, d[4 + i]);
      AppendText("iSelector:            0x%02X\r\n", d[5 + p]);
      return true;
    }
    case 6: {
      if (length < 7) return false;
      const unsigned n = d[5];
      if (n == 0) return false;  // no control size: the controls cannot be counted
      // Solves length = 7 + n * (c + 1) for c, the highest control index. Length 10 with n = 1
      // gives c = 2, hence three entries, 0 to 2. If not even one entry fits, the subtraction
      // wraps and the mask makes c 255.
      const unsigned c = ((length - 7) / n - 1) & 0xFF;
      // Putting c back into the formula refuses both the wrapped case and lengths that do not
      // divide evenly: length 12 with n = 2 gives c = 1, which accounts for only 11 bytes.
      if (length != n * (c + 1) + 7) return false;
      AppendAudioCommon("\r\nAudio Control Feature Unit Descriptor:\r\n", d);
      AppendText("bUnitID:              0x%02X\r\n", d[3]);
      AppendText("bSourceID:            0x%02X\r\n", d[4]);
      AppendText("bControlSize:         0x%02X\r\n", n);
      unsigned at = 6;
      // `at` moves on by one entry each round and so ends on iFeature: for length 10 and n = 1 it
      // goes from 6 to 9, the last byte.
      for (unsigned i = 0; i <= c; ++i, at += n) {
        AppendText("bmaControls[%u]:\r\n", i);
        AppendHexBytes(d + at, n);
      }
      AppendText("iFeature:             0x%02X\r\n", d[at]);
      return true;
    }
    case 7: {
      if (length < 8) return false;
      const unsigned p = d[6];
      // Done in two steps, because the control size n is itself behind the pins: d[11 + p] may be
      // read only once 12 + p bytes are known to be there. Then 13 + p + n covers the controls and
      // the string index after them.
      if (12 + p > length) return false;
      const unsigned n = d[11 + p];
      if (13 + p + n > length) return false;
      AppendAudioCommon("\r\nAudio Control Processing Unit Descriptor:\r\n", d);
      AppendText("bUnitID:              0x%02X\r\n", d[3]);
      uint16_t type = Get16(d + 4);
      AppendText("wProcessType:       0x%04X", type);
      static const char* const kProcess[] = {"(Undefined Process)\r\n",
                                             "(Up / Down Mix Process)\r\n",
                                             "(Dolby Prologic Process)\r\n",
                                             "(3D-Stereo Extender Process)\r\n",
                                             "(Reverberation Process)\r\n",
                                             "(Chorus Process)\r\n",
                                             "(Dynamic Range Compressor Process)\r\n"};
      // The table has seven names, for codes 0 to 6; a higher code just ends the line.
      AppendText("%s", type < 7 ? kProcess[type] : "\r\n");
      AppendText("bNrInPins:            0x%02X\r\n", p);
      for (unsigned i = 1; i <= p; ++i)
        AppendText("baSourceID[%u]:        0x%02X\r\n", i, d[6 + i]);
      AppendText("bNrChannels:          0x%02X\r\n", d[7 + p]);
      AppendText("wChannelConfig:     0x%04X\r\n", Get16(d + 8 + p));
      AppendText("iChannelNames:        0x%02X\r\n", d[10 + p]);
      AppendText("bControlSize:         0x%02X\r\n", n);
      AppendText("bmControls:\r\n");
      AppendHexBytes(d + 12 + p, n);
      AppendText("iProcessing:          0x%02X\r\n", d[12 + p + n]);
      // What is left after iProcessing. With length 20, p = 1 and n = 2, iProcessing is d[15] and
      // x is 4, covering d[16] to d[19].
      unsigned x = (length - p - n - 13) & 0xFF;
      if (x != 0) {
        AppendText("Process Specific:\r\n");
        AppendHexBytes(d + 13 + p + n, x);
      }
      return true;
    }
    // Laid out like the processing unit up to the closing string index, with the same two-step
    // check. Bytes after iExtension are accepted but not printed.
    case 8: {
      if (length < 13) return false;
      const unsigned p = d[6];
      if (12 + p > length) return false;
      const unsigned n = d[11 + p];
      if (13 + p + n > length) return false;
      AppendAudioCommon("\r\nAudio Control Extension Unit Descriptor:\r\n", d);
      AppendText("bUnitID:              0x%02X\r\n", d[3]);
      AppendText("wExtensionCode:     0x%04X\r\n", Get16(d + 4));
      AppendText("bNrInPins:            0x%02X\r\n", p);
      for (unsigned i = 1; i <= p; ++i)
        AppendText("baSourceID[%u]:        0x%02X\r\n", i, d[6 + i]);
      AppendText("bNrChannels:          0x%02X\r\n", d[7 + p]);
      AppendText("wChannelConfig:     0x%04X\r\n", Get16(d + 8 + p));
      AppendText("iChannelNames:        0x%02X\r\n", d[10 + p]);
      AppendText("bControlSize:         0x%02X\r\n", n);
      AppendText("bmControls:\r\n");
      AppendHexBytes(d + 12 + p, n);
      AppendText("iExtension:           0x%02X\r\n", d[12 + p + n]);
      return true;
    }
    default:
      return false;
  }
}

// Renders one streaming descriptor, chosen by its subtype; the format type form varies further
// with d[3].
bool DescriptorText::RenderAudioStreaming(const uint8_t* d) {
  const unsigned length = d[0];
  switch (d[2]) {
    case 1: {
      if (length != 7) return false;
      AppendAudioCommon("\r\nAudio Streaming Class Specific Interface Descriptor:\r\n", d);
      AppendText("bTerminalLink:        0x%02X\r\n", d[3]);
      AppendText("bDelay:               0x%02X\r\n", d[4]);
      uint16_t tag = Get16(d + 5);
      AppendText("wFormatTag:         0x%04X", tag);
      // As with terminal types, an unknown tag is printed as its number alone.
      if (const char* name = LookupFormatTag(tag)) {
        AppendText(" (%s)\r\n", name);
      } else {
        AppendText("\r\n");
      }
      return true;
    }
    case 2: {
      if (length < 4) return false;
      const uint8_t type = d[3];
      // The sample frequencies counted must lie inside the descriptor.
      auto fits = [&](unsigned countAt) {
        // The count byte must itself be inside before it is read.
        if (countAt + 1 > length) return false;
        unsigned t = d[countAt];
        // A count of zero still takes two values, the lower and upper limit. With the count at 7,
        // zero therefore needs 8 + 6 = 14 bytes and a count of one needs 11.
        return countAt + 1 + 3 * (t > 0 ? t : 2) <= length;
      };
      // Types 1 and 3 keep the count at d[7] and type 2 at d[8]. Passing the check also proves
      // that the fields in front of the count are there. Other types are not checked further,
      // since only bFormatType is printed for them.
      if ((type == 1 || type == 3) && !fits(7)) return false;
      if (type == 2 && !fits(8)) return false;
      AppendAudioCommon("\r\nAudio Streaming Format Type Descriptor:\r\n", d);
      AppendText("bFormatType:          0x%02X\r\n", type);
      if (type == 1 || type == 3) {
        AppendText("bNrChannels:          0x%02X\r\n", d[4]);
        AppendText("bSubframeSize:        0x%02X\r\n", d[5]);
        AppendText("bBitResolution:       0x%02X\r\n", d[6]);
        AppendText("bSamFreqType:         0x%02X\r\n", d[7]);
        AppendSampleFrequencies(d, 8, d[7]);
      } else if (type == 2) {
        AppendText("wMaxBitRate:        0x%04X\r\n", Get16(d + 4));
        AppendText("wSamplesPerFrame:   0x%04X\r\n", Get16(d + 6));
        AppendText("bSamFreqType:         0x%02X\r\n", d[8]);
        AppendSampleFrequencies(d, 9, d[8]);
      }
      return true;
    }
    case 3:
      AppendAudioCommon("\r\nAudio Streaming Format Specific Descriptor:\r\n", d);
      // RenderAudioDescriptor has refused lengths under 3, so the subtraction cannot wrap; at
      // exactly 3 there are no bytes to dump.
      AppendHexBytes(d + 3, length - 3);
      return true;
    default:
      return false;
  }
}

}  // namespace zamble
