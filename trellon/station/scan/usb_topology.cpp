/*
 * Walks the USB hubs depth-first, starting from the registry's list of root hubs, and records the
 * devices found in UsbDeviceTable. EnumerateRootHubs hands each hub name to AddRootHub,
 * OpenAndWalkHub opens the hub and reads its port count, and EnumerateHubPorts visits the ports,
 * going back to OpenAndWalkHub for each hub whose name it can read. For a device it reads the
 * serial number and looks up the drive letters with it. The counters are global, while the root
 * hub number travels by reference through the whole walk.
 */
#include "trellon/station/scan/usb_topology.h"

#include <cstring>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/trace.h"
#include "platform/registry/registry.h"
#include "platform/winview/hub_io.h"
#include "trellon/station/scan/drive_letter_map.h"
#include "trellon/station/scan/usb_tables.h"

namespace trellon {

namespace wv = plat::winview;
namespace reg = plat::reg;

namespace {

constexpr char kRootHub20Key[] = "SYSTEM\\CurrentControlSet\\Enum\\USB\\ROOT_HUB20";
constexpr uint32_t kConnectionBufferBytes = 730;
constexpr uint32_t kConnectionQueryBytes = 365;
constexpr uint32_t kMaxNameBytes = 4096;
constexpr uint32_t kMaxStringBytes = 255;

// Values are put together from bytes because the records are packed: fields sit at odd offsets
// such as 25 and 31.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
  // Only the top byte needs the cast, since 0x80 << 24 does not fit in a signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A GET_DESCRIPTOR request through the hub; the descriptor's bytes when the
// hub returned exactly `length` of them.
bool requestDescriptor(plat::HANDLE hub, uint32_t port, uint8_t type, uint8_t index,
                       uint16_t language, uint16_t length, std::vector<uint8_t>& out) {
  std::vector<uint8_t> buffer(wv::kUsbDescriptorRequestSize + length, 0);
  buffer[0] = static_cast<uint8_t>(port);
  buffer[1] = static_cast<uint8_t>(port >> 8);
  // The eight-byte setup packet starts here, after the four-byte port number; its 16-bit fields
  // are stored low byte first.
  buffer[4] = 0x80;  // device to host, standard, device
  buffer[5] = 0x06;  // GET_DESCRIPTOR
  buffer[6] = index;
  buffer[7] = type;
  buffer[8] = static_cast<uint8_t>(language);
  buffer[9] = static_cast<uint8_t>(language >> 8);
  buffer[10] = static_cast<uint8_t>(length);
  buffer[11] = static_cast<uint8_t>(length >> 8);
  uint32_t returned = 0;
  uint32_t size = static_cast<uint32_t>(buffer.size());
  if (!plat::DeviceIoControl(hub, wv::IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, buffer.data(),
                             size, buffer.data(), size, &returned)) {
    return false;
  }
  if (returned < wv::kUsbDescriptorRequestSize || returned > size) return false;
  // A shorter reply also gets here and leaves fewer bytes in `out`, so callers must compare the
  // size with what they expect.
  out.assign(buffer.begin() + wv::kUsbDescriptorRequestSize, buffer.begin() + returned);
  return true;
}

// A string descriptor counts when it came back whole, has type 3 and an
// even length.
bool requestString(plat::HANDLE hub, uint32_t port, uint8_t index, uint16_t language,
                   std::vector<uint8_t>& out) {
  // 255 is the most a descriptor's one-byte length can state, so a single request fetches any
  // string whole.
  if (!requestDescriptor(hub, port, 3, index, language, kMaxStringBytes, out)) return false;
  // Two header bytes and two bytes for each character make the length even: "SER1" takes 2 + 4 * 2
  // = 10.
  return out.size() >= 2 && out[0] == out.size() && out[1] == 3 && out[0] % 2 == 0;
}

// True when the configuration names a string: a non-zero iConfiguration or
// iInterface.
bool configurationHasStrings(const std::vector<uint8_t>& config) {
  if (config.size() >= 9 && config[6] != 0) return true;
  size_t at = 0;
  while (at + 2 <= config.size()) {
    uint8_t length = config[at];
    // A length of 0 would keep the loop in place forever, and one past the end would lead to reads
    // outside the buffer.
    if (length < 2 || at + length > config.size()) break;
    if (config[at + 1] == 4 && length >= 9 && config[at + 8] != 0) return true;
    at += length;
  }
  return false;
}

// The hub name a name record holds, narrowed to bytes; empty on failure.
std::string readConnectionName(plat::HANDLE hub, uint32_t code, uint32_t port) {
  // Asks twice: the first call returns the full record size at offset 4, the second fetches the
  // record into a buffer of that size. The port number is written into both buffers because each
  // call takes it as input.
  uint8_t head[wv::kUsbNodeConnectionNameSize] = {};
  std::memcpy(head, &port, 4);
  uint32_t returned = 0;
  if (!plat::DeviceIoControl(hub, code, head, sizeof head, head, sizeof head, &returned)) return {};
  uint32_t actual = le32(head + 4);
  // A record no larger than its fixed part holds no name, and the upper limit bounds the
  // allocation below.
  if (actual <= wv::kUsbNodeConnectionNameSize || actual > kMaxNameBytes) return {};
  std::vector<uint8_t> record(actual, 0);
  std::memcpy(record.data(), &port, 4);
  if (!plat::DeviceIoControl(hub, code, record.data(), actual, record.data(), actual, &returned)) {
    return {};
  }
  std::string name;
  // The second reply may be shorter than announced, so the name ends at whichever size is smaller.
  uint32_t end = returned < actual ? returned : actual;
  for (uint32_t at = 8; at + 1 < end; at += 2) {
    uint16_t unit = le16(record.data() + at);
    if (unit == 0) break;
    name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return name;
}

}  // namespace

std::string ReadPortSerial(plat::HANDLE hub, uint32_t port, const uint8_t* connection) {
  // The device descriptor follows the four-byte port number; its bytes 14, 15 and 16 are the
  // string indexes of manufacturer, product and serial number.
  const uint8_t* device = connection + 4;
  std::vector<uint8_t> config;
  std::vector<uint8_t> head;
  // The first nine bytes are the fixed part of the configuration descriptor. Bytes 2 and 3 give
  // the total length including the interfaces, which the second request then asks for.
  if (requestDescriptor(hub, port, 2, 0, 0, 9, head) && head.size() == 9) {
    uint16_t total = le16(head.data() + 2);
    if (total >= 9 &&
        (!requestDescriptor(hub, port, 2, 0, 0, total, config) || config.size() != total)) {
      // An incomplete configuration is dropped, so it cannot count as naming a string.
      config.clear();
    }
  }
  const uint8_t iSerial = device[16];
  bool strings =
      device[14] != 0 || device[15] != 0 || iSerial != 0 || configurationHasStrings(config);
  if (!strings) return {};
  std::vector<uint8_t> languages;
  // String index 0 returns the list of language ids, not text.
  if (!requestString(hub, port, 0, 0, languages) || iSerial == 0) return {};
  std::string serial;
  for (size_t at = 2; at + 1 < languages.size(); at += 2) {
    std::vector<uint8_t> text;
    if (!requestString(hub, port, iSerial, le16(languages.data() + at), text)) continue;
    // Each language that answers replaces the serial of the one before; without the clear, two
    // languages would turn "AB" into "ABAB".
    serial.clear();
    for (size_t c = 2; c + 1 < text.size(); c += 2) {
      uint16_t unit = le16(text.data() + c);
      serial.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
  }
  return serial;
}

void EnumerateHubPorts(const std::string& hubName, plat::HANDLE hub, int ports, int& rootHubNumber,
                       int level) {
  bool rootHubHasDevice = false;
  for (int i = 1; i <= ports; ++i) {
    std::vector<uint8_t> info(kConnectionBufferBytes, 0);
    uint32_t port = static_cast<uint32_t>(i);
    std::memcpy(info.data(), &port, 4);
    uint32_t returned = 0;
    if (!plat::DeviceIoControl(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info.data(),
                               kConnectionQueryBytes, info.data(), kConnectionQueryBytes,
                               &returned)) {
      continue;
    }
    // Offsets in the packed record: the device descriptor at 4, the hub flag at 24, the address at
    // 25 and the status at 31.
    const uint32_t status = le32(&info[31]);
    plat::Trace(
        "EnumerateHubPorts: port %d, %u bytes, status %u, vid %04x pid %04x, address %u\r\n", i - 1,
        returned, status, le16(&info[4 + 8]), le16(&info[4 + 10]), le16(&info[25]));
    if (status != 0)
      readConnectionName(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port);
    if (info[24] != 0) {
      std::string name = readConnectionName(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_NAME, port);
      // Counted before the hub is opened, because devices below it take the counter as their hub
      // number: with two hubs side by side and none beneath them, the first one's devices get 1
      // and the second one's get 2.
      if (info[23] != 1) ++g_UsbScanState.externalHubCount;
      if (!name.empty()) OpenAndWalkHub(name, info.data(), rootHubNumber, level);
      continue;
    }
    std::string serial;
    // Status 1 means a connected device; an empty port or a failed device takes no table entry.
    if (status == 1) {
      serial = ReadPortSerial(hub, port, info.data());
    } else {
      plat::Trace("Empty configure descriptor\r\n");
      continue;
    }
    // A full table drops further devices, but the walk goes on and still counts hubs.
    if (g_UsbScanState.deviceCount >= kUsbDeviceEntries) continue;
    UsbDeviceEntry& entry = UsbDeviceTable[g_UsbScanState.deviceCount++];
    if (level == 1) {
      entry.hubNumber = static_cast<uint8_t>(rootHubNumber);
      rootHubHasDevice = true;
    } else {
      entry.hubNumber = g_UsbScanState.externalHubCount;
    }
    entry.portIndex = static_cast<uint8_t>(i - 1);
    entry.present = 1;
    plat::Trace("EnumerateHubPorts: level %d Hub %d, port %d\r\n", level, entry.hubNumber,
                entry.portIndex);
    CDriveLetterMap& map = g_DriveLetterMap;
    // The map is shared by all ports, so a match left from an earlier port must not be taken for
    // this one.
    map.ClearMatches();
    FindDriveLettersOfPort(hubName.c_str(), serial.c_str(), i);
    // match1 is a position in the map, not a letter, so it is checked before it is used as an
    // index. A device without a match, such as a keyboard, keeps 0xFF.
    if (map.match1Found && entry.letter1 == 0xFF && map.match1 < kLetterCount) {
      entry.letter1 = map.letterIndex[map.match1];
      entry.kind = map.kind[map.match1];
    }
    if (map.match2Found && entry.letter2 == 0xFF && map.match2 < kLetterCount) {
      entry.letter2 = map.letterIndex[map.match2];
    }
  }
  // Moves on only when a device directly on this root hub was recorded. Two root hubs with such
  // devices get 64 and 65; after one without, the next root hub uses the same number.
  if (rootHubHasDevice) ++rootHubNumber;
}

void OpenAndWalkHub(const std::string& hubName, const uint8_t* connection, int& rootHubNumber,
                    int kind) {
  (void)connection;
  std::string path = "\\\\.\\" + hubName;
  plat::HANDLE hub =
      plat::CreateFile(path.c_str(), plat::kGenericWrite,
                       plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting, 0);
  // A hub that cannot be opened is left out with everything below it, and the caller carries on
  // with its next port or root hub.
  if (hub == plat::kInvalidHandleValue) return;
  uint8_t node[wv::kUsbNodeInformationSize] = {};
  uint32_t returned = 0;
  if (!plat::DeviceIoControl(hub, wv::IOCTL_USB_GET_NODE_INFORMATION, node, sizeof node, node,
                             sizeof node, &returned)) {
    plat::CloseHandle(hub);
    return;
  }
  // The hub descriptor starts at offset 4, and its third byte is the number of ports.
  const int ports = node[6];
  // AddRootHub has already raised the count, so the first root hub goes to index 0. Root hubs
  // after the sixteenth are walked without their port count being stored.
  if (kind == 0 && g_UsbScanState.rootHubCount >= 1 && g_UsbScanState.rootHubCount <= 16) {
    g_UsbScanState.rootHubPorts[g_UsbScanState.rootHubCount - 1] = static_cast<uint8_t>(ports);
  }
  // Kind 0 becomes level 1, where devices take the root hub number. The handle must stay open
  // until the ports and the hubs below them are done.
  EnumerateHubPorts(hubName, hub, ports, rootHubNumber, kind + 1);
  plat::CloseHandle(hub);
}

void AddRootHub(int& rootHubNumber, const char* hubName) {
  // The counts are the lengths of the two prefixes, so the instance part after them is ignored.
  if (_mbsnicmp(hubName, "USB#ROOT_HUB20", 14) != 0 &&
      _mbsnicmp(hubName, "USB#HUB_VID_", 12) != 0) {
    return;
  }
  ++g_UsbScanState.rootHubCount;
  OpenAndWalkHub(hubName, nullptr, rootHubNumber, 0);
}

void EnumerateRootHubs() {
  int rootHubNumber = kFirstRootHubNumber;
  reg::Hkey key{};
  if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, kRootHub20Key, 0, reg::kKeyRead, &key) != 0) return;
  for (uint32_t index = 0;; ++index) {
    char subKey[261] = {};
    uint32_t nameSize = sizeof subKey;
    uint32_t r =
        reg::RegEnumKeyEx(key, index, subKey, &nameSize, nullptr, nullptr, nullptr, nullptr);
    // A subkey name too long for the buffer is skipped; the index still advances, so the loop does
    // not stick on it.
    if (r == plat::kErrorMoreData) continue;
    if (r != 0) break;
    std::string path = plat::Format("%s\\%s\\Device Parameters", kRootHub20Key, subKey);
    reg::Hkey parameters{};
    if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, path.c_str(), 0, reg::kKeyRead, &parameters) !=
        0) {
      continue;
    }
    char name[512] = {};
    // Leaves the last two bytes of the zeroed buffer untouched, so the name is terminated.
    uint32_t size = 510;
    uint32_t type = 0;
    uint32_t q = reg::RegQueryValueEx(parameters, "SymbolicName", nullptr, &type, name, &size);
    reg::RegCloseKey(parameters);
    if (q != 0) continue;
    name[sizeof name - 1] = '\0';
    // The name without its "\??\" prefix.
    if (strnlen(name, sizeof name) <= 4) continue;
    AddRootHub(rootHubNumber, name + 4);
  }
  reg::RegCloseKey(key);
}

void RefreshUsbTopology() {
  ResetUsbTables();
  // Must come before the walk, which looks up each device's drive letters in the map as it records
  // the device.
  ScanMountedDevices();
  EnumerateRootHubs();
}

}  // namespace trellon
