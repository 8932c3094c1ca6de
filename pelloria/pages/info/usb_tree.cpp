/*
 * Walks the USB bus by opening controller and hub nodes and sending them I/O controls, and turns
 * the answers into a tree of UsbTreeNode. ListHostControllers opens each controller, UsbWalk adds
 * its root hub, and AddHubPortItems goes through the ports and calls itself for every hub that
 * answers. Names shown in the tree come from matching a driver key against the installed device
 * list. Answers are read as raw little-endian bytes at fixed offsets, so the helpers limit every
 * read to the bytes actually returned. The finished items are later formatted by UsbItemDetailRows
 * without any further device access.
 */
#include "pelloria/pages/info/usb_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pelloria/pages/frame/text_helpers.h"
#include "pelloria/res/pelloria_strings.h"
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/string_table.h"
#include "platform/fs/unicode_text.h"
#include "platform/winview/hub_io.h"
#include "platform/winview/setup_api.h"

namespace pelloria {
namespace {

namespace wv = plat::winview;

constexpr uint32_t kNameBufferBytes = 516;
constexpr uint32_t kConnectionInfoBytes = 388;
// RequestDescriptor fills the first 12 bytes with the request, which leaves 2048 for the
// descriptor.
constexpr uint32_t kDescriptorRequestBytes = 2060;
constexpr size_t kMaxNameBytes = 252;
constexpr size_t kMaxStringChars = 511;  // the item's 512-character texts
constexpr uint32_t kPropertyBytes = 256;
constexpr int kControllerCount = 10;

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
// by 24 would not fit a signed int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// UTF-16LE characters from `p` up to the first NUL or `bytes`, as UTF-8 of
// at most `maxBytes` bytes and `maxChars` characters, cut on a character
// boundary.
std::string WideToText(const uint8_t* p, size_t bytes, size_t maxBytes,
                       size_t maxChars = std::string::npos) {
  std::u16string w;
  // Stops before an incomplete unit: with 5 bytes it reads the units at 0 and 2 and drops the last
  // byte.
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t c = static_cast<char16_t>(Get16(p + i));
    if (c == 0) break;
    w.push_back(c);
  }
  return CutUtf8(plat::fs::Utf16ToUtf8(w), maxChars, maxBytes);
}

// Closes a handle when the scope ends.
class Handle {
 public:
  explicit Handle(plat::HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) plat::CloseHandle(h_);
  }
  // Copying is ruled out because two owners would close the same handle twice.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != plat::kInvalidHandleValue; }
  plat::HANDLE get() const { return h_; }

 private:
  plat::HANDLE h_;
};

plat::HANDLE OpenNode(const std::string& path) {
  return plat::CreateFile(path.c_str(), plat::kGenericWrite, plat::kFileShareWrite,
                          plat::kOpenExisting, 0);
}

// One buffer serves as input and output, so a successful call overwrites the request, and a
// repeated call must write its input again. `returned` is capped at the buffer size, which lets
// callers use it as an index limit without a further check.
bool Ioctl(plat::HANDLE h, uint32_t code, std::vector<uint8_t>& buffer, uint32_t* returned) {
  uint32_t size = static_cast<uint32_t>(buffer.size());
  *returned = 0;
  bool ok = plat::DeviceIoControl(h, code, buffer.data(), size, buffer.data(), size, returned);
  *returned = std::min(*returned, size);
  return ok;
}

// The two-step query of a variable-length name record: `header` bytes first,
// then the whole record when ActualLength says it is longer. The name
// follows the ActualLength field; empty on any failure.
std::string QueryNameRecord(plat::HANDLE h, uint32_t code, uint32_t header, uint32_t port) {
  // The header ends with a 4-byte length and one 2-byte character, so the length field starts 6
  // bytes before its end. A 10-byte header gives 4, meaning a port number comes first; a 6-byte
  // header gives 0, meaning there is no port and `port` is ignored.
  uint32_t lengthAt = header - 6;
  std::vector<uint8_t> b(header, 0);
  if (lengthAt == 4) Put32(b.data(), port);
  uint32_t returned = 0;
  if (!Ioctl(h, code, b, &returned) || returned < lengthAt + 4) return {};
  uint32_t actual = Get32(b.data() + lengthAt);
  // The header already has room for one character, so a record no longer than that can hold at
  // most a single character and counts as having no name.
  if (actual <= header) return {};
  // A record no name could need is refused rather than allocated.
  if (actual > 65536) return {};
  // The first answer has replaced the request, so the larger buffer is zeroed and the port written
  // again before the second call.
  b.assign(actual, 0);
  if (lengthAt == 4) Put32(b.data(), port);
  if (!Ioctl(h, code, b, &returned) || returned < lengthAt + 4) return {};
  // The check above guarantees at least lengthAt + 4 returned bytes, so this unsigned subtraction
  // cannot wrap around.
  return WideToText(b.data() + lengthAt + 4, returned - (lengthAt + 4), kMaxNameBytes * 4);
}

