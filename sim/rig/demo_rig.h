// The built-in demo rig: 16 drives of the flash controller family on four
// 4-port hubs, a card reader with a 1 GiB FAT32 card, a plain USB stick, the
// USB test device and a keyboard. An ejected drive is pulled after a short
// delay and a fresh one is plugged in its place. The card and the stick
// move data at the speeds of such devices, so benchmarks on them draw what
// a real card would rather than the host's cache speed.
#pragma once

#include <string>
#include <vector>

#include "sim/rig/rig_description.h"

namespace sim {

inline constexpr int kDemoFlashDrives = 16;
inline constexpr uint64_t kDemoCardBytes = 1ull << 30;
inline constexpr uint64_t kDemoCardPartitionStart = 8192;  // sectors
// Throughput in MB/s (10^6 bytes a second).
inline constexpr double kDemoCardReadMBps = 20;
inline constexpr double kDemoCardWriteMBps = 9;
inline constexpr double kDemoStickReadMBps = 32;
inline constexpr double kDemoStickWriteMBps = 12;

RigDescription DemoRigDescription();

// Makes the demo card's image in the rig's state folder at first use: a
// partition table and an empty FAT32 volume. An existing image is kept.
bool PrepareDemoCard(const std::string& stateFolder, std::string* error);

// The identity and unit that a drive of the flash family has while no
// emulation of the family is registered: a plain stick. Fields already set
// (a rig file's vid, serial...) are kept.
void PlaceholderFlashDrive(UsbIdentity& identity, std::vector<LunConfig>& luns);

}  // namespace sim
