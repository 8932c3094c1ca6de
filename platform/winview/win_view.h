// One Windows-shaped view of a USB world snapshot: the namer's names, the
// device tree (device nodes with parents and children) and the device keys.
// Views are built once per snapshot and shared; CurrentWinView() gives the
// view of the snapshot the installed world source hands out now.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/topology/namer.h"
#include "platform/topology/usb_model.h"
#include "platform/winview/key_tree.h"

namespace plat::winview {

// What a device node stands for in the model.
enum class NodeKind { kRoot, kController, kRootHub, kUsbDevice, kFunction, kStorage, kVolume };

struct DevNode {
  NodeKind kind = NodeKind::kRoot;
  int parent = topo::kNone;
  std::vector<int> children;
  const topo::DevNodeNames* names = nullptr;  // null for the root
  int entity = topo::kNone;                   // controller, hub or device index in the world
  int part = topo::kNone;                     // LUN position or function position within the device

  // The instance id in the registry's case ("HTREE\ROOT\0" for the root).
  std::string InstanceId() const;
};

class WinView {
 public:
  explicit WinView(std::shared_ptr<const topo::UsbWorld> world);
  WinView(const WinView&) = delete;
  WinView& operator=(const WinView&) = delete;

  const topo::UsbWorld& World() const { return *world_; }
  const topo::UsbNamer& Namer() const { return namer_; }
  const std::vector<DevNode>& Nodes() const { return nodes_; }
  const KeyTree& Keys() const { return keys_; }

  // The node with `instanceId` (any case), or kNone. Node 0 is the root.
  int FindNode(const std::string& instanceId) const;
  int ControllerNode(size_t controller) const { return controllerNodes_[controller]; }
  int UsbDeviceNode(size_t device) const { return deviceNodes_[device]; }

 private:
  int AddNode(NodeKind kind, int parent, const topo::DevNodeNames* names, int entity, int part);
  void AddHubDevices(size_t hub, int hubNode);
  void AddDevice(size_t device, int parentNode);

  std::shared_ptr<const topo::UsbWorld> world_;
  topo::UsbNamer namer_;
  std::vector<DevNode> nodes_;
  std::vector<int> controllerNodes_;
  std::vector<int> deviceNodes_;
  KeyTree keys_;
};

// The view of the current snapshot (an empty world when no source is installed).
std::shared_ptr<const WinView> CurrentWinView();

}  // namespace plat::winview
