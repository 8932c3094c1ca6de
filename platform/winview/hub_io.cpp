/*
 * Answers USB hub and host-controller control codes from the current view. Opening resolves a path
 * to a device instance id, and the handle stores that id and its kind, not an index. Each Ioctl
 * call fetches the current view again, looks the id up in it and passes the request to
 * ControllerIoctl or HubIoctl. These build a record in a byte vector that fits the caller's output
 * size, and Ioctl copies it out only when they succeed.
 */
#include "platform/winview/hub_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/topology/namer.h"
#include "platform/winview/win_view.h"

namespace plat::winview {

namespace {

using Bytes = std::vector<uint8_t>;

// Written byte by byte because the packed records put fields at odd offsets, such as the address
// at 25. The vector must already reach past at + 1.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// The index returned holds only for this view, so callers use it within one call and keep the
// instance id for later ones.
int FindControllerByInstance(const WinView& view, const std::string& instanceId) {
  for (size_t c = 0; c < view.World().controllers.size(); ++c) {
    if (SameName(view.Namer().Controller(c).node.instanceId, instanceId))
      return static_cast<int>(c);
  }
  return topo::kNone;
}

int FindHubByInstance(const WinView& view, const std::string& instanceId) {
  for (size_t h = 0; h < view.World().hubs.size(); ++h) {
    if (SameName(view.Namer().Hub(h).node.instanceId, instanceId)) return static_cast<int>(h);
  }
  return topo::kNone;
}

// A name record: header (the connection index for the hub forms), ActualLength,
// then the UTF-16 name and its NUL when the buffer holds them all.
Bytes NameRecord(const std::string& name, uint32_t headerSize, uint32_t outSize,
                 uint32_t connectionIndex) {
  uint32_t lengthAt = headerSize - 6;  // 0 for the controller forms, 4 for the hub forms
  // For the hub forms and the name "USB" this is 10 + 4 * 2 = 18. The text then fills bytes 8 to
  // 13, and bytes 14 to 17 stay zero and end it.
  uint32_t actual = headerSize + static_cast<uint32_t>(name.size() + 1) * 2;
  bool whole = outSize >= actual;
  // A buffer too small for the name still gets the header, and the call succeeds. ActualLength
  // then tells the caller how large a buffer to come back with.
  Bytes b(whole ? actual : headerSize, 0);
  if (lengthAt == 4) Put32(b, 0, connectionIndex);
  // An empty name is just the header: ActualLength is the record size.
  Put32(b, lengthAt, name.empty() ? headerSize : actual);
  if (whole && !name.empty()) {
    for (size_t i = 0; i < name.size(); ++i) {
      // The cast to unsigned keeps a byte of 0x80 or more from being sign-extended into the high
      // half of the UTF-16 unit.
      Put16(b, lengthAt + 4 + 2 * i, static_cast<uint8_t>(name[i]));
    }
  }
  return b;
}

bool ControllerIoctl(const WinView& view, size_t c, uint32_t code, uint32_t outSize, Bytes& out) {
  // Checked before the size, so an unknown code reports kErrorInvalidFunction whatever buffer came
  // with it.
  if (code != IOCTL_USB_GET_ROOT_HUB_NAME && code != IOCTL_GET_HCD_DRIVERKEY_NAME) {
    return Fail(kErrorInvalidFunction);
  }
  if (outSize < kUsbHcdDriverKeyNameSize) return Fail(kErrorInsufficientBuffer);
  std::string name;
  if (code == IOCTL_GET_HCD_DRIVERKEY_NAME) {
    name = view.Namer().Controller(c).node.driverKey;
  } else {
    // A controller without a root hub leaves the name empty, which gives a header-only
    // ActualLength and not an error.
    int r = view.World().controllers[c].rootHub;
    if (r >= 0) name = view.Namer().Hub(static_cast<size_t>(r)).symbolicName;
  }
  out = NameRecord(name, kUsbHcdDriverKeyNameSize, outSize, 0);
  return true;
}

Bytes NodeInformation(const topo::UsbHub& hub) {
  Bytes b(kUsbNodeInformationSize, 0);
  Put32(b, 0, 0);  // UsbHub
  // The limit of 71 ends the descriptor at byte 74, just below the power flag at 75. A longer
  // descriptor is cut and a shorter one leaves zeros.
  for (size_t i = 0; i < hub.hubDescriptor.size() && i < 71; ++i) b[4 + i] = hub.hubDescriptor[i];
  b[75] = hub.busPowered ? 1 : 0;
  return b;
}

// Builds the fixed 35-byte part and then as many 11-byte pipe entries as fit. A port with no
// connected device still gets a record, in which just the port number and the status are filled
// in.
Bytes ConnectionInformation(const topo::UsbWorld& world, const topo::UsbPort& port,
                            uint32_t outSize, bool withSpeed) {
  const topo::UsbDevice* d =
      port.device >= 0 && static_cast<size_t>(port.device) < world.devices.size()
          ? &world.devices[static_cast<size_t>(port.device)]
          : nullptr;
  bool connected = d != nullptr && port.connectionStatus == topo::kDeviceConnected;
  // HubIoctl has refused an outSize below 35, so the subtraction cannot wrap. With outSize 60 the
  // room is 25 / 11 = 2 entries, and a device with three pipes gives a record of 35 + 22 = 57
  // bytes.
  size_t room = (outSize - kUsbNodeConnectionInformationSize) / kUsbPipeInfoSize;
  size_t pipes = connected ? std::min(room, d->pipes.size()) : 0;
  Bytes b(kUsbNodeConnectionInformationSize + pipes * kUsbPipeInfoSize, 0);
  Put32(b, 0, port.number);
  if (connected) {
    std::memcpy(&b[4], d->deviceDescriptor.data(), 18);
    b[22] = d->currentConfiguration;
    if (withSpeed) {
      b[23] = d->speed == topo::UsbSpeed::kLow    ? kUsbLowSpeed
              : d->speed == topo::UsbSpeed::kHigh ? kUsbHighSpeed
                                                  : kUsbFullSpeed;
    } else {
      b[23] = d->speed == topo::UsbSpeed::kLow ? 1 : 0;
    }
    b[24] = d->isHub ? 1 : 0;
    Put16(b, 25, d->address);
    // This counts the entries that follow in this record, which can be fewer than the device has.
    Put32(b, 27, static_cast<uint32_t>(pipes));
    for (size_t i = 0; i < pipes; ++i) {
      size_t at = kUsbNodeConnectionInformationSize + i * kUsbPipeInfoSize;
      std::memcpy(&b[at], d->pipes[i].endpointDescriptor.data(), 7);
      Put32(b, at + 7, d->pipes[i].scheduleOffset);
    }
  }
  // Set outside the connected branch, so the caller can tell from it why the device fields are
  // zero.
  Put32(b, 31, port.connectionStatus);
  return b;
}

// The request has the connection index in bytes 0 to 3 and the setup packet in bytes 4 to 11:
// wValue at 6 (index, then type), wIndex at 8 and wLength at 10. The input must hold all 12 bytes,
// which HubIoctl checks beforehand.
bool DescriptorRequest(const topo::UsbDevice& d, const uint8_t* in, uint32_t outSize, Bytes& out) {
  uint8_t index = in[6];
  uint8_t type = in[7];
  uint16_t languageId = static_cast<uint16_t>(in[8] | (in[9] << 8));
  uint16_t wLength = static_cast<uint16_t>(in[10] | (in[11] << 8));
  Bytes descriptor;
  if (type == 1 && index == 0) {
    descriptor.assign(d.deviceDescriptor.begin(), d.deviceDescriptor.end());
  } else if (type == 2 && index == 0 && !d.configDescriptor.empty()) {
    descriptor = d.configDescriptor;
  } else if (type == 3 && index == 0 && !d.languageIds.empty()) {
    std::u16string ids;
    for (uint16_t id : d.languageIds) ids.push_back(static_cast<char16_t>(id));
    // String index 0 lists the supported languages. Two of them give a length byte of 2 + 2 * 2 =
    // 6, then type 3, then the ids low byte first.
    descriptor.push_back(static_cast<uint8_t>(2 + ids.size() * 2));
    descriptor.push_back(3);
    for (char16_t id : ids) {
      descriptor.push_back(static_cast<uint8_t>(id & 0xFF));
      descriptor.push_back(static_cast<uint8_t>(id >> 8));
    }
  } else if (type == 3 && index != 0) {
    const topo::StringDescriptor* s = d.FindString(index, languageId);
    if (s == nullptr) return Fail(kErrorGenFailure);
    descriptor = s->bytes;
  } else {
    return Fail(kErrorGenFailure);  // the device stalls the request
  }
  // The shortest of three limits wins: an 18-byte device descriptor asked for with wLength 9 and
  // ample output yields 9 bytes, so the reply is 12 + 9 = 21 long. HubIoctl has made sure that
  // outSize is at least 12.
  size_t n = std::min<size_t>({descriptor.size(), wLength, outSize - kUsbDescriptorRequestSize});
  // The reply repeats the request header, so the descriptor data starts at byte 12.
  out.assign(in, in + kUsbDescriptorRequestSize);
  out.insert(out.end(), descriptor.begin(), descriptor.begin() + static_cast<ptrdiff_t>(n));
  return true;
}

// Checks run in a fixed order that decides which error a caller sees: the code, the output size,
// the port index, and last whether a device is connected.
bool HubIoctl(const WinView& view, size_t h, uint32_t code, const Bytes& in, uint32_t outSize,
              Bytes& out) {
  const topo::UsbWorld& world = view.World();
  const topo::UsbHub& hub = world.hubs[h];
  // Handled ahead of the rest because it concerns the hub itself and takes no connection index
  // from the input.
  if (code == IOCTL_USB_GET_NODE_INFORMATION) {
    if (outSize < kUsbNodeInformationSize) return Fail(kErrorInsufficientBuffer);
    out = NodeInformation(hub);
    return true;
  }
  uint32_t minOut = 0;
  switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
      minOut = kUsbNodeConnectionInformationSize;
      break;
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
      minOut = kUsbDescriptorRequestSize;
      break;
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
      minOut = kUsbNodeConnectionNameSize;
      break;
    default:
      return Fail(kErrorInvalidFunction);
  }
  if (outSize < minOut) return Fail(kErrorInsufficientBuffer);
  // An input shorter than four bytes reads as index 0, which the range check below rejects because
  // ports count from 1.
  uint32_t index = in.size() >= 4 ? static_cast<uint32_t>(in[0] | (in[1] << 8) | (in[2] << 16) |
                                                          (static_cast<uint32_t>(in[3]) << 24))
                                  : 0;
  if (index < 1 || index > hub.ports.size()) return Fail(kErrorInvalidParameter);
  const topo::UsbPort& port = hub.ports[index - 1];
  const topo::UsbDevice* d =
      port.device >= 0 && static_cast<size_t>(port.device) < world.devices.size()
          ? &world.devices[static_cast<size_t>(port.device)]
          : nullptr;
  bool connected = d != nullptr && port.connectionStatus == topo::kDeviceConnected;
  switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
      out = ConnectionInformation(world, port, outSize,
                                  code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX);
      return true;
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
      if (in.size() < kUsbDescriptorRequestSize) return Fail(kErrorInvalidParameter);
      if (!connected) return Fail(kErrorDeviceNotConnected);
      return DescriptorRequest(*d, in.data(), outSize, out);
    case IOCTL_USB_GET_NODE_CONNECTION_NAME: {
      std::string name;
      // An empty port or a device that is not a hub gets an empty name and success, not an error.
      if (connected && d->isHub && d->hub >= 0) {
        name = view.Namer().Hub(static_cast<size_t>(d->hub)).symbolicName;
      }
      out = NameRecord(name, kUsbNodeConnectionNameSize, outSize, index);
      return true;
    }
    // The first switch has turned away unknown codes, so only the driver-key name request gets
    // here.
    default: {
      std::string name;
      if (connected) name = view.Namer().Device(static_cast<size_t>(port.device)).usb.driverKey;
      out = NameRecord(name, kUsbNodeConnectionNameSize, outSize, index);
      return true;
    }
  }
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

UsbNodeHandle::UsbNodeHandle(Kind kind, std::string instanceId)
    : kind_(kind), instanceId_(std::move(instanceId)) {}

bool UsbNodeHandle::Ioctl(uint32_t code, const void* in, uint32_t inSize, void* out,
                          uint32_t outSize, uint32_t* returned) const {
  // Cleared first, so that each failing path below reports zero bytes.
  if (returned != nullptr) *returned = 0;
  if ((in == nullptr && inSize != 0) || (out == nullptr && outSize != 0)) {
    return Fail(kErrorInvalidParameter);
  }
  // Buffered: the input is copied first, so `in` and `out` may overlap.
  Bytes input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
  // Holding the pointer keeps this view alive until the call ends, even if a newer one becomes
  // current meanwhile.
  std::shared_ptr<const WinView> view = CurrentWinView();
  Bytes result;
  bool ok = false;
  if (kind_ == Kind::kHostController) {
    int c = FindControllerByInstance(*view, instanceId_);
    if (c < 0) return Fail(kErrorDeviceNotConnected);
    ok = ControllerIoctl(*view, static_cast<size_t>(c), code, outSize, result);
  } else {
    int h = FindHubByInstance(*view, instanceId_);
    if (h < 0) return Fail(kErrorDeviceNotConnected);
    ok = HubIoctl(*view, static_cast<size_t>(h), code, input, outSize, result);
  }
  if (!ok) return false;
  // The builders have limited the record to outSize, so its own size is the right length to copy.
  if (!result.empty()) std::memcpy(out, result.data(), result.size());
  if (returned != nullptr) *returned = static_cast<uint32_t>(result.size());
  SetLastError(kErrorSuccess);
  return true;
}

std::unique_ptr<UsbNodeHandle> OpenHostController(const std::string& path) {
  std::shared_ptr<const WinView> view = CurrentWinView();
  int c = view->Namer().FindController(path);
  if (c < 0) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  return std::make_unique<UsbNodeHandle>(
      UsbNodeHandle::Kind::kHostController,
      view->Namer().Controller(static_cast<size_t>(c)).node.instanceId);
}

std::unique_ptr<UsbNodeHandle> OpenHub(const std::string& path) {
  std::shared_ptr<const WinView> view = CurrentWinView();
  // Hubs are opened as "\\.\" or "\\?\" followed by the name.
  std::string prefix = Upper(path.substr(0, 4));
  // A path shorter than four characters gives a shorter prefix, matches neither form and ends as
  // not found.
  int h = prefix == "\\\\.\\" || prefix == "\\\\?\\" ? view->Namer().FindHub(path) : topo::kNone;
  if (h < 0) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  return std::make_unique<UsbNodeHandle>(UsbNodeHandle::Kind::kHub,
                                         view->Namer().Hub(static_cast<size_t>(h)).node.instanceId);
}

// Controllers are tried first. When neither matches, the caller sees the error set by OpenHub.
std::unique_ptr<UsbNodeHandle> OpenUsbNode(const std::string& path) {
  std::unique_ptr<UsbNodeHandle> h = OpenHostController(path);
  return h ? std::move(h) : OpenHub(path);
}

}  // namespace plat::winview
