// Fills the device keys of a view: SYSTEM\MountedDevices and, below
// SYSTEM\CurrentControlSet, the Enum keys of every device node, the class and
// device-interface keys under Control, and the Enum lists of the services.
#pragma once

#include "platform/winview/key_tree.h"

namespace plat::winview {

class WinView;

// "SYSTEM\\CurrentControlSet"
extern const char* const kControlSet;

void BuildDeviceKeys(const WinView& view, KeyTree& keys);

}  // namespace plat::winview
