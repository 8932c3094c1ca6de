// Names the descriptor text shows beside numbers: USB vendor ids, USB audio
// terminal types and audio format tags.
#pragma once

#include <cstdint>

namespace zamble {

// The company registered for a vendor id: the table's own rows first, then
// the system's usb.ids; null for 0 or an id neither lists.
const char* LookupVendorName(uint16_t id);
// The name of a USB audio terminal type or format tag (low 16 bits compared), or null.
const char* LookupTerminalType(uint32_t type);
const char* LookupFormatTag(uint32_t tag);

}  // namespace zamble
