/*
 * Simulates a USB mass-storage device whose units keep their sectors in sparse image files, with
 * an optional emulation, injected faults and a command log. Pass-through commands enter by Execute
 * and sector I/O by Transfer, which builds READ(10) and WRITE(10) commands; both meet in
 * ExecuteLocked. Plug turns the pending units and identity into the active ones. Plug and Unplug
 * raise the generation, so I/O that presents an older one fails. One mutex guards the state, while
 * the command hook and the simulated delays run outside it.
 */
#include "sim/storage/mass_storage_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/base/clock.h"
#include "platform/base/win_types.h"

namespace sim {

// The emulation's view of the device; used only while the device's lock is held.
class MassStorageDevice::Context : public EmulatedDeviceContext {
 public:
  explicit Context(MassStorageDevice& device) : d_(device) {}

  const std::string& DeviceName() const override { return d_.name_; }
  const std::string& StateFolder() const override { return d_.folder_; }
  const UsbIdentity& Identity() const override { return d_.pendingIdentity_; }
  void SetIdentity(const UsbIdentity& identity) override { d_.pendingIdentity_ = identity; }
  const std::vector<LunConfig>& Luns() const override { return d_.pendingLuns_; }
  void SetLuns(const std::vector<LunConfig>& luns) override { d_.pendingLuns_ = luns; }
  const std::vector<LunConfig>& ActiveLuns() const override { return d_.activeLunConfigs_; }
  void SetWriteProtected(uint8_t lun, bool on) override {
    // The live unit changes at once and the pending one keeps the setting for the next plug. The
    // two lists may differ in length, so each has its own bounds check.
    if (lun < d_.units_.size()) d_.units_[lun].config.writeProtected = on;
    if (lun < d_.pendingLuns_.size()) d_.pendingLuns_[lun].writeProtected = on;
    d_.SyncActiveConfigs();
  }
  bool ReadSectors(uint8_t lun, uint64_t lba, uint32_t count, void* buffer) override {
    return Transfer(lun, lba, count, buffer, false);
  }
  bool WriteSectors(uint8_t lun, uint64_t lba, uint32_t count, const void* buffer) override {
    return Transfer(lun, lba, count, const_cast<void*>(buffer), true);
  }
  void SetPendingSense(uint8_t lun, uint8_t key, uint8_t asc, uint8_t ascq) override {
    if (lun < d_.units_.size())
      d_.units_[lun].pendingSense = std::array<uint8_t, 3>{key, asc, ascq};
  }
  // Only leaves a note, since the device's lock is held here; the replug is up to whoever collects
  // it through TakeRequests.
  void Replug(uint32_t delayMs) override { d_.requests_.replugDelayMs = delayMs; }
  void VanishNow() override {
    // The flag makes the current command and later ones fail, while the request lets the caller of
    // TakeRequests know the device is gone.
    d_.vanished_ = true;
    d_.requests_.vanish = true;
  }
  uint64_t NowMs() const override { return plat::clock().TickMs(); }

 private:
  bool Transfer(uint8_t lun, uint64_t lba, uint32_t count, void* buffer, bool write) {
    if (lun >= d_.units_.size()) return false;
    Unit& unit = d_.units_[lun];
    if (!unit.config.mediumPresent || !unit.image) return false;
    // Subtracting instead of adding avoids overflow. With 100 sectors and lba 98, a count of 2
    // fits and a count of 3 is refused.
    if (lba > unit.config.sectorCount || count > unit.config.sectorCount - lba) return false;
    if (count == 0) return true;
    bool ok = d_.UnitIo(unit, lba, count, buffer, write);
    // Tells holders of a cached view that the contents changed behind the host's back.
    if (ok && write) ++unit.changeCounter;
    return ok;
  }

