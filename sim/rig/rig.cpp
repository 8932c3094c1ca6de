/*
 * Keeps a set of simulated USB devices, the drive letters of the plugged ones and a queue of timed
 * plug and unplug events. nodes_, drives_, events_ and pendingSync_ are guarded by m_, and the
 * methods ending in Locked expect it to be held. A public change takes m_, runs the events already
 * due, makes its change while collecting notices, releases m_ and calls Dispatch. Dispatch then
 * syncs images and calls listeners without the lock. Time moves the rig through the optional
 * ticker thread or through calls that run due events.
 */
#include "sim/rig/rig.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/host_names.h"
#include "platform/base/win_types.h"
#include "sim/rig/demo_rig.h"
#include "sim/rig/device_state_files.h"
#include "sim/rig/drive_sectors.h"
#include "sim/rig/rig_file.h"
#include "sim/rig/rig_node.h"
#include "sim/rig/sim_volume.h"
#include "sim/testdev/usb_test_device.h"

namespace sim {
namespace {

constexpr char kFirstLetter = 'E';

uint32_t bit(char letter) {
  // A is bit 0, so 'E' gives 0x10.
  return 1u << (letter - 'A');
}

bool isStorage(DeviceKind k) {
  return k == DeviceKind::kStick || k == DeviceKind::kCardReader || k == DeviceKind::kEmulated;
}

}  // namespace

std::string Rig::DefaultStateFolder(const std::string& rigName) {
  const char* state = std::getenv("FT_SIM_STATE");
  // The variable names the whole folder: rigName is not appended, so rigs run under it share one
  // folder. An empty value counts as unset.
  if (state && *state) return state;
  const char* home = std::getenv("HOME");
  std::string base = home && *home ? std::string(home) + "/.cache" : std::string("/tmp");
  return base + "/flashtools/sim/" + rigName;
}

std::shared_ptr<Rig> Rig::Load(const std::string& rig, std::string stateFolder,
                               std::string* error) {
  RigDescription description;
  if (rig == "demo") {
    description = DemoRigDescription();
  } else if (!LoadRigFile(rig, description, error)) {
    return nullptr;
  }
  Options options;
  options.stateFolder =
      stateFolder.empty() ? DefaultStateFolder(description.name) : std::move(stateFolder);
  // The demo's card goes into the state folder before Create builds the devices over that folder.
  if (rig == "demo" && !PrepareDemoCard(options.stateFolder, error)) return nullptr;
  return Create(description, options, error);
}

std::shared_ptr<Rig> Rig::Create(const RigDescription& description, const Options& options,
                                 std::string* error) {
  // The rig must be owned by a shared_ptr before Build runs, because BuildTestDevice calls
  // weak_from_this; this work could not move into the constructor.
  std::shared_ptr<Rig> rig(new Rig());
  rig->folder_ =
      options.stateFolder.empty() ? DefaultStateFolder(description.name) : options.stateFolder;
  while (rig->folder_.size() > 1 && rig->folder_.back() == '/') rig->folder_.pop_back();
  if (!MakeFolders(rig->folder_, error)) return nullptr;
  if (!rig->Build(description, error)) return nullptr;
  // The thread starts last, on a fully built rig. It holds a plain pointer, which stays valid
  // because the destructor joins the thread.
  if (options.ticker) {
    Rig* self = rig.get();
    rig->ticker_ = std::thread([self] { self->Tick(); });
  }
  return rig;
}

Rig::~Rig() {
  {
    std::lock_guard<std::mutex> lock(tickMutex_);
    stopTicker_ = true;
  }
  tickWake_.notify_all();
  // The join comes before m_ is taken: a tick under way may need m_ to finish, and waiting for it
  // with m_ held would deadlock.
  if (ticker_.joinable()) ticker_.join();
  std::lock_guard<std::mutex> lock(m_);
  // Callers may still hold devices they got from Storage or TestDevice, so these are unplugged
  // here and not merely released.
  for (auto& node : nodes_) {
    if (node->storage) node->storage->Unplug();
    if (node->testDevice) node->testDevice->Unplug();
  }
}

bool Rig::Build(const RigDescription& description, std::string* error) {
  description_ = description;
  // FirstDeviceAddress reads description_, so the copy above has to come first.
  for (size_t c = 0; c < description_.controllers.size(); ++c) {
    nextAddress_.push_back(FirstDeviceAddress(c));
  }
  for (const DeviceDescription& d : description_.devices) {
    auto node = std::make_unique<Node>();
    node->description = d;
    node->stableId = nextStableId_++;
    if (isStorage(d.kind) && !BuildStorage(*node, error)) return false;
    if (d.kind == DeviceKind::kTestDevice) BuildTestDevice(*node);
    if (d.kind == DeviceKind::kCardReader && !d.luns.empty()) {
      // Remembered so that InsertCard without a size brings back a card of the same size.
      node->cardSectors = d.luns[0].sectorCount;
    }
    nodes_.push_back(std::move(node));
  }
  if (!description_.computerName.empty()) plat::SetComputerNameOverride(description_.computerName);
  if (!description_.workgroup.empty()) plat::SetWorkgroupName(description_.workgroup);
  if (description_.failNameLookups > 0) plat::FailNextNameLookups(description_.failNameLookups);
  Notices ignored;  // no one listens yet
  std::lock_guard<std::mutex> lock(m_);
  // Plugging starts once the nodes all exist and follows the description's order, which therefore
  // fixes the drive letters and bus addresses of the start.
  for (auto& node : nodes_) {
    if (node->description.plugged && !PlugLocked(*node, ignored, error)) return false;
  }
  return true;
}

// Creates the storage behind a node from its description, for Build at the start and for
// FreshLocked later. node.storage is assigned only after success, so a failure leaves it as it
// was.
bool Rig::BuildStorage(Node& node, std::string* error) {
  const DeviceDescription& d = node.description;
  MassStorageDevice::Options o;
  o.name = d.name;
  o.stateFolder = folder_ + "/" + d.name;
  o.identity = d.identity;
  o.luns = d.luns;
  if (d.kind == DeviceKind::kEmulated) {
    EmulationFactory factory = FindEmulationFactory(d.kindWord);
    if (factory) {
      EmulationSpec spec;
      spec.deviceName = d.name;
      spec.stateFolder = o.stateFolder;
      // The kind comes from kindWord and goes in once; a "kind" among the device's own keys is
      // dropped by the loop below.
      spec.keys.push_back({"kind", d.kindWord});
      for (const auto& kv : d.emulationKeys) {
        if (kv.first != "kind") spec.keys.push_back(kv);
      }
      std::string why;
      if (!MakeFolders(spec.stateFolder, error)) return false;
      o.emulation = factory(spec, &why);
      if (!o.emulation) {
        if (error) *error = d.name + ": " + (why.empty() ? "the emulation refused it" : why);
        return false;
      }
    } else {
      // Until the family's emulation is linked in, such a drive is a plain
      // stick with the family's placeholder identity.
      PlaceholderFlashDrive(o.identity, o.luns);
    }
  }
  std::shared_ptr<MassStorageDevice> device = MassStorageDevice::Create(std::move(o), error);
  if (!device) return false;
  device->SetFaults(d.faults);
  if (d.fakeCapacitySectors) device->SetFakeCapacity(0, d.fakeCapacitySectors);
  node.storage = std::move(device);
  return true;
}

void Rig::BuildTestDevice(Node& node) {
  // The firmware's own ids and strings where the rig leaves them out.
  const UsbIdentity& id = node.description.identity;
  TestDeviceOptions o;
  // Zero ids and empty names leave the option's default in place. The device version and the
  // serial number are passed on even when zero or empty.
  if (id.vendorId) o.vendorId = id.vendorId;
  if (id.productId) o.productId = id.productId;
  o.bcdDevice = id.bcdDevice;
  if (!id.manufacturer.empty()) o.manufacturer = id.manufacturer;
  if (!id.product.empty()) o.product = id.product;
  o.serialNumber = id.serialNumber;
  node.testDevice = MakeUsbTestDevice(o);
  // A device that drops off the bus leaves its port, as a pulled one does.
  std::weak_ptr<Rig> self = weak_from_this();
  std::string name = node.description.name;
  // The rig owns the device and the device keeps this listener, so a strong pointer here would
  // form a cycle and keep the rig alive. Rig::Unplug takes m_, so the listener must not fire on a
  // thread that already holds it.
  node.testDevice->SetVanishListener([self, name] {
    if (auto rig = self.lock()) rig->Unplug(name);
  });
}

Rig::Node* Rig::Find(const std::string& device, std::string* error) {
  for (auto& node : nodes_) {
    if (node->description.name == device) return node.get();
  }
  if (error) *error = "the rig has no device '" + device + "'";
  return nullptr;
}

// Drives and events refer to a node by this index. That works because nodes are added in Build and
// not moved or removed afterwards. Zero is also the answer for an unknown node, so callers pass
// one taken from nodes_.
size_t Rig::IndexOf(const Node& node) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].get() == &node) return i;
  }
  return 0;
}

