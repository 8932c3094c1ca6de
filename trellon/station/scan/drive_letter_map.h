// The drive letters of USB storage volumes with the instance ids their
// mounted-device values carry, and the device-tree walk that finds the
// letters of the device on one hub port: hub node -> USB device on the port
// (level 1) -> its storage units (level 2) -> their volumes (level 3), whose
// instance ids begin with the ids of the mounted-device values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winview/config_manager.h"

namespace trellon {

constexpr int kLetterCount = 26;

class CDriveLetterMap {
 public:
  CDriveLetterMap() { Clear(); }
  void Clear();
  // Records the first entry whose instance id begins id (case-insensitive)
  // as the first, else the second match of the current port; false when no
  // entry matches or both matches are taken.
  bool MatchInstance(const char* id);
  // Forgets the matches of the previous port.
  void ClearMatches();

  uint8_t count = 0;
  uint8_t match1 = 0;
  uint8_t match1Found = 0;
  uint8_t match2 = 0;
  uint8_t match2Found = 0;
  uint8_t letterIndex[kLetterCount] = {};
  uint8_t floppy[kLetterCount] = {};
  uint8_t kind[kLetterCount] = {};
  char valueText[kLetterCount][512] = {};
  char instanceId[kLetterCount][256] = {};
};

extern CDriveLetterMap g_DriveLetterMap;

// Lists the letters whose "\DosDevices\X:" value names a USB storage volume.
// False when no letter is present or the key cannot be opened.
bool ScanMountedDevices();

// The forms of a mounted-device value the station takes as USB storage.
enum class MountedForm { kNone, kRemovableMedia, kCdRom, kFloppy, kUsbstorDisk };
// The form of a value narrowed to bytes (case-insensitive prefix).
MountedForm MountedFormOf(const char* value);
// The part of the value after its second '#' up to the next '#' or the end,
// at most `size` - 1 characters; empty when the value has no second '#'.
std::string MountedValueId(const char* value, size_t size);

// Leaves the letters of the device on `port` of the hub in the map's match
// state. `hubName` is the hub's symbolic name ("USB#ROOT_HUB20#...#{guid}").
void FindDriveLettersOfPort(const char* hubName, const char* serial, int port);
void WalkDeviceTree(plat::winview::HMACHINE machine, plat::winview::DEVINST node, int level,
                    const char* serial, int port);
// The node's instance id into `out` (at least 461 bytes), or empty.
void GetDeviceInstanceId(plat::winview::HMACHINE machine, plat::winview::DEVINST node, char* out);

// The part of an instance id after its second '\', or null.
const char* AfterSecondBackslash(const char* id);

}  // namespace trellon