std::string QueryControllerDriverKey(plat::HANDLE controller) {
  return QueryNameRecord(controller, wv::IOCTL_GET_HCD_DRIVERKEY_NAME, wv::kUsbHcdDriverKeyNameSize,
                         0);
}

std::string QueryDriverKeyName(plat::HANDLE hub, uint32_t port) {
  return QueryNameRecord(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME,
                         wv::kUsbNodeConnectionNameSize, port);
}

// A GET_DESCRIPTOR request through the hub for the device on `port`; the
// descriptor bytes (bounded by what came back), empty on failure.
std::vector<uint8_t> RequestDescriptor(plat::HANDLE hub, uint32_t port, uint16_t value,
                                       uint16_t index, uint16_t length) {
  // Layout: the port in bytes 0 to 3, then the 8-byte USB setup packet, then room for the answer.
  // Request type 0x80 with request 6 is a standard GET_DESCRIPTOR read from the device. `value`
  // holds the descriptor type in its high byte and the index in its low byte, so 0x0302 asks for
  // string 2.
  std::vector<uint8_t> b(kDescriptorRequestBytes, 0);
  Put32(b.data(), port);
  b[4] = 0x80;
  b[5] = 6;
  b[6] = static_cast<uint8_t>(value);
  b[7] = static_cast<uint8_t>(value >> 8);
  b[8] = static_cast<uint8_t>(index);
  b[9] = static_cast<uint8_t>(index >> 8);
  b[10] = static_cast<uint8_t>(length);
  b[11] = static_cast<uint8_t>(length >> 8);
  uint32_t returned = 0;
  if (!Ioctl(hub, wv::IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, b, &returned) ||
      returned <= wv::kUsbDescriptorRequestSize) {
    return {};
  }
  return {b.begin() + wv::kUsbDescriptorRequestSize, b.begin() + returned};
}

// Reads string `index` into `out` (empty when it cannot be read) and returns
// the language to ask in next time.
uint16_t QueryStringDescriptor(plat::HANDLE hub, uint32_t port, uint16_t language, uint8_t index,
                               std::string* out) {
  out->clear();
  // In a device descriptor, string index 0 means that the device has no such string, so nothing is
  // requested.
  if (index == 0) return language;
  if (language == 0) {
    // String descriptor 0 lists the supported languages; its first 4 bytes are length, type and
    // the first language id. If it cannot be read, the language stays 0 and the string is still
    // requested with that.
    std::vector<uint8_t> ids = RequestDescriptor(hub, port, 0x0300, 0, 4);
    if (ids.size() >= 4 && ids[0] >= 4 && ids[1] == 3) language = Get16(ids.data() + 2);
  }
  std::vector<uint8_t> s =
      RequestDescriptor(hub, port, static_cast<uint16_t>(0x0300 + index), language, 255);
  if (s.size() >= 2 && s[1] == 3) {
    // The length byte counts the 2-byte header too, and is capped by what arrived. A length of 12
    // leaves 10 bytes, or 5 UTF-16 units.
    size_t length = std::min<size_t>(s[0], s.size());
    if (length > 2) {
      *out = WideToText(s.data() + 2, length - 2, std::string::npos, kMaxStringChars);
    }
  }
  return language;
}

// The hub's ports and hub characteristics from its node information.
bool QueryNodeInformation(plat::HANDLE hub, UsbTreeItem& item) {
  std::vector<uint8_t> b(wv::kUsbNodeInformationSize, 0);
  uint32_t returned = 0;
  if (!Ioctl(hub, wv::IOCTL_USB_GET_NODE_INFORMATION, b, &returned) ||
      returned < wv::kUsbNodeInformationSize) {
    return false;
  }
  item.ports = b[6];
  item.hubCharacteristics = Get16(b.data() + 7);
  return true;
}

