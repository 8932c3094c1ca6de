// The built-in demo rig: 16 drives of the flash controller family on four
// 4-port hubs, a card reader with a 1 GiB FAT32 card, a plain USB stick, the
// USB test device and a keyboard. An ejected drive is pulled after a short
// delay and a fresh one is plugged in its place.
#pragma once

#include <string>
#include <vector>

#include "sim/rig/rig_description.h"

namespace sim {

inline constexpr int kDemoFlashDrives = 16;
inline constexpr uint64_t kDemoCardBytes = 1ull << 30;
inline constexpr uint64_t kDemoCardPartitionStart = 8192;  // sectors

RigDescription DemoRigDescription();

// Makes the demo card's image in the rig's state folder at first use: a
// partition table and an empty FAT32 volume. An existing image is kept.
bool PrepareDemoCard(const std::string& stateFolder, std::string* error);

// The identity and unit that a drive of the flash family has while no
// emulation of the family is registered: a plain stick. Fields already set
// (a rig file's vid, serial...) are kept.
void PlaceholderFlashDrive(UsbIdentity& identity, std::vector<LunConfig>& luns);

}  // namespace sim
