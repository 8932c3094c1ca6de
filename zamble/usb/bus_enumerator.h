// The walk of the USB bus: enhanced host controllers found in the registry,
// then the controllers "\\.\HCD0".."\\.\HCD9", each root hub and every port
// below it, through the hub I/O controls and the device keys. Each controller,
// hub and port becomes one item of the tree the sink builds; every failure is
// silent (the item is missing, or lacks what could not be read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/handle.h"
#include "zamble/usb/bus_records.h"

namespace zamble {

// Where the walk puts its items. Item 0 is no item.
class BusTreeSink {
 public:
  enum class LeafKind { kPlain, kHostController, kNode };
  virtual ~BusTreeSink() = default;
  // Inserts an item as the last child of `parent` and takes the record (kNode
  // only); returns the new item, or 0 when it could not be added.
  virtual uintptr_t AddTreeLeaf(uintptr_t parent, LeafKind kind,
                                std::unique_ptr<BusNodeRecord> record, const std::string& text) = 0;
  // Selects the item, which shows its descriptor text.
  virtual void SelectItem(uintptr_t item) = 0;
};

class BusEnumerator {
 public:
  explicit BusEnumerator(BusTreeSink& sink) : sink_(sink) {}

  // Read configuration and string descriptors of connected devices.
  void SetConfigDescriptors(bool on) { configDescriptors_ = on; }

  // The whole walk below `parent`; the device count of ports with a device connected.
  void EnumerateBus(uintptr_t parent, int* deviceCount);
  int HubCount() const { return hubCount_; }
  const std::vector<ControllerEntry>& EnhancedControllers() const { return enhanced_; }
  const std::vector<ControllerEntry>& ControllerInterfaces() const { return interfaces_; }
  // The last driver description looked up.
  const std::string& Description() const { return description_; }

  // Exposed for tests of the single steps.
  // The speed of the device connected at `port`, from the extended
  // connection record; unknown when there is none or nothing is connected.
  static DeviceSpeed ReadDeviceSpeed(plat::HANDLE hub, uint32_t port);
  static std::unique_ptr<std::string> ReadRootHubName(plat::HANDLE controller);
  static std::unique_ptr<std::string> ReadControllerDriverKey(plat::HANDLE controller);
  static std::unique_ptr<std::string> ReadExternalHubName(plat::HANDLE hub, uint32_t port);
  static std::unique_ptr<std::string> ReadPortDriverKey(plat::HANDLE hub, uint32_t port);
  static std::vector<uint8_t> ReadConfigDescriptor(plat::HANDLE hub, uint32_t port, uint8_t index);
  static bool HasStringIndexes(const uint8_t* deviceDescriptor,
                               const std::vector<uint8_t>& configuration);
  static DeviceStringList ReadAllStrings(plat::HANDLE hub, uint32_t port,
                                         const uint8_t* deviceDescriptor,
                                         const std::vector<uint8_t>& configuration);
  static bool ReadStringDescriptor(plat::HANDLE hub, uint32_t port, uint8_t index,
                                   uint16_t language, DeviceStringRecord& out);
  static void ReadStringForLanguages(plat::HANDLE hub, uint32_t port, uint8_t index,
                                     const std::vector<uint16_t>& languages,
                                     DeviceStringList& list);
  void LookupDriverDesc(const std::string& driverKey);
  static void FindSymbolicName(const std::string& path, const std::string& driverKey, char* dest,
                               uint32_t size);
  void FindEnhancedControllers(const std::string& path, const std::string& text,
                               const std::string& keyName);
  void FindControllerInterface(const std::string& path, const std::string& instance,
                               const std::string& driver, const std::string& prefix);
  // UTF-16LE units (up to their NUL or `units`) as UTF-8 text.
  static std::unique_ptr<std::string> ToAnsi(const uint8_t* utf16, size_t units);

 private:
  void WalkHubNode(uintptr_t parent, std::string hubName,
                   std::unique_ptr<PortConnectionRecord> connection,
                   std::vector<uint8_t> configuration, DeviceStringList strings,
                   const std::string& leafText, uint32_t enhanced);
  void WalkHubPorts(uintptr_t hubItem, plat::HANDLE hub, int ports, uint32_t enhanced);
  void AddController(uintptr_t parent, plat::HANDLE controller, const std::string& text,
                     uint32_t enhanced);

  BusTreeSink& sink_;
  bool configDescriptors_ = true;
  int deviceCount_ = 0;
  int hubCount_ = 0;
  std::vector<ControllerEntry> enhanced_;
  std::vector<ControllerEntry> interfaces_;
  std::string description_;
};

}  // namespace zamble