// Builds the part of the tree below a controller. It holds just a reference to the trace stream,
// which must outlive it; the caller keeps ownership of the controller handle.
class UsbWalk {
 public:
  explicit UsbWalk(std::ostream& trace) : trace_(trace) {}

  // 0, or the Windows error that kept the root hub from being listed.
  uint32_t AddRootHubItem(UsbTreeNode& parent, plat::HANDLE controller) {
    std::vector<uint8_t> b(kNameBufferBytes, 0);
    uint32_t returned = 0;
    // The key itself is not used here; the call serves as a check, and its failure ends the
    // listing of this controller.
    if (!Ioctl(controller, wv::IOCTL_GET_HCD_DRIVERKEY_NAME, b, &returned)) {
      return plat::GetLastError();
    }
    // Zeroed again so that no bytes of the previous answer can be taken for part of the hub name.
    std::fill(b.begin(), b.end(), 0);
    if (!Ioctl(controller, wv::IOCTL_USB_GET_ROOT_HUB_NAME, b, &returned)) {
      return plat::GetLastError();
    }
    // The length reported by the driver is cut to the bytes returned, and an answer too short to
    // hold the length field counts as 0, which gives an empty name.
    uint32_t actual = returned >= 4 ? std::min(Get32(b.data()), returned) : 0;
    std::string name =
        "\\\\.\\" + WideToText(b.data() + 4, actual > 4 ? actual - 4 : 0, kMaxNameBytes);
    Handle hub(OpenNode(name));
    // The error is read while the return value is formed, before the Handle destructor can call
    // CloseHandle and change it.
    if (!hub.ok()) return plat::GetLastError();
    auto item = std::make_unique<UsbTreeItem>();
    item->kind = kUsbRootHub;
    if (!QueryNodeInformation(hub.get(), *item)) return plat::GetLastError();
    trace_ << "Root hub " << name << ": " << item->ports << " ports\n";
    UsbTreeNode& node = Insert(parent, std::move(item), plat::LoadString(kIdsRootHub));
    // Uses node.data because `item` is null after the move.
    AddHubPortItems(node, hub.get(), node.data->ports, 0);
    return 0;
  }

 private:
  // The returned reference points into parent.children and lasts until that vector grows again.
  // The recursion is compatible with this, since it adds to the new node's children and leaves the
  // parent's alone until it returns.
  UsbTreeNode& Insert(UsbTreeNode& parent, std::unique_ptr<UsbTreeItem> data, std::string text) {
    parent.children.push_back(UsbTreeNode{std::move(text), std::move(data), {}});
    return parent.children.back();
  }

  void FillPortItem(plat::HANDLE hub, uint32_t port, const uint8_t* info, UsbTreeItem& item) {
    // The descriptor follows the 4-byte port number. Its bytes 14, 15 and 16 are the string
    // indexes of manufacturer, product and serial number.
    const uint8_t* d = info + 4;  // the device descriptor
    item.bcdUSB = Get16(d + 2);
    item.idVendor = Get16(d + 8);
    item.idProduct = Get16(d + 10);
    item.bcdDevice = Get16(d + 12);
    uint16_t language = 0;
    // The language found by one query is handed to the next, so the language list need not be
    // fetched again once it has been read.
    language = QueryStringDescriptor(hub, port, language, d[14], &item.manufacturer);
    language = QueryStringDescriptor(hub, port, language, d[15], &item.product);
    QueryStringDescriptor(hub, port, language, d[16], &item.serialNumber);
  }

  // Returns early when there is no driver key, which saves a search through the whole device list.
  std::string Description(plat::HANDLE hub, uint32_t port) {
    std::string key = QueryDriverKeyName(hub, port);
    return key.empty() ? std::string() : LookupDeviceDescription(key);
  }