// Climbs from hub to hub until the name is no hub's, then looks for a controller of that name. The
// step limit ends the climb when hubs name each other in a circle. A result equal to the number of
// controllers means none was found, and callers test for that.
size_t Rig::ControllerPosition(const std::string& parent) const {
  std::string at = parent;
  for (size_t steps = 0; steps <= description_.hubs.size(); ++steps) {
    auto hub = std::find_if(description_.hubs.begin(), description_.hubs.end(),
                            [&at](const HubDescription& h) { return h.name == at; });
    if (hub == description_.hubs.end()) break;
    at = hub->at.parent;
  }
  for (size_t c = 0; c < description_.controllers.size(); ++c) {
    if (description_.controllers[c].name == at) return c;
  }
  return description_.controllers.size();
}

bool Rig::HighSpeedBelow(const std::string& parent) const {
  size_t c = ControllerPosition(parent);
  return c < description_.controllers.size() && description_.controllers[c].enhanced;
}

uint16_t Rig::FirstDeviceAddress(size_t position) const {
  uint16_t hubs = 0;
  for (const HubDescription& h : description_.hubs) {
    if (ControllerPosition(h.at.parent) == position) ++hubs;
  }
  // Hubs take the lowest addresses: with two hubs below a controller, its first device gets 3.
  return static_cast<uint16_t>(1 + hubs);
}

