/*
 * Walks the USB bus from the host controllers down and hands each hub and port to a tree sink.
 * EnumerateBus finds controllers through the registry and by device name, and AddController asks
 * each for its root hub. From there WalkHubNode and WalkHubPorts call each other, one level of
 * hubs at a time, using the item the sink returned as the parent of the next level. A node that
 * cannot be opened or queried drops its branch while the rest goes on. LookupDriverDesc leaves its
 * result in the shared description_, so callers must copy it before the next lookup.
 */
#include "zamble/usb/bus_enumerator.h"

#include <cstring>

#include "platform/base/file_constants.h"
#include "platform/base/format.h"
#include "platform/registry/registry.h"
#include "platform/topology/world_source.h"
#include "platform/winview/hub_io.h"
#include "zamble/usb/utf8_text.h"

namespace zamble {

namespace {

namespace reg = plat::reg;
namespace wv = plat::winview;

constexpr uint32_t kValueBytes = 260;  // registry values read by the search
constexpr uint32_t kDescriptionBytes = 2048;
constexpr size_t kItemTextChars = 511;
constexpr uint32_t kControllerNameHeader = wv::kUsbHcdDriverKeyNameSize;  // 6
constexpr uint32_t kHubNameHeader = wv::kUsbNodeConnectionNameSize;       // 10
constexpr uint8_t kConfigurationType = 2;
constexpr uint8_t kStringType = 3;
constexpr uint8_t kInterfaceType = 4;

// A registry key of HKEY_LOCAL_MACHINE, open for reading while it lives.
class Key {
 public:
  explicit Key(const std::string& path) {
    if (reg::RegOpenKeyEx(reg::kHkeyLocalMachine, path.c_str(), 0, reg::kKeyRead, &key_) != 0) {
      // A failed open leaves the null key, which IsOpen reports and the destructor does not close.
      key_ = reg::kHkeyNull;
    }
  }
  ~Key() {
    if (key_ != reg::kHkeyNull) reg::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool IsOpen() const { return key_ != reg::kHkeyNull; }
  // A text value of at most `maxBytes` bytes with its NUL; false when missing.
  bool Text(const char* name, std::string& out, uint32_t maxBytes = kValueBytes) const {
    // One byte more than the query is told about, and all zero.
    std::vector<char> buf(maxBytes + 1, 0);
    uint32_t size = maxBytes;
    uint32_t type = 0;
    if (reg::RegQueryValueEx(key_, name, nullptr, &type, buf.data(), &size) != 0) return false;
    // Ends the text at the first NUL, or at the returned size if the value was stored without one.
    // `out` keeps its old content when the query fails.
    out.assign(buf.data(), strnlen(buf.data(), size));
    return true;
  }
  // The subkey at `index`, or false past the last.
  bool SubKey(uint32_t index, std::string& out) const {
    char name[256];
    // Goes in as the room in the buffer and comes back as the name's length without the NUL.
    uint32_t size = sizeof name;
    if (reg::RegEnumKeyEx(key_, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) {
      return false;
    }
    out.assign(name, size);
    return true;
  }

 private:
  reg::Hkey key_ = reg::kHkeyNull;
};

// A controller or hub opened as the walk opens them; closed when it goes.
class NodeHandle {
 public:
  explicit NodeHandle(const std::string& path)
      : h_(plat::CreateFile(path.c_str(), plat::kGenericWrite, plat::kFileShareWrite,
                            plat::kOpenExisting, 0)) {}
  ~NodeHandle() {
    if (IsOpen()) plat::CloseHandle(h_);
  }
  NodeHandle(const NodeHandle&) = delete;
  NodeHandle& operator=(const NodeHandle&) = delete;
  bool IsOpen() const { return h_ != plat::kInvalidHandleValue; }
  plat::HANDLE Get() const { return h_; }

 private:
  plat::HANDLE h_;
};

// One block serves as both request and answer, so the answer may overwrite the request fields;
// they have to be filled in again before a second call.
bool Ioctl(plat::HANDLE h, uint32_t code, void* block, uint32_t size, uint32_t* returned) {
  return plat::DeviceIoControl(h, code, block, size, block, size, returned);
}

// A name record through an I/O control: header alone first to learn
// ActualLength, then the whole record. `header` is 6 for the controller forms
// and 10 (with the port) for the hub forms.
std::unique_ptr<std::string> ReadName(plat::HANDLE h, uint32_t code, uint32_t header, uint32_t port,
                                      bool needName) {
  std::vector<uint8_t> block(header, 0);
  // The length field is at 0 in the controller records and at 4 in the hub records, where the port
  // comes first.
  uint32_t lengthAt = header - 6;
  if (header == kHubNameHeader) Put32(block.data(), port);
  uint32_t got = 0;
  if (!Ioctl(h, code, block.data(), header, &got) || got < header) return nullptr;
  uint32_t actual = Get32(&block[lengthAt]);
  // Without room for a name there is none; the hub driver never sends more than 64 KB.
  if (actual < header || (needName && actual <= header) || actual > 0x10000) return nullptr;
  // Clearing the block wipes the port as well, which is why it is written again for the second
  // request.
  block.assign(actual, 0);
  if (header == kHubNameHeader) Put32(block.data(), port);
  if (!Ioctl(h, code, block.data(), actual, &got) || got < header) return nullptr;
  uint32_t nameAt = lengthAt + 4;
  // The name starts right after the length field, at 4 or 8, so the 6 or 10 header bytes already
  // include its first unit. Because `got` is at least the header size, the subtraction cannot
  // wrap. A hub record of 50 bytes gives (50 - 8) / 2 = 21 units.
  size_t units = (std::min(got, actual) - nameAt) / 2;
  return BusEnumerator::ToAnsi(&block[nameAt], units);
}

std::string CutItemText(std::string text) {
  return Utf8Prefix(text, kItemTextChars);
}

// Walks the descriptors of a configuration block (the request block) and
// calls `visit` for each accepted configuration and interface descriptor;
// `visit` returns true to stop. A descriptor of the wrong size or one that
// does not advance ends the walk.
template <typename Visit>
bool WalkStringOwners(const std::vector<uint8_t>& block, Visit visit) {
  // The total length is at bytes 2 and 3 of the first descriptor, so four bytes must follow the
  // request header.
  if (block.size() < kDescriptorRequestHeader + 4) return false;
  const uint8_t* start = block.data() + kDescriptorRequestHeader;
  size_t size = block.size() - kDescriptorRequestHeader;
  // The device's own total is cut to the bytes actually held, so a larger claim cannot lead the
  // walk past the block.
  size_t total = std::min<size_t>(Get16(start + 2), size);
  size_t at = 0;
  // Both the two leading bytes and the whole descriptor must fit before it is looked at.
  while (at + 2 <= total && at + start[at] <= total) {
    const uint8_t* d = start + at;
    uint8_t length = d[0];
    if (length < 2) return false;  // would not advance
    if (d[1] == kConfigurationType) {
      if (length != 9) return false;
      // Byte 6 is the configuration's string index; for an interface it is byte 8.
      if (visit(d[6])) return true;
    } else if (d[1] == kInterfaceType) {
      if (length != 9 && length != 11) return false;
      if (visit(d[8])) return true;
    }
    at += length;
  }
  // True comes back only when a visitor asked to stop; a finished walk and a broken-off one both
  // give false.
  return false;
}

}  // namespace

std::unique_ptr<std::string> BusEnumerator::ToAnsi(const uint8_t* utf16, size_t units) {
  return std::make_unique<std::string>(Utf16LeToUtf8(utf16, units, true));
}

// Asks with the extended request, which reports the speed at byte 23. The value is used only if
// the connection status at byte 31 is 1, a connected device; a failed request, a short answer or
// another status gives kUnknown.
DeviceSpeed BusEnumerator::ReadDeviceSpeed(plat::HANDLE hub, uint32_t port) {
  std::array<uint8_t, kPortConnectionRecordSize> ex{};
  Put32(ex.data(), port);
  uint32_t got = 0;
  if (!Ioctl(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, ex.data(),
             kPortConnectionRecordSize, &got) ||
      got < wv::kUsbNodeConnectionInformationSize || Get32(&ex[31]) != 1) {
    return DeviceSpeed::kUnknown;
  }
  switch (ex[23]) {
    case wv::kUsbLowSpeed:
      return DeviceSpeed::kLow;
    case wv::kUsbFullSpeed:
      return DeviceSpeed::kFull;
    case wv::kUsbHighSpeed:
      return DeviceSpeed::kHigh;
    default:
      return DeviceSpeed::kUnknown;
  }
}

std::unique_ptr<std::string> BusEnumerator::ReadRootHubName(plat::HANDLE controller) {
  // needName is false only here: a record of just the 6 header bytes still yields a string, where
  // the other three readers return null.
  return ReadName(controller, wv::IOCTL_USB_GET_ROOT_HUB_NAME, kControllerNameHeader, 0, false);
}

std::unique_ptr<std::string> BusEnumerator::ReadControllerDriverKey(plat::HANDLE controller) {
  return ReadName(controller, wv::IOCTL_GET_HCD_DRIVERKEY_NAME, kControllerNameHeader, 0, true);
}

std::unique_ptr<std::string> BusEnumerator::ReadExternalHubName(plat::HANDLE hub, uint32_t port) {
  return ReadName(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_NAME, kHubNameHeader, port, true);
}

std::unique_ptr<std::string> BusEnumerator::ReadPortDriverKey(plat::HANDLE hub, uint32_t port) {
  return ReadName(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, kHubNameHeader, port,
                  true);
}

// Reads in two steps: the 9-byte configuration descriptor first, for its total length, then
// everything. The returned block keeps the request header in front, so the descriptors start at
// kDescriptorRequestHeader. An empty vector means failure.
std::vector<uint8_t> BusEnumerator::ReadConfigDescriptor(plat::HANDLE hub, uint32_t port,
                                                         uint8_t index) {
  std::vector<uint8_t> block(kDescriptorRequestHeader + 9, 0);
  Put32(&block[0], port);
  // The descriptor type is in the high byte and the index in the low one, so index 0 asks for
  // 0x0200.
  Put16(&block[6], 0x0200u | index);
  Put16(&block[10], 9);
  uint32_t got = 0;
  if (!Ioctl(hub, wv::IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, block.data(),
             static_cast<uint32_t>(block.size()), &got) ||
      got != block.size()) {
    return {};
  }
  uint16_t total = Get16(&block[kDescriptorRequestHeader + 2]);
  // A total under 9 could not even hold the configuration descriptor itself.
  if (total < 9) return {};
  block.assign(kDescriptorRequestHeader + total, 0);
  Put32(&block[0], port);
  Put16(&block[6], 0x0200u | index);
  Put16(&block[10], total);
  // The second answer must fill the block and state the same total as the first; if the two reads
  // disagree, the result is dropped.
  if (!Ioctl(hub, wv::IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, block.data(),
             static_cast<uint32_t>(block.size()), &got) ||
      got != block.size() || Get16(&block[kDescriptorRequestHeader + 2]) != total) {
    return {};
  }
  return block;
}

bool BusEnumerator::HasStringIndexes(const uint8_t* device,
                                     const std::vector<uint8_t>& configuration) {
  // Bytes 14 to 16 of a device descriptor are its manufacturer, product and serial number string
  // indexes. One that is set settles the matter without a walk of the configuration.
  if (device[14] != 0 || device[15] != 0 || device[16] != 0) return true;
  return WalkStringOwners(configuration, [](uint8_t index) { return index != 0; });
}

// Asks for the largest even-handed request of 255 bytes and takes the size from the answer. `out`
// is written only on success.
bool BusEnumerator::ReadStringDescriptor(plat::HANDLE hub, uint32_t port, uint8_t index,
                                         uint16_t language, DeviceStringRecord& out) {
  std::vector<uint8_t> block(kDescriptorRequestHeader + 255, 0);
  Put32(&block[0], port);
  Put16(&block[6], 0x0300u | index);
  Put16(&block[8], language);
  Put16(&block[10], 255);
  uint32_t got = 0;
  if (!Ioctl(hub, wv::IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, block.data(),
             static_cast<uint32_t>(block.size()), &got) ||
      got < kDescriptorRequestHeader + 2) {
    return false;
  }
  const uint8_t* d = &block[kDescriptorRequestHeader];
  uint8_t length = d[0];
  // The bytes returned must match the length the descriptor states, and the length must be even:
  // two leading bytes plus two per character, so "AB" takes 6. As at least two bytes came back, an
  // accepted length is never below 2.
  if (d[1] != kStringType || got != length + kDescriptorRequestHeader || (length & 1) != 0) {
    return false;
  }
  out.descriptorIndex = index;
  out.languageId = language;
  out.descriptor.assign(d, d + length);
  return true;
}

void BusEnumerator::ReadStringForLanguages(plat::HANDLE hub, uint32_t port, uint8_t index,
                                           const std::vector<uint16_t>& languages,
                                           DeviceStringList& list) {
  // A language the device does not answer for is skipped, and the others are still tried.
  for (uint16_t language : languages) {
    DeviceStringRecord r;
    if (ReadStringDescriptor(hub, port, index, language, r)) list.push_back(std::move(r));
  }
}

DeviceStringList BusEnumerator::ReadAllStrings(plat::HANDLE hub, uint32_t port,
                                               const uint8_t* device,
                                               const std::vector<uint8_t>& configuration) {
  DeviceStringList list;
  DeviceStringRecord zero;
  // String 0 lists the device's languages. Without it there is no language to ask in, so the list
  // stays empty.
  if (!ReadStringDescriptor(hub, port, 0, 0, zero)) return list;
  std::vector<uint16_t> languages;
  // The language ids start at byte 2, two bytes each; a 4-byte descriptor therefore holds one. The
  // bound ignores a half entry at the end.
  for (size_t i = 2; i + 1 < zero.descriptor.size(); i += 2) {
    languages.push_back(Get16(&zero.descriptor[i]));
  }
  // String 0 goes in as the first record, and is moved only now that its languages have been read.
  list.push_back(std::move(zero));
  for (int field = 14; field <= 16; ++field) {
    if (device[field] != 0) ReadStringForLanguages(hub, port, device[field], languages, list);
  }
  // Returning false keeps the walk going through all accepted descriptors. An index named by
  // several of them is read again each time, so the list can hold duplicates.
  WalkStringOwners(configuration, [&](uint8_t index) {
    if (index != 0) ReadStringForLanguages(hub, port, index, languages, list);
    return false;
  });
  return list;
}

// Leaves the driver's description in description_, or the driver key itself when the class key or
// its value is missing, so there is normally some text to show.
void BusEnumerator::LookupDriverDesc(const std::string& driverKey) {
  Key key(plat::Format("System\\CurrentControlSet\\Control\\Class\\%s", driverKey.c_str()));
  if (key.IsOpen() && key.Text("DriverDesc", description_, kDescriptionBytes - 1)) return;
  description_ = driverKey.substr(0, kDescriptionBytes - 1);
}

namespace {

// Depth-first search for the key whose "Driver" is `driverKey`; true once found.
bool FindSymbolicNameIn(const std::string& path, const std::string& driverKey, char* dest,
                        uint32_t size) {
  Key key(path);
  if (!key.IsOpen()) return false;
  std::string driver;
  if (key.Text("Driver", driver)) {
    // A key with a "Driver" value ends the descent whether it matches or not; only keys without
    // one are searched further down.
    if (driver != driverKey) return false;
    Key params(path + "\\Device Parameters");
    std::string name;
    if (params.IsOpen() && params.Text("SymbolicName", name, size) && size > 0) {
      // Keeps one byte for the NUL; the size > 0 test above stops size - 1 from wrapping.
      size_t n = std::min<size_t>(name.size(), size - 1);
      std::memcpy(dest, name.data(), n);
      dest[n] = '\0';
    }
    // The device was found, so the search stops even if it had no symbolic name; `dest` is then
    // untouched.
    return true;
  }
  std::string sub;
  for (uint32_t i = 0; key.SubKey(i, sub); ++i) {
    if (FindSymbolicNameIn(plat::Format("%s\\%s", path.c_str(), sub.c_str()), driverKey, dest,
                           size)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void BusEnumerator::FindSymbolicName(const std::string& path, const std::string& driverKey,
                                     char* dest, uint32_t size) {
  // Whether anything was found is not passed on. The caller sees it only in `dest`, which must
  // hold its default beforehand.
  FindSymbolicNameIn(path, driverKey, dest, size);
}

// Searches depth first and collects the keys whose "DeviceDesc" contains `text`. keyName is the
// last part of `path`; it is stored because FindControllerInterface later looks for it within the
// interface paths.
void BusEnumerator::FindEnhancedControllers(const std::string& path, const std::string& text,
                                            const std::string& keyName) {
  Key key(path);
  if (!key.IsOpen()) return;
  std::string desc, driver, prefix;
  if (key.Text("DeviceDesc", desc)) {
    key.Text("Driver", driver);
    key.Text("ParentIdPrefix", prefix);
    // A key with a description is the end of its branch, matching or not. Once the table is full,
    // further matches are dropped.
    if (desc.find(text) != std::string::npos && enhanced_.size() < kMaxControllerEntries) {
      enhanced_.push_back({keyName, driver, prefix});
    }
    return;
  }
  std::string sub;
  for (uint32_t i = 0; key.SubKey(i, sub); ++i) {
    FindEnhancedControllers(plat::Format("%s\\%s", path.c_str(), sub.c_str()), text, sub);
  }
}

void BusEnumerator::FindControllerInterface(const std::string& path, const std::string& instance,
                                            const std::string& driver, const std::string& prefix) {
  // The path is tested before the key is opened, so the descent stops at the first level whose
  // path contains the instance name.
  if (path.find(instance) != std::string::npos) {
    Key link(plat::Format("%s\\#", path.c_str()));
    std::string symbolic;
    if (link.IsOpen() && link.Text("SymbolicLink", symbolic) &&
        interfaces_.size() < kMaxControllerEntries) {
      // Here the first field is the symbolic link to open, not a key name as in enhanced_; the
      // driver and prefix are carried over.
      interfaces_.push_back({symbolic, driver, prefix});
    }
    return;
  }
  Key key(path);
  if (!key.IsOpen()) return;
  std::string sub;
  for (uint32_t i = 0; key.SubKey(i, sub); ++i) {
    FindControllerInterface(plat::Format("%s\\%s", path.c_str(), sub.c_str()), instance, driver,
                            prefix);
  }
}

void BusEnumerator::AddController(uintptr_t parent, plat::HANDLE controller,
                                  const std::string& text, uint32_t enhanced) {
  uintptr_t item =
      sink_.AddTreeLeaf(parent, BusTreeSink::LeafKind::kHostController, nullptr, CutItemText(text));
  // Without an item there is nothing to hang the hub under, so the controller's branch is left
  // out.
  if (item == 0) return;
  std::unique_ptr<std::string> root = ReadRootHubName(controller);
  if (root) WalkHubNode(item, std::move(*root), nullptr, {}, {}, "RootHub", enhanced);
}

void BusEnumerator::EnumerateBus(uintptr_t parent, int* deviceCount) {
  // One world for the whole walk: every call of it answers the same snapshot.
  plat::topo::ScopedWorldSnapshot snapshot;
  // Counts and tables are members, so they are cleared for each run and a repeated call does not
  // add to the last one.
  deviceCount_ = 0;
  hubCount_ = 0;
  enhanced_.clear();
  interfaces_.clear();
  const char* const kText = "Enhanced Host Controller";
  FindEnhancedControllers("SYSTEM\\CurrentControlSet\\Enum\\PCI", kText, "PCI");
  FindEnhancedControllers("SYSTEM\\CurrentControlSet\\Control\\Class", kText, "Class");
  // Entries are copied: the search appends to the table it would read from.
  std::vector<ControllerEntry> found = enhanced_;
  for (const ControllerEntry& e : found) {
    FindControllerInterface("SYSTEM\\CurrentControlSet\\Control\\DeviceClasses", e[0], e[1], e[2]);
  }
  std::vector<ControllerEntry> paths = interfaces_;
  for (const ControllerEntry& e : paths) {
    // e[0] is now the device path and e[1] the driver key, used to look up the text shown.
    NodeHandle controller(e[0]);
    if (!controller.IsOpen()) continue;
    LookupDriverDesc(e[1]);
    AddController(parent, controller.Get(), description_, 1);
  }
  // Tries HCD0 to HCD9. A number that does not open is passed over rather than ending the loop, so
  // gaps do no harm.
  for (int n = 0; n < 10; ++n) {
    std::string name = plat::Format("\\\\.\\HCD%d", n);
    NodeHandle controller(name);
    if (!controller.IsOpen()) continue;
    std::unique_ptr<std::string> key = ReadControllerDriverKey(controller.Get());
    // The device name is the text unless the controller gives up its driver key.
    std::string text = name;
    if (key) {
      LookupDriverDesc(*key);
      text = description_;
    }
    AddController(parent, controller.Get(), text, 0);
  }
  if (deviceCount != nullptr) *deviceCount = deviceCount_;
}

// Adds one hub and then its ports. `connection` is null for a root hub and otherwise describes the
// port the hub is plugged into. Everything passed in by value or pointer moves into the record,
// which the sink then takes over. If the hub cannot be opened or queried, no item is added at all.
void BusEnumerator::WalkHubNode(uintptr_t parent, std::string hubName,
                                std::unique_ptr<PortConnectionRecord> connection,
                                std::vector<uint8_t> configuration, DeviceStringList strings,
                                const std::string& leafText, uint32_t enhanced) {
  auto record = std::make_unique<BusNodeRecord>();
  record->nodeInformation.emplace();
  record->nodeInformation->fill(0);
  NodeHandle hub("\\\\.\\" + hubName);
  if (!hub.IsOpen()) return;
  uint32_t got = 0;
  if (!Ioctl(hub.Get(), wv::IOCTL_USB_GET_NODE_INFORMATION, record->nodeInformation->data(),
             kNodeInformationSize, &got)) {
    return;
  }
  std::string text;
  if (connection) {
    // The text is put together before hubName and connection are moved into the record below.
    text = plat::Format("[Port%u] %s :  ", connection->ConnectionIndex(),
                        ConnectionStatusName(connection->ConnectionStatus()).c_str());
  }
  text += leafText.empty() ? hubName : leafText;
  // Read now because the record is gone once it has been handed to the sink.
  int ports = (*record->nodeInformation)[6];  // bNumberOfPorts of the hub descriptor
  record->hubName = std::move(hubName);
  record->connection = std::move(connection);
  record->configuration = std::move(configuration);
  record->strings = std::move(strings);
  uintptr_t item =
      sink_.AddTreeLeaf(parent, BusTreeSink::LeafKind::kNode, std::move(record), CutItemText(text));
  // The hub's handle stays open throughout, as the ports are queried through it; nested hubs
  // therefore keep one handle open per level.
  if (item != 0) WalkHubPorts(item, hub.Get(), ports, enhanced);
}

void BusEnumerator::WalkHubPorts(uintptr_t hubItem, plat::HANDLE hub, int ports,
                                 uint32_t enhanced) {
  // Ports are numbered from 1, and that number is the connection index sent in each request.
  for (int port = 1; port <= ports; ++port) {
    auto connection = std::make_unique<PortConnectionRecord>();
    uint8_t* b = connection->bytes.data();
    Put32(b, static_cast<uint32_t>(port));
    uint32_t got = 0;
    bool ok = Ioctl(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, b,
                    kPortConnectionRecordSize, &got);
    // The driver may write pipe entries past the eighth over the program's
    // fields; the record keeps eight, so those fields are set afresh.
    std::memset(b + kSymbolicNameOffset, 0, kPortConnectionRecordSize - kSymbolicNameOffset);
    Put32(b + kEnhancedFlagOffset, enhanced);
    // A port whose query fails gets no item, and the walk goes on with the next.
    if (!ok) continue;
    connection->SetSpeed(ReadDeviceSpeed(hub, static_cast<uint32_t>(port)));
    uint32_t status = connection->ConnectionStatus();
    // Status 1 is a connected device. A connected hub counts here and in hubCount_ too, whereas
    // root hubs count in neither, since they sit on no port.
    if (status == 1) ++deviceCount_;
    if (connection->DeviceIsHub() != 0) ++hubCount_;

    std::string leafText;
    if (status != 0) {
      std::unique_ptr<std::string> key = ReadPortDriverKey(hub, static_cast<uint32_t>(port));
      if (key) {
        LookupDriverDesc(*key);
        // Copied at once, because a walk into a hub below makes further lookups that overwrite
        // description_.
        leafText = description_;
        FindSymbolicName("System\\CurrentControlSet\\Enum\\USB", *key,
                         connection->SymbolicNameField(), kSymbolicNameSize);
      }
    }
    std::vector<uint8_t> configuration;
    DeviceStringList strings;
    if (configDescriptors_ && status == 1) {
      configuration = ReadConfigDescriptor(hub, static_cast<uint32_t>(port), 0);
      // Strings are requested only when some descriptor names one, which spares the device
      // pointless requests.
      if (!configuration.empty() &&
          HasStringIndexes(connection->DeviceDescriptor(), configuration)) {
        strings = ReadAllStrings(hub, static_cast<uint32_t>(port), connection->DeviceDescriptor(),
                                 configuration);
      }
    }
    if (connection->DeviceIsHub() != 0) {
      std::unique_ptr<std::string> name = ReadExternalHubName(hub, static_cast<uint32_t>(port));
      // Only if the hub's name can be read does the record move on to WalkHubNode, which adds the
      // item itself. Otherwise the connection is still owned here, and the hub is shown below as a
      // plain port.
      if (name) {
        WalkHubNode(hubItem, std::move(*name), std::move(connection), std::move(configuration),
                    std::move(strings), leafText, enhanced);
        continue;
      }
    }
    // The same wording WalkHubNode uses for a hub on a port, so both kinds line up in the tree.
    std::string text = plat::Format("[Port%d] %s :  ", port, ConnectionStatusName(status).c_str());
    text += leafText;
    auto record = std::make_unique<BusNodeRecord>();
    record->connection = std::move(connection);
    record->configuration = std::move(configuration);
    record->strings = std::move(strings);
    uintptr_t item = sink_.AddTreeLeaf(hubItem, BusTreeSink::LeafKind::kNode, std::move(record),
                                       CutItemText(text));
    // Occupied ports shown here are selected one after another as the walk goes on; empty ports,
    // and hubs added by WalkHubNode, are not.
    if (item != 0 && status != 0) sink_.SelectItem(item);
  }
}

}  // namespace zamble