  MassStorageDevice& d_;
};

std::unique_ptr<MassStorageDevice> MassStorageDevice::Create(Options options, std::string* error) {
  std::unique_ptr<MassStorageDevice> d(new MassStorageDevice());
  d->name_ = std::move(options.name);
  // The loop below strips trailing slashes, as image paths are built with their own "/"; a lone
  // "/" stays.
  d->folder_ = std::move(options.stateFolder);
  while (d->folder_.size() > 1 && d->folder_.back() == '/') d->folder_.pop_back();
  if (!MakeFolders(d->folder_, error)) return nullptr;
  d->pendingIdentity_ = std::move(options.identity);
  d->pendingLuns_ = std::move(options.luns);
  d->emulation_ = std::move(options.emulation);
  // The context refers back to the device and must exist before OnAttach, which receives it.
  d->context_ = std::make_unique<Context>(*d);
  if (d->emulation_) {
    std::lock_guard<std::mutex> lock(d->m_);
    std::string why;
    if (!d->emulation_->OnAttach(*d->context_, &why)) {
      if (error)
        *error = d->name_ + ": " + (why.empty() ? "the emulation refused the device" : why);
      // The inner scope releases the lock before the device is destroyed. The destructor can then
      // take it again, and it calls Flush even on an emulation that refused to attach.
      return nullptr;
    }
  }
  return d;
}

MassStorageDevice::~MassStorageDevice() {
  if (emulation_) {
    std::lock_guard<std::mutex> lock(m_);
    emulation_->Flush(*context_);
  }
}

std::string MassStorageDevice::ImageName(const LunConfig& config, uint8_t lun) const {
  if (!config.imageName.empty()) return config.imageName;
  return "lun" + std::to_string(lun) + ".img";
}

// Gives the unit its image, shared with other units that name the same file. An empty slot
// succeeds with no image; the caller must hold the lock.
bool MassStorageDevice::OpenImage(Unit& unit, uint8_t lun, std::string* error) {
  unit.image.reset();
  if (!unit.config.mediumPresent) return true;
  uint64_t real = unit.config.realSectors ? unit.config.realSectors : unit.config.sectorCount;
  // The file must reach the end of this unit's share: offset 1048576 plus 2048 sectors of 512
  // bytes needs 2097152 bytes.
  uint64_t bytes = unit.config.imageOffset + real * unit.config.sectorSize;
  std::string file = ImageName(unit.config, lun);
  auto it = images_.find(file);
  // An image already open is reused only if it is long enough; otherwise the file is opened again
  // with the larger size.
  if (it != images_.end() && it->second->SizeBytes() >= bytes) {
    unit.image = it->second;
    return true;
  }
  std::string why;
  std::shared_ptr<SparseImage> image = SparseImage::Open(folder_ + "/" + file, bytes, &why);
  if (!image) {
    if (error) *error = name_ + ": " + why;
    return false;
  }
  images_[file] = image;
  // Units still on the shorter image object move to the new one, so units sharing a file go on
  // seeing each other's writes.
  for (Unit& other : units_) {
    if (other.image && other.image->Path() == image->Path()) other.image = image;
  }
  unit.image = image;
  return true;
}

void MassStorageDevice::SyncActiveConfigs() {
  activeLunConfigs_.clear();
  for (const Unit& u : units_) activeLunConfigs_.push_back(u.config);
}

namespace {

// A unit that claims `reportedSectors` while holding its own sectors.
void ClaimSectors(LunConfig& c, uint64_t reportedSectors) {
  // With 1000 sectors and a claim of 4000, realSectors becomes 1000 and sectorCount 4000. A later
  // claim of 8000 still finds 1000 real sectors; a claim no larger than the real size changes
  // nothing.
  uint64_t real = c.realSectors ? c.realSectors : c.sectorCount;
  if (reportedSectors <= real) return;
  c.realSectors = real;
  c.sectorCount = reportedSectors;
}

}  // namespace

bool MassStorageDevice::Plug(std::string* error) {
  std::lock_guard<std::mutex> lock(m_);
  if (plugged_) return true;
  // Built aside, because the old units are still needed for their change counters.
  std::vector<Unit> units(pendingLuns_.size());
  for (size_t i = 0; i < units.size(); ++i) {
    units[i].config = pendingLuns_[i];
    // Claims made through SetFakeCapacity are kept by unit number and applied again at each plug,
    // even to units that were configured later.
    auto fake = fakeCapacity_.find(static_cast<uint8_t>(i));
    if (fake != fakeCapacity_.end()) ClaimSectors(units[i].config, fake->second);
  }
  // Keep the change counters running across plugs, so a cached view of a
  // unit never mistakes a new enumeration for the old one.
  for (size_t i = 0; i < units.size() && i < units_.size(); ++i) {
    units[i].changeCounter = units_[i].changeCounter + 1;
  }
  // Must precede the opening of images, because OpenImage walks units_ to move earlier units to a
  // reopened image.
  units_ = std::move(units);
  for (size_t i = 0; i < units_.size(); ++i) {
    if (!OpenImage(units_[i], static_cast<uint8_t>(i), error)) {
      // One image that fails to open fails the whole plug: no units remain and the device stays
      // unplugged.
      units_.clear();
      SyncActiveConfigs();
      return false;
    }
  }
  activeIdentity_ = pendingIdentity_;
  SyncActiveConfigs();
  plugged_ = true;
  vanished_ = false;
  // A handle opened at generation 5 fails after an unplug makes it 6, and still fails after the
  // next plug makes it 7.
  ++generation_;
  delayDebtMs_ = 0;
  // Runs after the units and images are in place, so the emulation can read and write sectors
  // here.
  if (emulation_) emulation_->OnPlug(*context_);
  return true;
}

void MassStorageDevice::Unplug(bool syncImages) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_) return;
    // The units and their images stay in place, so the emulation can still store sectors in the
    // two calls below, and the next Plug can carry on the change counters.
    plugged_ = false;
    ++generation_;
    if (emulation_) {
      emulation_->OnUnplug(*context_);
      emulation_->Flush(*context_);
    }
  }
  // SyncImages takes the same non-recursive mutex, so it must run after the block above has
  // released it.
  if (syncImages) SyncImages();
}

