/*
 * Keeps the process's one resolver in a slot behind a mutex and builds resolvers that wrap an
 * opener. Resolving a name calls the installed function, which may be a plain opener or a wrapper.
 * One wrapper looks the name up in a current snapshot of the USB world before opening; the other
 * remembers links by lower-cased name through weak references, so the holders decide how long a
 * link lives.
 */
#include "platform/usb/usb_link_resolver.h"

#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/letter_case.h"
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
    // Copied under the lock but called after it is released, so a slow open does not hold up
    // others and a resolver may install another without deadlock.
    resolver = s.resolver;
  }
  uint32_t e = kErrorFileNotFound;
  std::shared_ptr<UsbDeviceLink> link = resolver ? resolver(name, &e) : nullptr;
  // A resolver that fails but leaves 0 as its error is reported as not found; on success *error
  // stays untouched.
  if (!link && error) *error = e ? e : kErrorFileNotFound;
  return link;
}

int FindUsbDevice(const topo::UsbWorld& world, const UsbDeviceName& name) {
  topo::UsbNamer namer(world);
  const std::string body = name.Body();
  for (size_t d = 0; d < world.devices.size(); ++d) {
    const std::string& symbolic = namer.Device(d).usb.symbolicName;  // "\??\USB#..."
    if (symbolic.size() > 4 && SameIgnoringCase(symbolic.substr(4), body))
      return static_cast<int>(d);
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

UsbLinkResolver SharedLinkResolver(UsbLinkResolver open) {
  struct Shared {
    std::mutex m;
    std::map<std::string, std::weak_ptr<UsbDeviceLink>> links;  // by name, lower case
  };
  auto shared = std::make_shared<Shared>();
  return [shared, open = std::move(open)](const UsbDeviceName& name,
                                          uint32_t* error) -> std::shared_ptr<UsbDeviceLink> {
    if (!open) {
      if (error) *error = kErrorFileNotFound;
      return nullptr;
    }
    std::string key = Lowered(name.Body());
    // Held across the open below, so two threads asking for one name cannot both open it; opens of
    // other names wait as well.
    std::lock_guard<std::mutex> lock(shared->m);
    if (std::shared_ptr<UsbDeviceLink> held = shared->links[key].lock()) {
      // The descriptor's bytes are not used: the read only probes for presence, and a failure
      // other than kNoDevice keeps the link.
      std::vector<uint8_t> descriptor;
      if (held->DeviceDescriptor(descriptor) != UsbStatus::kNoDevice) return held;
    }
    std::shared_ptr<UsbDeviceLink> link = open(name, error);
    // A failed open stores an empty reference, which counts as expired and is swept out just
    // below.
    shared->links[key] = link;
    // Names whose links all went are forgotten.
    for (auto it = shared->links.begin(); it != shared->links.end();) {
      it = it->second.expired() ? shared->links.erase(it) : std::next(it);
    }
    return link;
  };
}

}  // namespace plat::usb