  // Port numbers start at 1, as USB counts them. `depth` affects only the indentation of trace
  // lines, two spaces per level.
  void AddHubPortItems(UsbTreeNode& parent, plat::HANDLE hub, int portCount, int depth) {
    std::string portWord = plat::LoadString(kIdsPort);
    for (int port = 1; port <= portCount; ++port) {
      std::vector<uint8_t> info(kConnectionInfoBytes, 0);
      Put32(info.data(), static_cast<uint32_t>(port));
      uint32_t returned = 0;
      // A port whose connection cannot be read is left out of the tree.
      if (!Ioctl(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info, &returned) ||
          returned < wv::kUsbNodeConnectionInformationSize) {
        trace_ << std::string(static_cast<size_t>(depth) * 2, ' ') << "Port " << port
               << ": no connection information\n";
        continue;
      }
      // The connection status sits at offset 31 of the packed record; 1 means a device is
      // connected. Empty ports and ports in an error state are skipped here without a trace line.
      if (Get32(info.data() + 31) != 1) continue;  // DeviceConnected
      auto item = std::make_unique<UsbTreeItem>();
      FillPortItem(hub, static_cast<uint32_t>(port), info.data(), *item);
      std::string description = Description(hub, static_cast<uint32_t>(port));
      trace_ << std::string(static_cast<size_t>(depth) * 2, ' ') << "Port " << port << ": "
             << (info[24] ? "hub " : "device ") << description << "\n";
      // Byte 24 is the flag that tells a hub from a device: 4 bytes of port, 18 of descriptor,
      // then the configuration value and the speed flag come before it.
      if (info[24]) {
        std::string name =
            QueryNameRecord(hub, wv::IOCTL_USB_GET_NODE_CONNECTION_NAME,
                            wv::kUsbNodeConnectionNameSize, static_cast<uint32_t>(port));
        std::string text = plat::Format("[%s %d]: %s", portWord.c_str(), port, description.c_str());
        // `child` stays open through the recursive call below, which sends its port requests to
        // it.
        Handle child(name.empty() ? plat::kInvalidHandleValue : OpenNode("\\\\.\\" + name));
        // Hub rows come only from a node request that answered; otherwise the
        // hub is shown with its device rows alone.
        if (child.ok() && QueryNodeInformation(child.get(), *item)) {
          item->kind = kUsbHub;
          UsbTreeNode& node = Insert(parent, std::move(item), text);
          AddHubPortItems(node, child.get(), node.data->ports, depth + 1);
        } else {
          item->kind = kUsbDevice;
          Insert(parent, std::move(item), text);
        }
      } else {
        item->kind = kUsbDevice;
        Insert(parent, std::move(item),
               plat::Format("[%s %d]: %s ", portWord.c_str(), port, description.c_str()));
        // Type 2 is the configuration descriptor, and at most 256 bytes are requested. A longer
        // configuration is cut there, so its dump can end with a malformed-descriptor line. A
        // failed request gives an empty vector and no dump.
        std::vector<uint8_t> config =
            RequestDescriptor(hub, static_cast<uint32_t>(port), 0x0200, 0, 256);
        DumpConfigDescriptorBytes(config.data(), config.size(), trace_);
      }
    }
  }

  std::ostream& trace_;
};

// The type codes come from the USB standard, with 0x21 from its HID class; other types get the
// generic name.
const char* DescriptorName(uint8_t type) {
  switch (type) {
    case 2:
      return "Configuration";
    case 4:
      return "Interface";
    case 5:
      return "Endpoint";
    case 0x21:
      return "HID";
    default:
      return "Descriptor";
  }
}

}  // namespace

std::string LookupDeviceDescription(const std::string& key) {
  std::string out;
  wv::HDEVINFO set =
      wv::SetupDiGetClassDevs(nullptr, nullptr, wv::DIGCF_PRESENT | wv::DIGCF_ALLCLASSES);
  if (!set) return out;
  wv::SP_DEVINFO_DATA dev;
  for (uint32_t i = 0; wv::SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    // One byte more than the size passed to the call, and zero-filled, so the text is terminated
    // even when a property fills all 256 bytes.
    uint8_t driver[kPropertyBytes + 1] = {};
    uint32_t type = 0;
    if (!wv::SetupDiGetDeviceRegistryProperty(set, &dev, wv::SPDRP_DRIVER, &type, driver,
                                              kPropertyBytes, nullptr) ||
        type != 1 /* REG_SZ */) {
      continue;
    }
    // The key is compared exactly, including case. The loop goes on after a match, so it always
    // runs to the end and reaches the call that frees the device list.
    if (key != reinterpret_cast<const char*>(driver)) continue;
    uint8_t desc[kPropertyBytes + 1] = {};
    if (wv::SetupDiGetDeviceRegistryProperty(set, &dev, wv::SPDRP_DEVICEDESC, &type, desc,
                                             kPropertyBytes, nullptr) &&
        type == 1) {
      out = reinterpret_cast<const char*>(desc);
    }
  }
  wv::SetupDiDestroyDeviceInfoList(set);
  return out;
}

