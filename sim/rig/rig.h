// The simulated rig at run time: its USB tree, the devices on their ports,
// drive letters as devices are plugged, scheduled events on the rig's clock,
// device-change notices, and the control API that tests and operator actions
// use (plug, unplug, cards, faults, the commands a device received).
//
// Scheduled events (a replug after a mode switch, the demo's fresh drives)
// run when their time on plat::clock() has come: checked at every call and
// by a small ticker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/backend.h"
#include "sim/rig/rig_description.h"
#include "sim/storage/mass_storage_device.h"

namespace plat::topo {
struct UsbWorld;
}
namespace plat::fs {
class SectorDevice;
}

namespace sim {

class UsbTestDevice;

class Rig : public std::enable_shared_from_this<Rig> {
 public:
  struct Options {
    std::string stateFolder;  // the rig's folder; created when missing
    bool ticker = true;       // run the ticker thread
  };
  // Builds the rig and plugs what the description says is plugged. Null
  // with *error on a description it cannot build.
  static std::shared_ptr<Rig> Create(const RigDescription& description, const Options& options,
                                     std::string* error);
  // A rig file, or the built-in demo rig for "demo". An empty state folder
  // picks $FT_SIM_STATE, else ~/.cache/flashtools/sim/<rig name>.
  static std::shared_ptr<Rig> Load(const std::string& rig, std::string stateFolder,
                                   std::string* error);
  static std::string DefaultStateFolder(const std::string& rigName);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const std::string& Name() const { return description_.name; }
  const std::string& StateFolder() const { return folder_; }
  const RigDescription& Description() const { return description_; }

  // Operator actions. False (with *error) for an unknown device or one of the
  // wrong kind.
  bool Plug(const std::string& device, std::string* error = nullptr);
  bool Unplug(const std::string& device);
  bool IsPlugged(const std::string& device);
  // Unplugs now and plugs again `delayMs` later on the rig's clock.
  bool Replug(const std::string& device, uint32_t delayMs);
  // A card reader's card: pulled (slot empty) or inserted (`sectors` 0 keeps
  // the last card's size).
  bool PullCard(const std::string& device);
  bool InsertCard(const std::string& device, uint64_t sectors = 0, std::string* error = nullptr);
  // Replaces a drive with a fresh one: its state is wiped, it is built anew
  // (a new serial number) and plugged.
  bool ReplaceWithFresh(const std::string& device, std::string* error = nullptr);
  // The operator pulls `pulled` and plugs `spare` (an unplugged device of
  // the rig) in the same instant, before anyone looks at the letters again:
  // the spare takes the letters the pulled drive freed, in LUN order.
  bool PullAndPlugSpare(const std::string& pulled, const std::string& spare,
                        std::string* error = nullptr);

  // Faults and the command log go straight to the device.
  std::shared_ptr<MassStorageDevice> Storage(const std::string& device);
  // The USB test device of that name (for its faults and what it went
  // through), or null for another kind.
  std::shared_ptr<UsbTestDevice> TestDevice(const std::string& device);
  // The test device that has `stableId` in the USB world, or null: how the
  // vendor driver finds the device behind a name.
  std::shared_ptr<UsbTestDevice> TestDeviceById(uint32_t stableId);
  std::vector<CommandRecord> CommandLog(const std::string& device);
  // The next `count` host name lookups fail.
  void FailNextNameLookups(int count);
  // While the file system of the drive is in use, a volume lock fails.
  void SetFileSystemInUse(char letter, bool inUse);

  // Drives.
  uint32_t LogicalDrives();
  // 'E'.. for a unit of a plugged device, 0 when it has no letter.
  char LetterOf(const std::string& device, uint8_t lun = 0);
  uint32_t DriveType(char letter);
  std::shared_ptr<plat::dev::Volume> OpenVolume(char letter, uint32_t access, uint32_t share,
                                                uint32_t* error);
  // The sectors of the drive's volume for the file system; null without a
  // medium. The same object while the drive stays plugged.
  std::shared_ptr<plat::fs::SectorDevice> VolumeSectors(char letter);

  std::shared_ptr<const plat::topo::UsbWorld> Topology();

  int AddNoticeListener(plat::dev::NoticeListener listener);
  void RemoveNoticeListener(int id);

  // Runs the scheduled events that are due; every call above does it first.
  void RunDueEvents();
  // Milliseconds until the next scheduled event, or -1 when none.
  int64_t NextEventInMs();
  // Lets every emulation write its state.
  void Flush();

  // Called by a volume after each command: carries out what the device asked.
  void AfterCommand(const std::shared_ptr<MassStorageDevice>& device);

  // Volume locks (by the volume object holding them).
  uint32_t LockDrive(char letter, const void* owner);
  uint32_t UnlockDrive(char letter, const void* owner);
  uint32_t DismountDrive(char letter, const void* owner);
  // The system lets go of the device behind the letter: it is unplugged
  // (the demo plugs a fresh drive in its place a little later). Refused
  // while the drive's file system is in use.
  uint32_t EjectDevice(char letter);

 private:
  struct Node;
  struct Event {
    uint64_t dueMs = 0;
    enum Kind { kPlug, kUnplug, kFresh } kind = kPlug;
    size_t node = 0;
  };
  struct Drive {
    size_t node = 0;
    uint8_t lun = 0;
    const void* lockOwner = nullptr;
    bool fileSystemInUse = false;
    std::shared_ptr<plat::fs::SectorDevice> sectors;
  };
  using Notices = std::vector<plat::dev::DeviceNotice>;

  Rig() = default;
  bool Build(const RigDescription& description, std::string* error);
  bool BuildStorage(Node& node, std::string* error);
  void BuildTestDevice(Node& node);
  Node* Find(const std::string& device, std::string* error);
  // `letters`, when given, are taken first for the units in LUN order.
  bool PlugLocked(Node& node, Notices& notices, std::string* error,
                  const std::vector<char>* letters = nullptr);
  void UnplugLocked(Node& node, Notices& notices);
  bool FreshLocked(Node& node, Notices& notices, std::string* error);
  void RunDueLocked(Notices& notices);
  void Schedule(uint64_t dueMs, Event::Kind kind, size_t node);
  void Dispatch(const Notices& notices);
  void Tick();
  size_t IndexOf(const Node& node) const;
  // Position in the description's controllers of the controller above
  // `parent` (a controller's or a hub's name), or the count when none.
  size_t ControllerPosition(const std::string& parent) const;
  // Whether devices below `parent` run at high speed (an enhanced controller above).
  bool HighSpeedBelow(const std::string& parent) const;
  // The first USB address of devices under controller `position` (its hubs come first).
  uint16_t FirstDeviceAddress(size_t position) const;

  RigDescription description_;
  std::string folder_;
  std::mutex m_;
  std::shared_ptr<const plat::topo::UsbWorld> lastWorld_;  // the last snapshot Topology() gave
  // Unplugged devices whose images are still to go to disk (see Dispatch).
  std::vector<std::shared_ptr<MassStorageDevice>> pendingSync_;
  std::vector<std::unique_ptr<Node>> nodes_;  // one per device of the description
  std::map<char, Drive> drives_;
  std::vector<Event> events_;
  std::mutex listenersMutex_;
  std::map<int, plat::dev::NoticeListener> listeners_;
  int nextListener_ = 1;
  uint32_t nextStableId_ = 1000;
  uint32_t freshCount_ = 0;
  std::vector<uint16_t> nextAddress_;

  std::mutex tickMutex_;
  std::condition_variable tickWake_;
  bool stopTicker_ = false;
  std::thread ticker_;
};

}  // namespace sim