// Connects a node: storage first, then letters, address and notices. A node already plugged
// succeeds without a notice. If the storage refuses, nothing of the rig has changed yet.
bool Rig::PlugLocked(Node& node, Notices& notices, std::string* error,
                     const std::vector<char>* letters) {
  if (node.plugged) return true;
  uint32_t mask = 0;
  if (node.storage) {
    if (!node.storage->Plug(error)) return false;
    size_t units = node.storage->ActiveLuns().size();
    for (size_t lun = 0; lun < units; ++lun) {
      // Each unit takes the first free letter from E on: with E and F in use it gets G. A letter
      // asked for through `letters` is used when free; otherwise the search starts at E again.
      char letter = kFirstLetter;
      if (letters && lun < letters->size() && !drives_.count((*letters)[lun])) {
        letter = (*letters)[lun];
      }
      while (letter <= 'Z' && drives_.count(letter)) ++letter;
      if (letter > 'Z') break;  // out of letters: the unit stays without one
      Drive drive;
      drive.node = IndexOf(node);
      drive.lun = static_cast<uint8_t>(lun);
      drives_[letter] = drive;
      mask |= bit(letter);
    }
  }
  // The controller gives the device the next address.
  size_t c = ControllerPosition(node.description.at.parent);
  if (c < nextAddress_.size()) {
    // Each plug moves the counter on, so a replugged device usually comes back at another address.
    // After 127, the highest USB address, counting restarts behind the hubs.
    uint16_t& next = nextAddress_[c];
    node.address = next;
    next = next >= 127 ? FirstDeviceAddress(c) : static_cast<uint16_t>(next + 1);
  }
  // The host enumerates it at the speed of its port: a new connection.
  if (node.testDevice)
    node.testDevice->Plug(HighSpeedBelow(node.description.at.parent), node.address);
  node.plugged = true;
  // The letters of one device share a single arrival notice, which goes before the node change. A
  // device without letters reports the node change alone.
  if (mask) notices.push_back({plat::dev::NoticeKind::kArrival, mask});
  notices.push_back({plat::dev::NoticeKind::kNodesChanged, 0});
  return true;
}