void MassStorageDevice::SyncImages() {
  std::lock_guard<std::mutex> lock(m_);
  for (auto& kv : images_) kv.second->Sync();
}

bool MassStorageDevice::Plugged() const {
  std::lock_guard<std::mutex> lock(m_);
  return plugged_;
}

uint64_t MassStorageDevice::Generation() const {
  std::lock_guard<std::mutex> lock(m_);
  return generation_;
}

UsbIdentity MassStorageDevice::ActiveIdentity() const {
  std::lock_guard<std::mutex> lock(m_);
  // While unplugged, the answer is what the next plug would show.
  return plugged_ ? activeIdentity_ : pendingIdentity_;
}

std::vector<LunConfig> MassStorageDevice::ActiveLuns() const {
  std::lock_guard<std::mutex> lock(m_);
  return plugged_ ? activeLunConfigs_ : pendingLuns_;
}

void MassStorageDevice::SetCommandHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_);
  commandHook_ = std::move(hook);
}

void MassStorageDevice::RunCommandHook() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_);
    // The hook is copied under the lock but called without it, so it may itself call methods that
    // lock the device.
    hook = commandHook_;
  }
  if (hook) hook();
}

plat::dev::ScsiReply MassStorageDevice::Execute(const plat::dev::ScsiCommand& command,
                                                uint64_t generation) {
  // Runs before the state check, so a plug change made by the hook already counts for this
  // command.
  RunCommandHook();
  uint64_t delayMs = 0;
  plat::dev::ScsiReply reply;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_ || vanished_ || generation != generation_) {
      ReplyNotDone(reply, plat::kErrorDeviceNotConnected);
      return reply;
    }
    uint64_t stallMs = faults_.stallMs;
    uint64_t timeoutMs = uint64_t{command.timeoutSeconds} * 1000;
    // With a timeout of 5 s and a stall of 8000 ms the caller waits 5000 ms and gets the timeout
    // error; the command is neither run nor logged. With a stall of 3000 ms it runs and takes 3000
    // ms longer.
    if (stallMs > 0 && timeoutMs < stallMs) {
      // The device does not answer within the command's timeout.
      delayMs = timeoutMs;
      ReplyNotDone(reply, plat::kErrorSemTimeout);
    } else {
      reply = ExecuteLocked(command, false, &delayMs);
      delayMs += stallMs;
    }
  }
  // Sleeping after the lock is released leaves the device usable by other threads. The cap keeps
  // the cast to 32 bits from wrapping.
  if (delayMs) plat::Sleep(static_cast<uint32_t>(std::min<uint64_t>(delayMs, 0xFFFFFFF0u)));
  return reply;
}