std::vector<UsbTreeNode> ListHostControllers(std::ostream& trace) {
  std::vector<UsbTreeNode> roots;
  UsbWalk walk(trace);
  for (int n = 0; n < kControllerCount; ++n) {
    Handle controller(OpenNode(plat::Format("\\\\.\\HCD%d", n)));
    // Numbers that do not open are skipped rather than ending the scan, so HCD2 is still found
    // when HCD1 is absent.
    if (!controller.ok()) continue;
    std::string key = QueryControllerDriverKey(controller.get());
    roots.push_back(UsbTreeNode{LookupDeviceDescription(key), nullptr, {}});
    trace << "HCD" << n << ": " << roots.back().text << "\n";
    // The controller was added before this call, so it remains in the result without a root hub
    // when the walk stops here.
    if (walk.AddRootHubItem(roots.back(), controller.get()) != 0) break;
  }
  return roots;
}

std::vector<std::pair<std::string, std::string>> UsbItemDetailRows(const UsbTreeItem& item) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto add = [&rows](unsigned label, std::string value) {
    rows.emplace_back(plat::LoadString(label), std::move(value));
  };
  auto orUnknown = [](const std::string& s) {
    // A text of a single character is treated like a missing one. Characters are counted, not
    // bytes, so one accented letter stored in two UTF-8 bytes is also unknown.
    return Utf8CharacterCount(s) > 1 ? s : plat::LoadString(kIdsUnknown);
  };
  if (item.kind == kUsbRootHub || item.kind == kUsbHub) {
    add(kIdsPorts, plat::Format("%d", item.ports));
    // Bits 3 and 4 hold the over-current mode: 0x08 gives 1 (individual), 0x10 gives 2, and 0x18
    // gives 3, the last two both meaning none.
    int bits = (item.hubCharacteristics >> 3) & 3;
    add(kIdsOverCurrent, plat::LoadString(bits == 0   ? kIdsOverCurrentGlobal
                                          : bits == 1 ? kIdsOverCurrentIndividual
                                                      : kIdsOverCurrentNone));
  }
  // A hub passes both conditions and gets the hub rows followed by the device rows; a root hub
  // stops after the first two.
  if (item.kind == kUsbDevice || item.kind == kUsbHub) {
    // The version is binary-coded decimal, so it is printed in hexadecimal: 0x0110 becomes "1.10"
    // and 0x0200 becomes "2.00".
    add(kIdsUsbVersion, plat::Format("%X.%02X", (item.bcdUSB >> 8) & 0xFF, item.bcdUSB & 0xFF));
    add(kIdsManufacturer, orUnknown(item.manufacturer));
    add(kIdsProduct, orUnknown(item.product));
    add(kIdsSerialNumber, orUnknown(item.serialNumber));
    add(kIdsVendorId, plat::Format("%04X", item.idVendor));
    add(kIdsProductId, plat::Format("%04X", item.idProduct));
    add(kIdsDeviceId, plat::Format("%04X", item.bcdDevice));
  }
  return rows;
}

void DumpConfigDescriptorBytes(const uint8_t* data, size_t length, std::ostream& out) {
  size_t at = 0;
  // Two bytes are needed for the size and type; a single byte left at the end is ignored without a
  // message.
  while (at + 2 <= length) {
    uint8_t size = data[at];
    // A descriptor that claims less than its header or more than is left
    // ends the dump.
    if (size < 2 || at + size > length) {
      out << "  (malformed descriptor at offset " << at << ")\n";
      return;
    }
    std::string line = plat::Format("  %s (type 0x%02X, %u bytes):", DescriptorName(data[at + 1]),
                                    data[at + 1], size);
    for (size_t i = 0; i < size; ++i) plat::AppendFormat(line, " %02X", data[at + i]);
    out << line << "\n";
    // The size is at least 2 at this point, so the loop always advances and must end.
    at += size;
  }
}

}  // namespace pelloria