// Disconnects a node and erases its drives. Volume locks, in-use marks and cached sector views
// live in those entries and go with them. A node that is not plugged is left alone without a
// notice.
void Rig::UnplugLocked(Node& node, Notices& notices) {
  if (!node.plugged) return;
  node.plugged = false;
  if (node.storage) {
    // Its images go to disk once the rig's lock is given back (Dispatch),
    // so the other drives' queries do not wait for the sync.
    node.storage->Unplug(false);
    // The list shares ownership, so the device lives until Dispatch even when FreshLocked drops
    // node.storage right after this.
    pendingSync_.push_back(node.storage);
  }
  if (node.testDevice) node.testDevice->Unplug();
  uint32_t mask = 0;
  size_t index = IndexOf(node);
  for (auto it = drives_.begin(); it != drives_.end();) {
    if (it->second.node == index) {
      mask |= bit(it->first);
      it = drives_.erase(it);
    } else {
      ++it;
    }
  }
  if (mask) notices.push_back({plat::dev::NoticeKind::kRemoval, mask});
  notices.push_back({plat::dev::NoticeKind::kNodesChanged, 0});
}

// Swaps a storage device for a new one in the same node: disconnect, delete its files, renew its
// identity, rebuild and plug. The files must go before BuildStorage, which uses the same folder. A
// device without storage is simply plugged again. If the rebuild fails, the node stays unplugged
// and without storage.
bool Rig::FreshLocked(Node& node, Notices& notices, std::string* error) {
  UnplugLocked(node, notices);
  if (!node.storage) return PlugLocked(node, notices, error);
  node.storage.reset();
  RemoveDeviceState(folder_ + "/" + node.description.name);
  // A different drive: a new serial number of the same length.
  ++freshCount_;
  // The tail of the serial is overwritten with the counter in hex: "ABC123" becomes "AB0001" on
  // the first replacement, and a two-character serial becomes "01". An empty serial stays empty.
  auto renew = [this](std::string& serial) {
    if (serial.empty()) return;
    std::string tail = plat::Format("%04X", freshCount_ & 0xFFFF);
    size_t n = std::min(serial.size(), tail.size());
    serial.replace(serial.size() - n, n, tail.substr(tail.size() - n));
  };
  renew(node.description.identity.serialNumber);
  for (auto& kv : node.description.emulationKeys) {
    if (kv.first == "serial") renew(kv.second);
  }
  // Faults and a faked capacity belonged to the old drive. The new stable id keeps the fresh one
  // from being taken for it.
  node.description.faults = DeviceFaults{};
  node.description.fakeCapacitySectors = 0;
  node.stableId = nextStableId_++;
  if (!BuildStorage(node, error)) return false;
  return PlugLocked(node, notices, error);
}

void Rig::Schedule(uint64_t dueMs, Event::Kind kind, size_t node) {
  Event e;
  e.dueMs = dueMs;
  e.kind = kind;
  e.node = node;
  events_.push_back(e);
  // The earliest event stays in front, as RunDueLocked and NextEventInMs expect. The stable sort
  // keeps events due at the same moment in the order they were scheduled.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const Event& a, const Event& b) { return a.dueMs < b.dueMs; });
}

