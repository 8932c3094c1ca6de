/*
 * Turns numeric USB codes into display names by walking small constant tables from the top until a
 * match or an end row. Vendor ids that the table lacks go on to the system's usb.ids list, loaded
 * once; audio codes have no such second source and give null. Callers get pointers to text that
 * stays owned here, so they must not free it.
 */
#include "zamble/usb/usb_names.h"

#include "zamble/usb/usb_ids_vendors.h"

namespace zamble {

namespace {

// The end row is known by id 0, not by its name, so "End" is never returned. A row placed after it
// would not be reached.
struct VendorRow {
  uint16_t id;
  const char* name;
};

// Ordered by company name, ending with the end row.
const VendorRow kUsbVendorTable[] = {
    {0x0506, "3Com Corporation"},
    {0x04B4, "Cypress Semiconductor"},
    {0x8086, "Intel Corporation"},
    {0x046D, "Logitech Inc."},
    {0x045E, "Microsoft Corporation"},
    {0x0595, "Zoran Microelectronics Ltd."},
    {0, "End"},
};

// Here a null name marks the end, because code 0 is a real entry in the format tag table. The
// 0xFFFF in the end rows is never compared.
struct CodeRow {
  uint32_t code;
  const char* name;
};

const CodeRow kAudioTerminalTypeTable[] = {
    {0x0100, "USB Undefined"},
    {0x0101, "USB streaming"},
    {0x01FF, "USB vendor specific"},
    {0x0200, "Input Undefined"},
    {0x0201, "Microphone"},
    {0x0202, "Desktop microphone"},
    {0x0203, "Personal microphone"},
    {0x0204, "Omni-directional microphone"},
    {0x0205, "Microphone array"},
    {0x0206, "Processing microphone array"},
    {0x0300, "Output Undefined"},
    {0x0301, "Speaker"},
    {0x0302, "Headphones"},
    {0x0303, "Head Mounted Display Audio"},
    {0x0304, "Desktop speaker"},
    {0x0305, "Room speaker"},
    {0x0306, "Communication speaker"},
    {0x0307, "Low frequency effects speaker"},
    {0x0400, "Bi-directional Undefined"},
    {0x0401, "Handset"},
    {0x0402, "Headset"},
    {0x0403, "Speakerphone, no echo reduction"},
    {0x0404, "Echo-suppressing speakerphone"},
    {0x0405, "Echo-canceling speakerphone"},
    {0x0500, "Telephony Undefined"},
    {0x0501, "Phone line"},
    {0x0502, "Telephone"},
    {0x0503, "Down Line Phone"},
    {0x0600, "External Undefined"},
    {0x0601, "Analog connector"},
    {0x0602, "Digital audio interface"},
    {0x0603, "Line connector"},
    {0x0604, "Legacy audio connector"},
    {0x0605, "S/PDIF interface"},
    {0x0606, "1394 DA stream"},
    {0x0607, "1394 DV stream soundtrack"},
    {0x0700, "Embedded Undefined"},
    {0x0701, "Level Calibration Noise Source"},
    {0x0702, "Equalization Noise"},
    {0x0703, "CD player"},
    {0x0704, "DAT"},
    {0x0705, "DCC"},
    {0x0706, "MiniDisk"},
    {0x0707, "Analog Tape"},
    {0x0708, "Phonograph"},
    {0x0709, "VCR Audio"},
    {0x070A, "Video Disc Audio"},
    {0x070B, "DVD Audio"},
    {0x070C, "TV Tuner Audio"},
    {0x070D, "Satellite Receiver Audio"},
    {0x070E, "Cable Tuner Audio"},
    {0x070F, "DSS Audio"},
    {0x0710, "Radio Receiver"},
    {0x0711, "Radio Transmitter"},
    {0x0712, "Multi-track Recorder"},
    {0x0713, "Synthesizer"},
    {0xFFFF, nullptr},
};

const CodeRow kAudioFormatTagTable[] = {
    {0x0000, "TYPE_I_UNDEFINED"},
    {0x0001, "PCM"},
    {0x0002, "PCM8"},
    {0x0003, "IEEE_FLOAT"},
    {0x0004, "ALAW"},
    {0x0005, "MULAW"},
    {0x1000, "TYPE_II_UNDEFINED"},
    {0x1001, "MPEG"},
    {0x1002, "AC-3"},
    {0x2000, "TYPE_III_UNDEFINED"},
    {0x2001, "IEC1937_AC-3"},
    {0x2002, "IEC1937_MPEG-1_Layer1"},
    {0x2003, "IEC1937_MPEG-1_Layer2/3 or IEC1937_MPEG-2_NOEXT"},
    {0x2004, "IEC1937_MPEG-2_EXT"},
    {0x2005, "IEC1937_MPEG-2_Layer1_LS"},
    {0x2006, "IEC1937_MPEG-2_Layer2/3_LS"},
    {0xFFFF, nullptr},
};

// Both sides are cut to 16 bits, so 0x00010001 finds the row 0x0001. The walk stops at the null
// name before comparing codes, so 0xFFFF gives null like other unlisted values. If a code stood
// twice, the first row would win.
const char* LookupCode(const CodeRow* table, uint32_t code) {
  for (const CodeRow* r = table; r->name != nullptr; ++r) {
    if ((r->code & 0xFFFF) == (code & 0xFFFF)) return r->name;
  }
  return nullptr;
}

}  // namespace

const char* LookupVendorName(uint16_t id) {
  // Zero ends the table, and a usb.ids line starting with 0000 would parse as an entry, so without
  // this return the list could give a name for id 0.
  if (id == 0) return nullptr;
  for (const VendorRow* r = kUsbVendorTable; r->id != 0; ++r) {
    if (r->id == id) return r->name;
  }
  // The rest of the vendors from the system's list, read at the first
  // lookup that needs it and kept for the life of the program.
  static const UsbIdsVendors system = UsbIdsVendors::FromFirstFile(SystemUsbIdsPaths());
  // The pointer refers to a string inside the static list, which is const and not reloaded, so it
  // stays valid between calls. If no file opened at the first load, the empty list is kept and
  // later lookups outside the table give null, even if a file appears meanwhile.
  return system.Find(id);
}

const char* LookupTerminalType(uint32_t type) {
  return LookupCode(kAudioTerminalTypeTable, type);
}

// Tag 0 is listed and gives "TYPE_I_UNDEFINED", unlike vendor id 0, which gives null.
const char* LookupFormatTag(uint32_t tag) {
  return LookupCode(kAudioFormatTagTable, tag);
}

}  // namespace zamble
