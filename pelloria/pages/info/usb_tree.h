// The Info page's tree of the USB bus: host controllers "\\.\HCD0" to
// "\\.\HCD9", their root hubs, hubs and devices, read through the hub I/O
// controls and the device list, and the detail rows of a tree item.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/handle.h"

namespace pelloria {

enum UsbItemKind : int { kUsbRootHub = 1, kUsbHub = 2, kUsbDevice = 3 };

// What a root hub, hub or device item holds.
struct UsbTreeItem {
  int kind = kUsbDevice;
  int ports = 0;               // root hub, hub
  int hubCharacteristics = 0;  // root hub, hub
  int bcdUSB = 0;              // hub, device
  std::string manufacturer;    // hub, device; empty when it has no such string
  std::string product;
  std::string serialNumber;
  uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
};

// One tree item: host controllers have no data.
struct UsbTreeNode {
  std::string text;
  std::unique_ptr<UsbTreeItem> data;
  std::vector<UsbTreeNode> children;
};

// The controllers that open, in number order, each with its root hub. After
// the first controller whose root hub cannot be listed the walk ends. Trace
// lines and a dump of every device's configuration descriptor go to `trace`.
std::vector<UsbTreeNode> ListHostControllers(std::ostream& trace);

// The device description of the device whose driver key is `key`; empty when
// none matches (the last match wins).
std::string LookupDeviceDescription(const std::string& key);

// Label and value rows of an item: the hub rows (ports, over-current
// protection), then the device rows, as its kind calls for.
std::vector<std::pair<std::string, std::string>> UsbItemDetailRows(const UsbTreeItem& item);

// Readable dump of configuration descriptor bytes, bounded by `length`.
void DumpConfigDescriptorBytes(const uint8_t* data, size_t length, std::ostream& out);

}  // namespace pelloria