void Rig::RunDueLocked(Notices& notices) {
  uint64_t now = plat::clock().TickMs();
  while (!events_.empty() && events_.front().dueMs <= now) {
    // The event is copied and erased before it is carried out, so a failing one is not tried
    // again. Its error text is dropped, as no caller is waiting for it.
    Event e = events_.front();
    events_.erase(events_.begin());
    if (e.node >= nodes_.size()) continue;
    Node& node = *nodes_[e.node];
    std::string ignored;
    switch (e.kind) {
      case Event::kPlug:
        PlugLocked(node, notices, &ignored);
        break;
      case Event::kUnplug:
        UnplugLocked(node, notices);
        break;
      case Event::kFresh:
        FreshLocked(node, notices, &ignored);
        break;
    }
  }
}

void Rig::RunDueEvents() {
  Notices notices;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
  }
  Dispatch(notices);
}

int64_t Rig::NextEventInMs() {
  std::lock_guard<std::mutex> lock(m_);
  if (events_.empty()) return -1;
  uint64_t now = plat::clock().TickMs();
  // An overdue event gives 0; without that test the unsigned difference would wrap. -1 means that
  // nothing is scheduled.
  return events_.front().dueMs <= now ? 0 : static_cast<int64_t>(events_.front().dueMs - now);
}

// Must be called without m_, which it takes itself. Syncs run even when there are no notices, and
// before any listener hears of the removal.
void Rig::Dispatch(const Notices& notices) {
  std::vector<std::shared_ptr<MassStorageDevice>> syncs;
  {
    std::lock_guard<std::mutex> lock(m_);
    syncs.swap(pendingSync_);
  }
  for (auto& storage : syncs) storage->SyncImages();
  if (notices.empty()) return;
  std::vector<plat::dev::NoticeListener> listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    // Calling copies lets a listener add or remove listeners, or call back into the rig, without
    // deadlock. A listener removed meanwhile can still receive the notices of this round.
    for (auto& kv : listeners_) listeners.push_back(kv.second);
  }
  for (const plat::dev::DeviceNotice& n : notices) {
    for (auto& l : listeners) l(n);
  }
}

void Rig::Tick() {
  std::unique_lock<std::mutex> lock(tickMutex_);
  while (!stopTicker_) {
    tickWake_.wait_for(lock, std::chrono::milliseconds(20));
    if (stopTicker_) break;
    // The mutex is given up while events run, so the destructor can set stopTicker_ without
    // waiting for listeners.
    lock.unlock();
    RunDueEvents();
    lock.lock();
  }
}

bool Rig::Plug(const std::string& device, std::string* error) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    // Events already due go first, so the request meets the state that the clock implies and
    // notices keep their order.
    RunDueLocked(notices);
    if (Node* node = Find(device, error)) ok = PlugLocked(*node, notices, error);
  }
  Dispatch(notices);
  return ok;
}

// True for a known device, even one already unplugged; false for an unknown name. Scheduled events
// stay, so a plug due later still brings the device back.
bool Rig::Unplug(const std::string& device) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    if (Node* node = Find(device, nullptr)) {
      UnplugLocked(*node, notices);
      ok = true;
    }
  }
  Dispatch(notices);
  return ok;
}

bool Rig::IsPlugged(const std::string& device) {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  Node* node = Find(device, nullptr);
  return node && node->plugged;
}

bool Rig::Replug(const std::string& device, uint32_t delayMs) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    if (Node* node = Find(device, nullptr)) {
      UnplugLocked(*node, notices);
      Schedule(plat::clock().TickMs() + delayMs, Event::kPlug, IndexOf(*node));
      ok = true;
    }
  }
  Dispatch(notices);
  // With no delay the plug is due at once and is run here. It follows the first Dispatch, so
  // listeners hear of the removal before the arrival.
  if (ok && delayMs == 0) RunDueEvents();
  return ok;
}

bool Rig::PullCard(const std::string& device) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    Node* node = Find(device, nullptr);
    if (node && node->description.kind == DeviceKind::kCardReader && node->storage) {
      ok = node->storage->PullMedium(0);
      size_t index = IndexOf(*node);
      // The reader stays plugged and keeps its letters. Only the state tied to the card goes: the
      // cached sector view and the volume lock.
      for (auto& kv : drives_) {
        if (kv.second.node == index) {
          kv.second.sectors.reset();
          kv.second.lockOwner = nullptr;
          notices.push_back({plat::dev::NoticeKind::kRemoval, bit(kv.first)});
        }
      }
    }
  }
  Dispatch(notices);
  return ok;
}

