// The rig as the neutral model of the USB world: a snapshot of the
// controllers, hubs and what is plugged in now.

#include <map>

#include "platform/topology/usb_model.h"
#include "platform/topology/world_builder.h"
#include "sim/rig/rig.h"
#include "sim/rig/rig_node.h"

namespace sim {

using plat::topo::DeviceSpec;
using plat::topo::UsbSpeed;

// Due events run first, so that the snapshot shows their effect; the rest is read under m_. The
// world is built from the top down, controllers, then hubs, then plugged nodes, because each step
// finds its parent's index in hubOf by name.
std::shared_ptr<const plat::topo::UsbWorld> Rig::Topology() {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  plat::topo::UsbWorldBuilder b;
  std::map<std::string, int> hubOf;  // controller or hub name -> hub index
  std::map<std::string, bool> fast;  // ... -> high speed possible below it
  for (const ControllerDescription& c : description_.controllers) {
    int root = b.AddHostController(
        c.hcdIndex,
        c.enhanced ? plat::topo::HostControllerKind::kEhci : plat::topo::HostControllerKind::kUhci,
        c.ports);
    hubOf[c.name] = root;
    fast[c.name] = c.enhanced;
  }
  // Hubs in an order where each parent comes first.
  std::vector<bool> placed(description_.hubs.size(), false);
  // Hubs count addresses from 1 on each controller, in the order they are placed: the second hub
  // placed on a controller gets 2.
  std::vector<uint16_t> hubAddress(description_.controllers.size(), 1);
  // Numbering starts afresh on each call and follows placement order, so an unchanged description
  // gives the same ids and the comparison at the end can match.
  uint32_t hubId = 1;
  // Passes repeat until one places nothing. With hub B on hub A but listed before it, the first
  // pass places A, the second B, and the third ends the loop. A hub whose parent is never found
  // stays out.
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < description_.hubs.size(); ++i) {
      const HubDescription& h = description_.hubs[i];
      if (placed[i] || !hubOf.count(h.at.parent)) continue;
      bool high = fast[h.at.parent];
      plat::topo::UsbDevice device = plat::topo::MakeDevice(
          plat::topo::HubSpec(h.vendorId, h.productId, high ? UsbSpeed::kHigh : UsbSpeed::kFull));
      device.stableId = hubId++;
      size_t c = ControllerPosition(h.at.parent);
      if (c < hubAddress.size()) device.address = hubAddress[c]++;
      int index = b.AddHub(hubOf[h.at.parent], static_cast<uint8_t>(h.at.port), std::move(device),
                           h.ports, h.busPowered);
      // Set even when AddHub refuses the hub. Progress is reported for it too, so a hub left
      // unplaced here would be tried again without end.
      placed[i] = true;
      progress = true;
      // With no entry in hubOf, what hangs below a refused hub is left out as well.
      if (index == plat::topo::kNone) continue;
      hubOf[h.name] = index;
      fast[h.name] = high;
    }
  }
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = *nodes_[i];
    if (!node.plugged || !hubOf.count(node.description.at.parent)) continue;
    const DeviceDescription& d = node.description;
    bool high = fast[d.at.parent];
    DeviceSpec spec;
    if (node.storage) {
      UsbIdentity id = node.storage->ActiveIdentity();
      spec = plat::topo::MassStorageSpec(id.vendorId, id.productId, id.manufacturer, id.product,
                                         id.serialNumber, high ? UsbSpeed::kHigh : UsbSpeed::kFull);
      spec.bcdDevice = id.bcdDevice;
      std::vector<LunConfig> luns = node.storage->ActiveLuns();
      for (size_t lun = 0; lun < luns.size(); ++lun) {
        const LunConfig& c = luns[lun];
        // Stays 0 for a LUN that no entry of drives_ points at.
        char letter = 0;
        for (const auto& kv : drives_) {
          if (kv.second.node == i && kv.second.lun == lun) letter = kv.first;
        }
        plat::topo::StorageLun l = plat::topo::MakeLun(static_cast<uint8_t>(lun), c.vendor,
                                                       c.product, c.revision, letter, c.removable);
        // SCSI peripheral types: 0x05 for a CD/DVD unit, 0x00 for direct access. A floppy is 0x00
        // too and is told apart by the flag below.
        l.peripheralType = c.type == LunType::kCdRom ? 0x05 : 0x00;
        l.floppy = c.type == LunType::kFloppy;
        l.volumePresent = node.storage->MediumReady(static_cast<uint8_t>(lun));
        spec.luns.push_back(l);
      }
    } else if (d.kind == DeviceKind::kKeyboard) {
      spec =
          plat::topo::KeyboardSpec(d.identity.vendorId, d.identity.productId, d.identity.product);
      spec.manufacturer = d.identity.manufacturer;
      spec.serialNumber = d.identity.serialNumber;
      spec.bcdDevice = d.identity.bcdDevice;
    } else if (node.testDevice) {
      spec = node.testDevice->Spec();  // its descriptors as the firmware answers them
    }
    // A keyboard keeps the speed KeyboardSpec gave it. For a test device this replaces the speed
    // in its own spec with what its parent allows.
    if (d.kind != DeviceKind::kKeyboard) spec.speed = high ? UsbSpeed::kHigh : UsbSpeed::kFull;
    spec.stableId = node.stableId;
    plat::topo::UsbDevice device = plat::topo::MakeDevice(spec);
    device.address = node.address;
    b.AddDevice(hubOf[d.at.parent], static_cast<uint8_t>(d.at.port), std::move(device));
  }
  // An unchanged rig answers the snapshot it gave last, so that the views
  // built for that snapshot serve again.
  std::shared_ptr<const plat::topo::UsbWorld> world = b.Snapshot();
  if (lastWorld_ && *lastWorld_ == *world) return lastWorld_;
  lastWorld_ = world;
  return world;
}

}  // namespace sim