// Runs one command with the lock already held. A vanish fault comes first, then a unit attention,
// then the emulation, and the standard set answers what is left. Delays are added to *delayMs for
// the caller to sleep later.
plat::dev::ScsiReply MassStorageDevice::ExecuteLocked(const plat::dev::ScsiCommand& command,
                                                      bool fromFileSystem, uint64_t* delayMs) {
  plat::dev::ScsiReply reply;
  CommandRecord record;
  record.timeMs = plat::clock().TickMs();
  record.lun = command.lun;
  std::memcpy(record.cdb, command.cdb, sizeof record.cdb);
  record.cdbLength = command.cdbLength;
  record.direction = command.direction;
  record.length = command.length;
  if (command.direction == plat::dev::kDataOut && command.buffer && command.length) {
    const auto* p = static_cast<const uint8_t*>(command.buffer);
    // Copied before the command runs, and cut to 64 bytes so that large writes do not swell the
    // log.
    record.dataOut.assign(p, p + std::min<size_t>(command.length, CommandLog::kDataOutBytes));
  }

  if (faults_.vanishAfterCommands == 0) {
    // Drops off the bus in the middle of this command.
    faults_.vanishAfterCommands = -1;
    // With a count of 2, two commands are answered while it falls to 0, and the third ends here.
    // The count was set to -1, so the fault fires once.
    vanished_ = true;
    requests_.vanish = true;
    ReplyNotDone(reply, plat::kErrorGenFailure);
  } else {
    if (faults_.vanishAfterCommands > 0) --faults_.vanishAfterCommands;
    Unit* unit = command.lun < units_.size() ? &units_[command.lun] : nullptr;
    uint8_t op = command.cdb[0];
    bool handled = false;
    // INQUIRY (0x12) and REQUEST SENSE (0x03) pass without using up the unit attention. Any other
    // command reports it once and is not carried out.
    if (unit && unit->unitAttention && op != 0x12 && op != 0x03) {
      unit->unitAttention = false;
      ReplyCheckCondition(reply, kSenseUnitAttention, kAscMediumChanged, 0);
      handled = true;
    }
    // The emulation is asked even when the unit does not exist.
    if (!handled && emulation_) handled = emulation_->HandleCommand(*context_, command, reply);
    if (!handled) {
      if (unit) {
        Standard(command, *unit, fromFileSystem, reply, delayMs);
      } else if (op == 0x12) {
        Inquiry(command, nullptr, reply);
      } else if (op == 0x03) {
        RequestSense(command, nullptr, reply);
      } else {
        ReplyCheckCondition(reply, kSenseIllegalRequest, kAscLunNotSupported, 0);
      }
    }
    // The emulation may have dropped the device during this command; its reply is then replaced by
    // a failure.
    if (vanished_) ReplyNotDone(reply, plat::kErrorGenFailure);
    // Callers may rely on the count staying within the length they asked for.
    reply.transferred = std::min(reply.transferred, command.length);
    *delayMs += faults_.commandDelayMs;
  }

  record.ioDone = reply.ioDone;
  record.status = reply.status;
  // The additional codes sit at bytes 12 and 13, so shorter sense data is not decoded. The key is
  // the low four bits of byte 2.
  if (reply.status == kStatusCheckCondition && reply.senseLength >= 14) {
    record.senseKey = reply.sense[2] & 0x0F;
    record.asc = reply.sense[12];
    record.ascq = reply.sense[13];
  }
  record.transferred = reply.transferred;
  log_.Add(std::move(record));
  return reply;
}