bool Rig::InsertCard(const std::string& device, uint64_t sectors, std::string* error) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    Node* node = Find(device, error);
    if (node && (node->description.kind != DeviceKind::kCardReader || !node->storage)) {
      if (error) *error = "'" + device + "' is no card reader";
      node = nullptr;
    }
    if (node) {
      // A size given here is remembered for later calls. With none known the card gets 64 MB, that
      // is 131072 sectors.
      if (sectors) node->cardSectors = sectors;
      if (node->cardSectors == 0) node->cardSectors = (64ull << 20) / 512;
      ok = node->storage->InsertMedium(0, node->cardSectors, node->description.cardImage, error);
      size_t index = IndexOf(*node);
      for (auto& kv : drives_) {
        if (ok && kv.second.node == index) {
          kv.second.sectors.reset();
          notices.push_back({plat::dev::NoticeKind::kArrival, bit(kv.first)});
        }
      }
    }
  }
  Dispatch(notices);
  return ok;
}

bool Rig::ReplaceWithFresh(const std::string& device, std::string* error) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    if (Node* node = Find(device, error)) ok = FreshLocked(*node, notices, error);
  }
  Dispatch(notices);
  return ok;
}

// Swaps two devices under one hold of m_, so no other call sees the letters free in between. Both
// names and the spare's state are checked before anything is unplugged, so those refusals leave
// the first device in place.
bool Rig::PullAndPlugSpare(const std::string& pulled, const std::string& spare,
                           std::string* error) {
  Notices notices;
  bool ok = false;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    Node* out = Find(pulled, error);
    Node* in = out ? Find(spare, error) : nullptr;
    if (in && in->plugged) {
      if (error) *error = "the spare '" + spare + "' is plugged already";
      in = nullptr;
    }
    if (in) {
      const size_t index = IndexOf(*out);
      std::vector<std::pair<uint8_t, char>> held;
      for (const auto& kv : drives_) {
        if (kv.second.node == index) held.emplace_back(kv.second.lun, kv.first);
      }
      // Sorting by unit number lines the letters up with the spare's units: unit 0 on F and unit 1
      // on E give F, E.
      std::sort(held.begin(), held.end());
      std::vector<char> letters;
      for (const auto& h : held) letters.push_back(h.second);
      // The unplug must come first, because PlugLocked accepts a wanted letter only when it is
      // free.
      UnplugLocked(*out, notices);
      ok = PlugLocked(*in, notices, error, &letters);
    }
  }
  Dispatch(notices);
  return ok;
}

std::shared_ptr<MassStorageDevice> Rig::Storage(const std::string& device) {
  std::lock_guard<std::mutex> lock(m_);
  Node* node = Find(device, nullptr);
  return node ? node->storage : nullptr;
}

std::shared_ptr<UsbTestDevice> Rig::TestDevice(const std::string& device) {
  std::lock_guard<std::mutex> lock(m_);
  Node* node = Find(device, nullptr);
  return node ? node->testDevice : nullptr;
}

std::shared_ptr<UsbTestDevice> Rig::TestDeviceById(uint32_t stableId) {
  std::lock_guard<std::mutex> lock(m_);
  for (auto& node : nodes_) {
    // An unplugged device is not found by its id, while TestDevice finds it by name.
    if (node->testDevice && node->plugged && node->stableId == stableId) return node->testDevice;
  }
  return nullptr;
}

std::vector<CommandRecord> Rig::CommandLog(const std::string& device) {
  std::shared_ptr<MassStorageDevice> d = Storage(device);
  return d ? d->CommandLog() : std::vector<CommandRecord>{};
}

void Rig::FailNextNameLookups(int count) {
  plat::FailNextNameLookups(count);
}

