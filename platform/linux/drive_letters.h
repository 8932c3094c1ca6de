// Drive letters for the removable USB disks: the order of their USB ports
// from E: upward, with letters that a settings file pins to a port.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/linux/sysfs_disks.h"

namespace plat::lnx {

// Pins of "drive-letters.ini": lines "<usb port>[:<lun>] = <letter>", such
// as "1-1.2 = F" or "1-1.3:1 = K". Unreadable lines are ignored.
std::map<std::string, char> ReadLetterPins(const std::string& path);
std::string DefaultLetterPinsPath();

// Letter of each disk (same order as `disks`); 0 when none is left. Pins
// come first, then `held`: the letters the disks had at the last scan (by
// "<usb port>:<lun>"), so that a disk keeps its letter while others come
// and go; the rest get the free letters from E: upward in port order.
std::vector<char> AssignLetters(const std::vector<UsbDisk>& disks,
                                const std::map<std::string, char>& pins,
                                const std::map<std::string, char>& held = {});

}  // namespace plat::lnx
