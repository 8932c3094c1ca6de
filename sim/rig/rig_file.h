// Rig files: an INI text that lists the rig's host controllers, hubs and
// devices. Sections:
//   [rig]               name, replace_ejected, computer, workgroup, fail_name_lookups
//   [controller NAME]   index, enhanced, ports
//   [hub NAME]          on = PARENT:PORT, ports, vid, pid, bus_powered
//   [device NAME]       kind, on, plugged, and the kind's keys:
//     stick             vid, pid, bcd, manufacturer, product, serial, inquiry_vendor,
//                       inquiry_product, inquiry_revision, capacity, removable,
//                       write_protect
//     cardreader        the stick's keys (capacity is the card's), card = yes/no,
//                       card_image
//     testdevice, keyboard  vid, pid, bcd, manufacturer, product, serial
//     a registered emulation's kind ("flash"): any keys, handed to its factory
//   every storage kind: read_errors, write_errors (sector lists), slow
//   (FIRST+COUNT:MS, ...), fake_capacity, vanish_after, read_mbps, write_mbps,
//   stall (MS every pass-through command takes; one whose timeout is shorter
//   fails).
// Sizes take a K, M, G or T suffix (powers of 1024); numbers may be hex (0x).
// Comments start with ';' or '#'.
#pragma once

#include <string>

#include "sim/rig/rig_description.h"

namespace sim {

// Parses `text`; false with a message naming `source` and the line.
bool ParseRigText(const std::string& text, const std::string& source, RigDescription& out,
                  std::string* error);
// Reads and parses the file at `path`; the rig's name defaults to the file's
// base name without its extension.
bool LoadRigFile(const std::string& path, RigDescription& out, std::string* error);

}  // namespace sim