void Rig::SetFileSystemInUse(char letter, bool inUse) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it != drives_.end()) it->second.fileSystemInUse = inUse;
}

uint32_t Rig::LogicalDrives() {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  uint32_t mask = 0;
  for (const auto& kv : drives_) mask |= bit(kv.first);
  return mask;
}

char Rig::LetterOf(const std::string& device, uint8_t lun) {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  Node* node = Find(device, nullptr);
  if (!node) return 0;
  size_t index = IndexOf(*node);
  for (const auto& kv : drives_) {
    if (kv.second.node == index && kv.second.lun == lun) return kv.first;
  }
  return 0;
}

uint32_t Rig::DriveType(char letter) {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return plat::dev::kDriveNoRootDir;
  // The storage pointer needs no check: only nodes with storage get entries in drives_, and these
  // go when the node is unplugged.
  std::vector<LunConfig> luns = nodes_[it->second.node]->storage->ActiveLuns();
  if (it->second.lun >= luns.size()) return plat::dev::kDriveUnknown;
  const LunConfig& c = luns[it->second.lun];
  if (c.type == LunType::kCdRom) return plat::dev::kDriveCdrom;
  if (c.removable || c.type == LunType::kFloppy) return plat::dev::kDriveRemovable;
  return plat::dev::kDriveFixed;
}

std::shared_ptr<plat::dev::Volume> Rig::OpenVolume(char letter, uint32_t access, uint32_t share,
                                                   uint32_t* error) {
  RunDueEvents();
  std::shared_ptr<MassStorageDevice> device;
  uint8_t lun = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    auto it = drives_.find(letter);
    if (it == drives_.end()) {
      if (error) *error = plat::kErrorFileNotFound;
      return nullptr;
    }
    // A locked volume admits no further opens.
    if (it->second.lockOwner) {
      if (error) *error = plat::kErrorAccessDenied;
      return nullptr;
    }
    device = nodes_[it->second.node]->storage;
    lun = it->second.lun;
  }
  return std::make_shared<SimVolume>(weak_from_this(), device, device->Generation(), lun, letter);
}

// Hands out one shared sector view per drive letter, made at the first request. It is dropped when
// a card is pulled or inserted, on an eject or with the drive itself, so the next request builds
// one for the new state. Without a medium the result is null.
std::shared_ptr<plat::fs::SectorDevice> Rig::VolumeSectors(char letter) {
  RunDueEvents();
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return nullptr;
  Drive& drive = it->second;
  std::shared_ptr<MassStorageDevice> device = nodes_[drive.node]->storage;
  if (!device->MediumReady(drive.lun)) return nullptr;
  if (!drive.sectors) {
    std::weak_ptr<Rig> self = weak_from_this();
    // A vanished rig or letter counts as locked, so an old view fails its transfers. The callback
    // takes m_, so sectors must not be read or written with m_ held. The weak pointer avoids a
    // cycle, as the rig owns the view.
    auto locked = [self, letter] {
      auto rig = self.lock();
      if (!rig) return true;
      std::lock_guard<std::mutex> held(rig->m_);
      auto d = rig->drives_.find(letter);
      return d == rig->drives_.end() || d->second.lockOwner != nullptr;
    };
    auto afterCommand = [self, device] {
      if (auto rig = self.lock()) rig->AfterCommand(device);
    };
    drive.sectors = std::make_shared<DriveSectors>(device, device->Generation(), drive.lun, locked,
                                                   afterCommand);
  }
  return drive.sectors;
}

int Rig::AddNoticeListener(plat::dev::NoticeListener listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Rig::RemoveNoticeListener(int id) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  listeners_.erase(id);
}

void Rig::Flush() {
  std::lock_guard<std::mutex> lock(m_);
  for (auto& node : nodes_) {
    if (node->storage) node->storage->FlushEmulation();
  }
}

