// The Get Info text of one found drive: its letters, USB ids, inquiry
// strings, the USB strings of its system page, its firmware date, function
// codes, mode and MP version, as lines ended by "\n" for the
// test-information list.
#pragma once

#include <string>

#include "trellon/device/drive_record.h"

namespace trellon {

std::string DriveInfoText(const DriveRecord& record);

// The characters of a string area of the system page: the length byte at
// `at`, characters from `at` + 2; (length - 2) / 2 of them, at most the
// area's 24.
std::string PageString(const uint8_t* page, int at);
// The serial-number string: character k at `at` + 2 + 2 (k mod 12) + k div 12.
std::string PageSerialString(const uint8_t* page, int at);

}  // namespace trellon