MassStorageDevice::Requests MassStorageDevice::TakeRequests() {
  std::lock_guard<std::mutex> lock(m_);
  Requests r = requests_;
  // Reading and clearing under one lock hands each request over once.
  requests_ = Requests{};
  return r;
}

bool MassStorageDevice::InsertMedium(uint8_t lun, uint64_t sectorCount,
                                     const std::string& imageName, std::string* error) {
  std::lock_guard<std::mutex> lock(m_);
  if (lun >= pendingLuns_.size()) {
    if (error) *error = name_ + ": no unit " + std::to_string(lun);
    return false;
  }
  auto fill = [&](LunConfig& c) {
    c.mediumPresent = true;
    c.sectorCount = sectorCount;
    // Zero means all sectors are real, which drops a fake capacity left from the previous medium.
    c.realSectors = 0;
    if (!imageName.empty()) c.imageName = imageName;
  };
  // The pending unit changes even while unplugged, so the medium is there at the next plug.
  fill(pendingLuns_[lun]);
  if (plugged_ && lun < units_.size()) {
    Unit& unit = units_[lun];
    fill(unit.config);
    if (!OpenImage(unit, lun, error)) {
      // If the image cannot be opened, the slot counts as empty, both now and at the next plug.
      unit.config.mediumPresent = false;
      pendingLuns_[lun].mediumPresent = false;
      SyncActiveConfigs();
      return false;
    }
    unit.ejected = false;
    // The host's next ordinary command fails with "medium changed", which is how it learns of the
    // new medium.
    unit.unitAttention = true;
    ++unit.changeCounter;
    SyncActiveConfigs();
  }
  return true;
}

bool MassStorageDevice::PullMedium(uint8_t lun) {
  std::lock_guard<std::mutex> lock(m_);
  if (lun >= pendingLuns_.size()) return false;
  pendingLuns_[lun].mediumPresent = false;
  if (plugged_ && lun < units_.size()) {
    Unit& unit = units_[lun];
    unit.config.mediumPresent = false;
    // Synced before the unit lets go of it, as the medium's contents must outlast the pull.
    if (unit.image) unit.image->Sync();
    unit.image.reset();
    unit.ejected = false;
    // A medium-changed notice or sense still waiting belonged to the medium just pulled, so both
    // are dropped.
    unit.unitAttention = false;
    unit.pendingSense.reset();
    ++unit.changeCounter;
    SyncActiveConfigs();
  }
  return true;
}

bool MassStorageDevice::MediumReady(uint8_t lun) const {
  std::lock_guard<std::mutex> lock(m_);
  if (!plugged_ || lun >= units_.size()) return false;
  const Unit& u = units_[lun];
  // A medium can be present yet ejected, and then it is not ready.
  return u.config.mediumPresent && u.image && !u.ejected;
}

void MassStorageDevice::SetFaults(const DeviceFaults& faults) {
  std::lock_guard<std::mutex> lock(m_);
  faults_ = faults;
}

DeviceFaults MassStorageDevice::Faults() const {
  std::lock_guard<std::mutex> lock(m_);
  return faults_;
}

void MassStorageDevice::AddReadError(uint8_t lun, uint64_t lba) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.readErrors.insert({lun, lba});
}

void MassStorageDevice::AddWriteError(uint8_t lun, uint64_t lba) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.writeErrors.insert({lun, lba});
}

void MassStorageDevice::AddSlowRegion(const SlowRegion& region) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.slowRegions.push_back(region);
}

void MassStorageDevice::VanishAfter(int64_t commands) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.vanishAfterCommands = commands;
}

void MassStorageDevice::SetStall(uint32_t ms) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.stallMs = ms;
}

void MassStorageDevice::SetThroughput(double readMBps, double writeMBps) {
  std::lock_guard<std::mutex> lock(m_);
  faults_.readMBps = readMBps;
  faults_.writeMBps = writeMBps;
}