void Rig::AfterCommand(const std::shared_ptr<MassStorageDevice>& device) {
  MassStorageDevice::Requests r = device->TakeRequests();
  // Ordinary commands end here without taking m_.
  if (!r.vanish && !r.replugDelayMs && !r.ejected) return;
  Notices notices;
  {
    std::lock_guard<std::mutex> lock(m_);
    Node* node = nullptr;
    for (auto& n : nodes_) {
      if (n->storage == device) node = n.get();
    }
    // The device may have been replaced since the command; requests of one no longer in a node are
    // dropped.
    if (!node) return;
    size_t index = IndexOf(*node);
    uint64_t now = plat::clock().TickMs();
    // One reaction is chosen: vanishing wins over a replug, and a replug over the handling of an
    // eject.
    if (r.vanish) {
      UnplugLocked(*node, notices);
    } else if (r.replugDelayMs) {
      UnplugLocked(*node, notices);
      Schedule(now + *r.replugDelayMs, Event::kPlug, index);
    } else if (r.ejected && description_.replaceEjectedDrives &&
               node->description.kind != DeviceKind::kCardReader) {
      // With ejectPullMs 1000 and freshPlugMs 2000, the drive leaves after one second and a fresh
      // one arrives after three.
      Schedule(now + description_.ejectPullMs, Event::kUnplug, index);
      Schedule(now + description_.ejectPullMs + description_.freshPlugMs, Event::kFresh, index);
    }
    if (r.ejected) {
      for (auto& kv : drives_) {
        if (kv.second.node == index) kv.second.sectors.reset();
      }
    }
  }
  Dispatch(notices);
}

// The owner is compared as a plain address. The same owner may lock again, but locks are not
// counted, so a single UnlockDrive releases the drive.
uint32_t Rig::LockDrive(char letter, const void* owner) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return plat::kErrorDeviceNotConnected;
  Drive& d = it->second;
  if (!nodes_[d.node]->storage->MediumReady(d.lun)) return plat::kErrorNotReady;
  if (d.fileSystemInUse) return plat::kErrorAccessDenied;
  if (d.lockOwner && d.lockOwner != owner) return plat::kErrorAccessDenied;
  d.lockOwner = owner;
  return 0;
}

uint32_t Rig::UnlockDrive(char letter, const void* owner) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it == drives_.end() || it->second.lockOwner != owner) return plat::kErrorNotLocked;
  it->second.lockOwner = nullptr;
  return 0;
}

// Works through the change counter: DriveSectors sees a new value and examines the unit again at
// its next use. A lock that is held stays held.
uint32_t Rig::DismountDrive(char letter, const void* owner) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return plat::kErrorDeviceNotConnected;
  Drive& d = it->second;
  std::shared_ptr<MassStorageDevice> device = nodes_[d.node]->storage;
  if (!device->MediumReady(d.lun)) return plat::kErrorNotReady;
  // The file system lets go of the volume: cached views start again.
  device->BumpChangeCounter(d.lun);
  return 0;
}

// Removes the whole device behind the letter, so the letters of its other units go too.
uint32_t Rig::EjectDevice(char letter) {
  Notices notices;
  uint32_t result = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    RunDueLocked(notices);
    auto it = drives_.find(letter);
    if (it == drives_.end()) {
      result = plat::kErrorDeviceNotConnected;
    } else if (it->second.fileSystemInUse) {
      result = plat::kErrorAccessDenied;
    } else {
      Node& node = *nodes_[it->second.node];
      const size_t index = IndexOf(node);
      UnplugLocked(node, notices);
      // What was due for the drive (the demo's pull after a medium eject) is
      // replaced by the fresh drive of this removal.
      events_.erase(std::remove_if(events_.begin(), events_.end(),
                                   [index](const Event& e) { return e.node == index; }),
                    events_.end());
      if (description_.replaceEjectedDrives && node.description.kind != DeviceKind::kCardReader) {
        // Scheduled after the erase above, which would otherwise remove this event as well.
        Schedule(plat::clock().TickMs() + description_.freshPlugMs, Event::kFresh, index);
      }
    }
  }
  Dispatch(notices);
  return result;
}

}  // namespace sim
