// What a rig is made of, as a rig file or a test describes it: host
// controllers, hubs on their ports and the devices plugged in.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/storage/device_emulation.h"
#include "sim/storage/device_faults.h"

namespace sim {

struct ControllerDescription {
  std::string name;
  int hcdIndex = 0;      // "\\.\HCD<n>"
  bool enhanced = true;  // EHCI (USB 2.0); otherwise a USB 1.1 UHCI controller
  int ports = 4;         // ports of its root hub
};

// Where a hub or device hangs: the controller's root hub or a hub, and a port.
struct Placement {
  std::string parent;  // a controller's or a hub's name
  int port = 1;
};

struct HubDescription {
  std::string name;
  Placement at;
  int ports = 4;
  uint16_t vendorId = 0x05E3;
  uint16_t productId = 0x0608;
  bool busPowered = false;
};

enum class DeviceKind {
  kStick,       // a plain USB flash stick: one disk unit
  kCardReader,  // a reader with one removable-media slot, with or without a card
  kEmulated,    // a mass-storage device run by a registered emulation ("flash", ...)
  kTestDevice,  // the vendor-class USB test device (no storage)
  kKeyboard,    // a HID boot keyboard (descriptors only)
};

struct DeviceDescription {
  std::string name;
  DeviceKind kind = DeviceKind::kStick;
  std::string kindWord;  // the rig file's word for it: "stick", "flash", ...
  Placement at;
  bool plugged = true;  // connected when the rig starts
  UsbIdentity identity;
  // Storage devices: the units (a card reader: its slot, medium or not).
  std::vector<LunConfig> luns;
  // Card readers: the card's image when one is inserted.
  std::string cardImage = "card.img";
  // Emulated devices: the section's keys for the emulation's factory.
  std::vector<std::pair<std::string, std::string>> emulationKeys;
  DeviceFaults faults;
  uint64_t fakeCapacitySectors = 0;  // 0: none
};

struct RigDescription {
  std::string name = "rig";
  std::vector<ControllerDescription> controllers;
  std::vector<HubDescription> hubs;
  std::vector<DeviceDescription> devices;
  // The demo's behaviour: an ejected drive is pulled after `ejectPullMs` and
  // a fresh one is plugged `freshPlugMs` later.
  bool replaceEjectedDrives = false;
  uint32_t ejectPullMs = 1500;
  uint32_t freshPlugMs = 2000;
  // Name lookups of the host that fail from the start.
  int failNameLookups = 0;
  std::string computerName;  // "" keeps the host's
  std::string workgroup;     // "" keeps the setting
};

}  // namespace sim
