#include "platform/usb/usb_link_resolver.h"

#include <cctype>
#include <mutex>

#include "platform/base/win_types.h"
#include "platform/topology/namer.h"

namespace plat::usb {
namespace {

struct ResolverSlot {
  std::mutex m;
  UsbLinkResolver resolver;
};

ResolverSlot& slot() {
  static ResolverSlot s;
  return s;
}

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SetUsbLinkResolver(UsbLinkResolver resolver) {
  ResolverSlot& s = slot();
  std::lock_guard<std::mutex> lock(s.m);
  s.resolver = std::move(resolver);
}

std::shared_ptr<UsbDeviceLink> ResolveUsbLink(const UsbDeviceName& name, uint32_t* error) {
  UsbLinkResolver resolver;
  {
    ResolverSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.m);
    resolver = s.resolver;
  }
  uint32_t e = kErrorFileNotFound;
  std::shared_ptr<UsbDeviceLink> link = resolver ? resolver(name, &e) : nullptr;
  if (!link && error) *error = e ? e : kErrorFileNotFound;
  return link;
}

int FindUsbDevice(const topo::UsbWorld& world, const UsbDeviceName& name) {
  topo::UsbNamer namer(world);
  const std::string body = name.Body();
  for (size_t d = 0; d < world.devices.size(); ++d) {
    const std::string& symbolic = namer.Device(d).usb.symbolicName;  // "\??\USB#..."
    if (symbolic.size() > 4 && sameText(symbolic.substr(4), body)) return static_cast<int>(d);
  }
  return topo::kNone;
}

UsbLinkResolver MakeWorldBoundResolver(std::weak_ptr<const topo::UsbWorldSource> world,
                                       UsbLinkResolver open) {
  return [world = std::move(world), open = std::move(open)](
             const UsbDeviceName& name, uint32_t* error) -> std::shared_ptr<UsbDeviceLink> {
    if (error) *error = kErrorFileNotFound;
    std::shared_ptr<const topo::UsbWorldSource> source = world.lock();
    if (!source || !open) return nullptr;
    std::shared_ptr<const topo::UsbWorld> snapshot = source->Snapshot();
    if (!snapshot || FindUsbDevice(*snapshot, name) == topo::kNone) return nullptr;
    return open(name, error);
  };
}

}  // namespace plat::usb