bool MassStorageDevice::SetFakeCapacity(uint8_t lun, uint64_t reportedSectors) {
  std::lock_guard<std::mutex> lock(m_);
  // Kept apart from the unit's configuration, so Plug can apply it to units that do not exist yet.
  fakeCapacity_[lun] = reportedSectors;
  auto apply = [reportedSectors](LunConfig& c) { ClaimSectors(c, reportedSectors); };
  // An emulation that sets up its units when plugged gets the claim then.
  if (lun >= pendingLuns_.size()) return emulation_ != nullptr;
  apply(pendingLuns_[lun]);
  if (lun < units_.size()) apply(units_[lun].config);
  SyncActiveConfigs();
  return true;
}

void MassStorageDevice::SetWriteProtected(uint8_t lun, bool on) {
  std::lock_guard<std::mutex> lock(m_);
  // Goes through the context's method, which updates the live and the pending unit together; the
  // lock it relies on is taken above.
  context_->SetWriteProtected(lun, on);
}

std::vector<CommandRecord> MassStorageDevice::CommandLog() const {
  std::lock_guard<std::mutex> lock(m_);
  return log_.Records();
}

std::vector<CommandRecord> MassStorageDevice::CommandLogSince(uint64_t* seen) const {
  std::lock_guard<std::mutex> lock(m_);
  return log_.RecordsSince(seen);
}

void MassStorageDevice::ClearCommandLog() {
  std::lock_guard<std::mutex> lock(m_);
  log_.Clear();
}

uint64_t MassStorageDevice::ChangeCounter(uint8_t lun) const {
  std::lock_guard<std::mutex> lock(m_);
  // An unknown unit yields 0, not an error.
  return lun < units_.size() ? units_[lun].changeCounter : 0;
}

// Sends sector I/O through the same path as host commands, so faults, emulation and log apply to
// it. The lock is held across all chunks, so no other command gets in between. On failure, chunks
// already written stay written.
bool MassStorageDevice::Transfer(uint64_t generation, uint8_t lun, uint64_t lba, uint32_t count,
                                 void* buffer, bool write, bool fromFileSystem, uint32_t* error) {
  RunCommandHook();
  uint64_t delayMs = 0;
  bool ok = true;
  uint32_t err = 0;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!plugged_ || vanished_ || generation != generation_ || lun >= units_.size()) {
      err = plat::kErrorDeviceNotConnected;
      ok = false;
    } else {
      uint32_t ss = units_[lun].config.sectorSize;
      uint8_t* p = static_cast<uint8_t*>(buffer);
      while (ok && count > 0) {
        // The 10-byte commands have a 16-bit count, so 70000 sectors go out as 65535 and then
        // 4465.
        uint32_t n = std::min<uint32_t>(count, 0xFFFF);
        // The address field has 32 bits. It is checked for each chunk, since a long transfer may
        // start below the limit and pass it.
        if (lba > 0xFFFFFFFFull) {
          err = plat::kErrorSectorNotFound;
          ok = false;
          break;
        }
        plat::dev::ScsiCommand cmd;
        cmd.cdb[0] = write ? 0x2A : 0x28;
        cmd.cdb[2] = static_cast<uint8_t>(lba >> 24);
        cmd.cdb[3] = static_cast<uint8_t>(lba >> 16);
        cmd.cdb[4] = static_cast<uint8_t>(lba >> 8);
        cmd.cdb[5] = static_cast<uint8_t>(lba);
        cmd.cdb[7] = static_cast<uint8_t>(n >> 8);
        cmd.cdb[8] = static_cast<uint8_t>(n);
        cmd.cdbLength = 10;
        cmd.lun = lun;
        cmd.direction = write ? plat::dev::kDataOut : plat::dev::kDataIn;
        cmd.buffer = p;
        cmd.length = n * ss;
        plat::dev::ScsiReply r = ExecuteLocked(cmd, fromFileSystem, &delayMs);
        // One retry is enough for a pending medium change, because ExecuteLocked clears the flag
        // when it reports it.
        if (r.ioDone && r.status == kStatusCheckCondition &&
            (r.sense[2] & 0x0F) == kSenseUnitAttention) {
          r = ExecuteLocked(cmd, fromFileSystem,
                            &delayMs);  // the class driver retries a unit attention
        }
        if (!r.ioDone) {
          err = r.error;
          // A short transfer counts as a failure even with good status.
          ok = false;
        } else if (r.status != kStatusGood || r.transferred != cmd.length) {
          uint8_t key = r.sense[2] & 0x0F;
          // Translates the sense key into the error code a Windows program expects. A medium error
          // depends on the direction: a write fault for writes, a CRC error for reads.
          err = key == kSenseNotReady      ? plat::kErrorNotReady
                : key == kSenseDataProtect ? plat::kErrorWriteProtect
                : key == kSenseMediumError ? (write ? plat::kErrorWriteFault : plat::kErrorCrc)
                : key == kSenseIllegalRequest && r.sense[12] == kAscLbaOutOfRange
                    ? plat::kErrorSectorNotFound
                    : plat::kErrorIoDevice;
          ok = false;
        }
        lba += n;
        count -= n;
        p += static_cast<size_t>(n) * ss;
      }
    }
  }
  // The delays of all chunks and retries are slept in one go, after the lock is released.
  if (delayMs) plat::Sleep(static_cast<uint32_t>(std::min<uint64_t>(delayMs, 0xFFFFFFF0u)));
  if (!ok && error) *error = err;
  return ok;
}

