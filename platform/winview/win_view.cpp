/*
 * Turns a USB world snapshot into a flat vector of device nodes linked by index, then has the
 * registry keys derived from the finished tree. The constructor starts at the controllers,
 * AddHubDevices walks the ports of a hub, and AddDevice adds one device with what hangs below it;
 * the two call each other to go down through external hubs. CurrentWinView keeps the last view and
 * builds another when the world source hands out a different snapshot.
 */
#include "platform/winview/win_view.h"

#include <mutex>

#include "platform/topology/world_source.h"
#include "platform/winview/device_keys_builder.h"

namespace plat::winview {

std::string DevNode::InstanceId() const {
  return names == nullptr ? std::string("HTREE\\ROOT\\0") : names->instanceId;
}

// The initializers read *world_ and not the parameter, which has been moved from; this relies on
// world_ being declared before the other members.
WinView::WinView(std::shared_ptr<const topo::UsbWorld> world)
    : world_(std::move(world)),
      namer_(*world_),
      controllerNodes_(world_->controllers.size(), topo::kNone),
      deviceNodes_(world_->devices.size(), topo::kNone) {
  // The root must come first: it gets index 0, the literal parent passed for each controller
  // below.
  AddNode(NodeKind::kRoot, topo::kNone, nullptr, topo::kNone, topo::kNone);
  for (size_t c = 0; c < world_->controllers.size(); ++c) {
    int cn = AddNode(NodeKind::kController, 0, &namer_.Controller(c).node, static_cast<int>(c),
                     topo::kNone);
    controllerNodes_[c] = cn;
    int r = world_->controllers[c].rootHub;
    // A controller with a root hub index out of range keeps its own node but gets nothing below
    // it.
    if (r < 0 || static_cast<size_t>(r) >= world_->hubs.size()) continue;
    int rn =
        AddNode(NodeKind::kRootHub, cn, &namer_.Hub(static_cast<size_t>(r)).node, r, topo::kNone);
    AddHubDevices(static_cast<size_t>(r), rn);
  }
  BuildDeviceKeys(*this, keys_);
}

int WinView::AddNode(NodeKind kind, int parent, const topo::DevNodeNames* names, int entity,
                     int part) {
  DevNode n;
  n.kind = kind;
  n.parent = parent;
  n.names = names;
  n.entity = entity;
  n.part = part;
  int index = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(n));
  // Links are indices because push_back may move the nodes, which would leave pointers between
  // them dangling.
  if (parent >= 0) nodes_[static_cast<size_t>(parent)].children.push_back(index);
  return index;
}

void WinView::AddHubDevices(size_t hub, int hubNode) {
  for (const topo::UsbPort& p : world_->hubs[hub].ports) {
    if (p.device < 0 || static_cast<size_t>(p.device) >= world_->devices.size()) continue;
    // A device that failed enumeration has no device node.
    if (p.connectionStatus != topo::kDeviceConnected) continue;
    AddDevice(static_cast<size_t>(p.device), hubNode);
  }
}

void WinView::AddDevice(size_t device, int parentNode) {
  if (deviceNodes_[device] != topo::kNone) return;  // listed twice in a malformed world
  const topo::UsbDevice& d = world_->devices[device];
  const topo::DeviceNames& dn = namer_.Device(device);
  int node =
      AddNode(NodeKind::kUsbDevice, parentNode, &dn.usb, static_cast<int>(device), topo::kNone);
  // Recorded before going down, so a hub reached again from below stops at the check above instead
  // of recursing without end.
  deviceNodes_[device] = node;
  if (d.isHub && d.hub >= 0 && static_cast<size_t>(d.hub) < world_->hubs.size()) {
    AddHubDevices(static_cast<size_t>(d.hub), node);
    return;
  }
  for (size_t f = 0; f < dn.functions.size(); ++f) {
    AddNode(NodeKind::kFunction, node, &dn.functions[f], static_cast<int>(device),
            static_cast<int>(f));
  }
  for (size_t l = 0; l < dn.luns.size(); ++l) {
    int s = AddNode(NodeKind::kStorage, node, &dn.luns[l].storage, static_cast<int>(device),
                    static_cast<int>(l));
    if (dn.luns[l].hasVolume) {
      AddNode(NodeKind::kVolume, s, &dn.luns[l].volume, static_cast<int>(device),
              static_cast<int>(l));
    }
  }
}

int WinView::FindNode(const std::string& instanceId) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (SameName(nodes_[i].InstanceId(), instanceId)) return static_cast<int>(i);
  }
  return topo::kNone;
}

std::shared_ptr<const WinView> CurrentWinView() {
  static std::mutex mutex;
  static std::shared_ptr<const topo::UsbWorld> lastWorld;
  static std::shared_ptr<const WinView> lastView;
  std::shared_ptr<const topo::UsbWorld> world = topo::CurrentUsbWorld();
  std::lock_guard<std::mutex> lock(mutex);
  // Snapshots are compared by pointer. Holding lastWorld keeps the old one alive, so a new
  // snapshot cannot reuse its address and pass for it.
  if (!lastView || lastWorld != world) {
    lastView = std::make_shared<const WinView>(world);
    lastWorld = world;
  }
  return lastView;
}

}  // namespace plat::winview
