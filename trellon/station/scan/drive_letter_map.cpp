/*
 * Turns the registry's mounted-device values into a table of USB storage letters and finds which
 * table entries belong to one hub port. ScanMountedDevices fills the global g_DriveLetterMap;
 * FindDriveLettersOfPort then converts a hub name to a device instance id and starts
 * WalkDeviceTree at the hub's first child. The walk goes down to the volume nodes and hands their
 * ids to MatchInstance. The answer is left in the map's match fields, not returned, so the scan
 * has to run first and the matches have to be cleared between ports.
 */
#include "trellon/station/scan/drive_letter_map.h"

#include <cstring>

#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/base/trace.h"
#include "platform/device/backend.h"
#include "platform/registry/registry.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {

namespace cm = plat::winview;

CDriveLetterMap g_DriveLetterMap;

namespace {

constexpr uint32_t kInstanceIdChars = 460;

struct FormPrefix {
  const char* text;
  MountedForm form;
};
constexpr FormPrefix kForms[] = {{"\\??\\STORAGE#RemovableMedia#", MountedForm::kRemovableMedia},
                                 {"\\??\\USBSTOR#CdRom&", MountedForm::kCdRom},
                                 {"\\??\\USBSTOR#SFloppy&", MountedForm::kFloppy},
                                 {"_??_USBSTOR#Disk&", MountedForm::kUsbstorDisk}};

template <size_t N>
void copyCut(char (&dst)[N], const std::string& src) {
  // Cuts to N - 1 characters so that the terminator written below always fits; a longer source is
  // shortened without a sign to the caller.
  size_t n = src.size() < N - 1 ? src.size() : N - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

void CDriveLetterMap::Clear() {
  count = 0;
  ClearMatches();
  std::memset(letterIndex, 0, sizeof letterIndex);
  std::memset(floppy, 0, sizeof floppy);
  std::memset(kind, 0, sizeof kind);
  std::memset(valueText, 0, sizeof valueText);
  std::memset(instanceId, 0, sizeof instanceId);
}

void CDriveLetterMap::ClearMatches() {
  match1 = match1Found = match2 = match2Found = 0;
}

// An entry matches when its whole stored id begins the given one, so "7&1A2B3C&0" claims
// "7&1a2b3c&0&RM". Only the first matching entry is considered: the loop ends there even when both
// match slots are taken, and the result is then false.
bool CDriveLetterMap::MatchInstance(const char* id) {
  if (!id) return false;
  for (int k = 0; k < count && k < kLetterCount; ++k) {
    size_t n = strnlen(instanceId[k], sizeof instanceId[k]);
    // An entry without an id names no volume; it must not claim every port.
    if (n == 0) continue;
    if (_mbsnicmp(instanceId[k], id, n) != 0) continue;
    if (!match1Found) {
      match1 = static_cast<uint8_t>(k);
      match1Found = 1;
      return true;
    }
    if (!match2Found) {
      match2 = static_cast<uint8_t>(k);
      match2Found = 1;
      return true;
    }
    return false;
  }
  return false;
}

MountedForm MountedFormOf(const char* value) {
  for (const FormPrefix& f : kForms) {
    if (_mbsnicmp(value, f.text, std::strlen(f.text)) == 0) return f.form;
  }
  return MountedForm::kNone;
}

std::string MountedValueId(const char* value, size_t size) {
  const char* first = std::strchr(value, '#');
  const char* second = first ? std::strchr(first + 1, '#') : nullptr;
  if (!second) return {};
  const char* start = second + 1;
  const char* end = std::strchr(start, '#');
  size_t n = end ? static_cast<size_t>(end - start) : std::strlen(start);
  if (size > 0 && n > size - 1) n = size - 1;
  return std::string(start, n);
}

bool ScanMountedDevices() {
  CDriveLetterMap& map = g_DriveLetterMap;
  map.Clear();
  uint32_t mask = plat::dev::GetLogicalDrives();
  if (mask == 0) return false;
  plat::reg::Hkey key{};
  if (plat::reg::RegOpenKeyEx(plat::reg::kHkeyLocalMachine, "SYSTEM\\MountedDevices", 0,
                              plat::reg::kKeyRead, &key) != 0) {
    return false;
  }
  for (int i = 0; i < kLetterCount; ++i) {
    if (!(mask & (1u << i))) continue;
    uint8_t raw[512] = {};
    // Two bytes less than the zeroed buffer, so the text read from it still ends in a zero UTF-16
    // unit when the value fills the whole space.
    uint32_t size = 510;
    uint32_t type = 0;
    std::string name = plat::Format("\\DosDevices\\%c:", 'A' + i);
    if (plat::reg::RegQueryValueEx(key, name.c_str(), nullptr, &type, raw, &size) != 0) continue;
    // The value is UTF-16; each unit narrowed to its low byte.
    char text[512] = {};
    // The test on u + 1 drops an odd last byte, and the test on u / 2 keeps the final zero of text
    // in place.
    for (uint32_t u = 0; u + 1 < size && u / 2 < sizeof text - 1; u += 2)
      text[u / 2] = static_cast<char>(raw[u]);
    MountedForm form = MountedFormOf(text);
    if (form == MountedForm::kNone) continue;
    // Entries are packed: k counts accepted letters while i is the letter itself, so letterIndex
    // is the only way back from an entry to its letter.
    int k = map.count;
    if (k >= kLetterCount) break;
    std::string id = MountedValueId(text, sizeof map.instanceId[k]);
    // Drops the "&RM" ending, so "7&1A2B3C&0&RM" is stored as "7&1A2B3C&0". An id shorter than
    // three characters is stored empty, and MatchInstance passes over empty entries.
    if (form == MountedForm::kRemovableMedia)
      id = id.size() >= 3 ? id.substr(0, id.size() - 3) : "";
    map.floppy[k] = form == MountedForm::kFloppy ? 1 : 0;
    map.letterIndex[k] = static_cast<uint8_t>(i);
    copyCut(map.valueText[k], text);
    copyCut(map.instanceId[k], id);
    map.count = static_cast<uint8_t>(k + 1);
  }
  plat::reg::RegCloseKey(key);
  return true;
}

const char* AfterSecondBackslash(const char* id) {
  const char* first = std::strchr(id, '\\');
  const char* second = first ? std::strchr(first + 1, '\\') : nullptr;
  return second ? second + 1 : nullptr;
}

void GetDeviceInstanceId(cm::HMACHINE machine, cm::DEVINST node, char* out) {
  out[0] = '\0';
  if (cm::CM_Get_Device_ID_Ex(node, out, kInstanceIdChars + 1, 0, machine) != cm::CR_SUCCESS) {
    out[0] = '\0';
  }
  out[kInstanceIdChars] = '\0';
}

namespace {

// With no serial the last character of the instance id must be the port's digit: port 3 accepts an
// id ending in '3'. With a serial, the part after the second backslash must equal it as a whole,
// ignoring case.
bool nodeOnPort(const char* id, const char* serial, int port) {
  if (serial[0] == '\0') {
    size_t n = std::strlen(id);
    return n > 0 && static_cast<unsigned char>(id[n - 1]) == 48 + port;
  }
  const char* rest = AfterSecondBackslash(id);
  return rest && _mbsnicmp(rest, serial, 0xFFFF) == 0;
}

}  // namespace

void WalkDeviceTree(cm::HMACHINE machine, cm::DEVINST node, int level, const char* serial,
                    int port) {
  while (node != 0) {
    cm::DEVINST sibling = 0;
    // Fetched before the node is examined, because both the skip at level 1 and the end of the
    // loop step on to it. A failed call counts as the end of the list.
    if (cm::CM_Get_Sibling_Ex(&sibling, node, 0, machine) != cm::CR_SUCCESS) sibling = 0;
    char guid[40] = {};
    uint32_t length = 39;
    uint32_t type = 0;
    // Only the success of this query matters; the GUID text is not used. A node without a class
    // skips the port and volume checks, but its children are still visited.
    bool hasClass = cm::CM_Get_DevNode_Registry_Property_Ex(node, cm::CM_DRP_CLASSGUID, &type, guid,
                                                            &length, 0, machine) == cm::CR_SUCCESS;
    if (hasClass) {
      char id[kInstanceIdChars + 1];
      GetDeviceInstanceId(machine, node, id);
      if (level == 1 && !nodeOnPort(id, serial, port)) {
        node = sibling;
        continue;
      }
      if (level == 3) {
        const char* rest = AfterSecondBackslash(id);
        if (rest) {
          plat::Trace("%s\r\n", rest);
          g_DriveLetterMap.MatchInstance(rest);
        }
        // Ends the whole sibling list: at most one volume node, the first with a class, is tried
        // under each storage unit.
        return;
      }
    }
    cm::DEVINST child = 0;
    if (cm::CM_Get_Child_Ex(&child, node, 0, machine) == cm::CR_SUCCESS && child != 0) {
      // The serial is read only at level 1, so the deeper levels get an empty one.
      WalkDeviceTree(machine, child, level + 1, "", port);
    }
    node = sibling;
  }
}

void FindDriveLettersOfPort(const char* hubName, const char* serial, int port) {
  if (!hubName || !serial) return;
  std::string computer;
  if (!plat::GetComputerName(computer)) return;
  std::string machineName = "\\\\" + computer;
  // The hub's instance id is its symbolic name up to the third '#', with
  // every '#' read as '\'.
  size_t length = strnlen(hubName, 1024);
  int hashes = 0;
  size_t p = 0;
  // Starts at 1, so a '#' in the first position is not counted. "USB#ROOT_HUB20#4&1&0#{guid}"
  // stops at the third '#' and becomes "USB\ROOT_HUB20\4&1&0".
  for (size_t i = 1; i < length; ++i) {
    if (hubName[i] == '#' && ++hashes == 3) {
      p = i;
      break;
    }
  }
  if (hashes != 3 || p < 1 || p > 259) return;
  std::string instance(hubName, p);
  for (char& c : instance) {
    if (c == '#') c = '\\';
  }
  cm::HMACHINE machine = 0;
  if (cm::CM_Connect_Machine(machineName.c_str(), &machine) != cm::CR_SUCCESS) return;
  cm::DEVINST hub = 0;
  cm::DEVINST child = 0;
  if (cm::CM_Locate_DevNode_Ex(&hub, instance.c_str(), cm::CM_LOCATE_DEVNODE_NORMAL, machine) ==
          cm::CR_SUCCESS &&
      cm::CM_Get_Child_Ex(&child, hub, 0, machine) == cm::CR_SUCCESS) {
    WalkDeviceTree(machine, child, 1, serial, port);
  }
  // Reached whether or not the hub was found, so each successful connect is paired with a
  // disconnect.
  cm::CM_Disconnect_Machine(machine);
}

}  // namespace trellon