// Reads straight from the image, past hook, emulation, faults and log. A peek therefore neither
// uses up a unit attention nor counts towards a vanish fault. It still fails for a stale
// generation or an ejected medium.
bool MassStorageDevice::PeekSectors(uint64_t generation, uint8_t lun, uint64_t lba, uint32_t count,
                                    void* buffer) {
  std::lock_guard<std::mutex> lock(m_);
  if (!plugged_ || vanished_ || generation != generation_ || lun >= units_.size()) return false;
  Unit& unit = units_[lun];
  if (!unit.config.mediumPresent || !unit.image || unit.ejected) return false;
  if (lba > unit.config.sectorCount || count > unit.config.sectorCount - lba) return false;
  return count == 0 || UnitIo(unit, lba, count, buffer, false);
}

void MassStorageDevice::BumpChangeCounter(uint8_t lun) {
  std::lock_guard<std::mutex> lock(m_);
  if (lun < units_.size()) ++units_[lun].changeCounter;
}

void MassStorageDevice::FlushEmulation() {
  std::lock_guard<std::mutex> lock(m_);
  // The emulation goes first, because it may write sectors while flushing, and the syncs below
  // must include them.
  if (emulation_) emulation_->Flush(*context_);
  for (auto& kv : images_) kv.second->Sync();
}

// Moves sectors between buffer and image, wrapping on a fake-capacity unit. With 1000 real
// sectors, 5 sectors from lba 998 become 2 at sector 998 and 3 at sector 0. Callers hold the lock
// and check the range against sectorCount.
bool MassStorageDevice::UnitIo(Unit& unit, uint64_t lba, uint32_t count, void* buffer, bool write) {
  if (!unit.image) return false;
  uint64_t real = unit.config.realSectors ? unit.config.realSectors : unit.config.sectorCount;
  // Guards the modulo below against division by zero.
  if (real == 0) return false;
  uint32_t ss = unit.config.sectorSize;
  const uint64_t base = unit.config.imageOffset;
  auto* p = static_cast<uint8_t*>(buffer);
  uint64_t remaining = count;
  while (remaining > 0) {
    uint64_t at = lba % real;
    uint64_t n = std::min<uint64_t>(remaining, real - at);
    size_t bytes = static_cast<size_t>(n * ss);
    bool ok = write ? unit.image->Write(base + at * ss, p, bytes)
                    : unit.image->Read(base + at * ss, p, bytes);
    // Parts written before a failing one stay in the image.
    if (!ok) return false;
    p += bytes;
    lba += n;
    remaining -= n;
  }
  return true;
}

}  // namespace sim
