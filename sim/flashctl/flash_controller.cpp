/*
 * Emulates the vendor side of a flash controller: its information block, physical pages,
 * preformat, firmware loading and password. HandleCommand is the entry; it takes the mutex, brings
 * the lock switch up to date and picks a handler by the first CDB byte, or returns false to leave
 * the command to the caller. Much of the state comes in pairs: commands change the stored block
 * and pending layout, which the state file keeps, while the active copies describe the current
 * enumeration and are renewed by OnAttach and OnPlug. Refresh derives the units from the pending
 * side, so it has to follow each change there.
 */
#include "sim/flashctl/flash_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/win_types.h"
#include "sim/storage/scsi_sense.h"
#include "trellon/device/controller_values.h"

namespace sim::flashctl {

namespace ctl = trellon::controller;
using plat::dev::kDataIn;
using plat::dev::kDataOut;

namespace {

constexpr uint8_t kAscInvalidFieldInParameters = 0x26;
constexpr uint8_t kAscCommandSequenceError = 0x2C;
constexpr uint8_t kAscInternalTargetFailure = 0x44;
constexpr uint8_t kAscNotReady = 0x04;

// Counts down a fault of the next N commands (-1: every one); true when this
// command fails.
bool Take(int& remaining) {
  if (remaining == 0) return false;
  // A count of 2 goes 2, 1, 0 and fails two commands; -1 is not positive, so it stays as it is.
  if (remaining > 0) --remaining;
  return true;
}

constexpr const char* kStateFile = "controller.state";
constexpr const char* kFlashFile = "flash.pages";

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Illegal(plat::dev::ScsiReply& r, uint8_t asc = kAscInvalidFieldInCdb) {
  ReplyCheckCondition(r, kSenseIllegalRequest, asc, 0);
}

// Copies up to `size` bytes to the host; the transfer is what fits.
void DataIn(const plat::dev::ScsiCommand& c, plat::dev::ScsiReply& r, const uint8_t* data,
            uint32_t size) {
  uint32_t n = std::min(size, c.length);
  // A reply without a host buffer still ends good, but reports 0 bytes moved.
  if (n && c.buffer) std::memcpy(c.buffer, data, n);
  ReplyGood(r, c.buffer ? n : 0);
}

// The host's data of a data-out command, or null when it sent fewer than `size` bytes.
const uint8_t* DataOut(const plat::dev::ScsiCommand& c, uint32_t size) {
  if (c.direction != kDataOut || !c.buffer || c.length < size) return nullptr;
  return static_cast<const uint8_t*>(c.buffer);
}

bool Guard(const uint8_t* at, const uint8_t* guard) {
  return at[0] == guard[0] && at[1] == guard[1];
}
bool Zero2(const uint8_t* at) {
  return at[0] == 0 && at[1] == 0;
}

std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

bool Unhex(const std::string& s, uint8_t* out, size_t n) {
  // The length is checked first because the loop reads up to index 2 * n - 1; a 4 byte password
  // needs exactly 8 digits. Bytes are stored as they are decoded, so a bad digit halfway leaves
  // the earlier ones already replaced.
  if (s.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    if (sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

}  // namespace

// The flash_ initializer reads the member profile_, since the parameter has been moved from by
// then. Members are initialized in the order of their declaration, so profile_ has to be declared
// ahead of flash_.
FlashController::FlashController(FlashProfile profile, std::string serial, FlashFaults faults)
    : profile_(std::move(profile)),
      serial_(std::move(serial)),
      faults_(std::move(faults)),
      flash_(profile_.physZones, profile_.physBlocksPerZone, profile_.sectorsPerBlock,
             profile_.eraseKeepsMarks) {
  layout_ = pendingLayout_ = Layout::FromProfile(profile_);
  BuildFactoryInfo(profile_, serial_, storedInfo_);
  std::memcpy(activeInfo_, storedInfo_, kInfoSize);
  BuildFactoryFlash();
}

FlashController::~FlashController() = default;

// ---------------------------------------------------------------- factory

void FlashController::BuildFactoryFlash() {
  const uint32_t zones = profile_.physZones;
  const uint32_t blocks = profile_.physBlocksPerZone;
  // A zone of fewer than 80 blocks gets no factory bad blocks. The limit also keeps blocks - 70 at
  // 10 or more, so the modulo below has a usable divisor.
  if (zones == 0 || blocks < 80) return;
  // The top blocks of the last RD zone, below its two system blocks.
  uint32_t topZone = profile_.zones ? std::min<uint32_t>(profile_.zones, zones) - 1 : 0;
  // With 1024 blocks the system blocks are 1023 and 1022, and three bad blocks become 1021, 1020
  // and 1019. The test i + 2 < blocks stops the count at block 0, before the unsigned subtraction
  // could wrap.
  for (uint32_t i = 0; i < profile_.badBlocksTop && i + 2 < blocks; ++i) {
    flash_.AddFactoryBad(topZone, blocks - 3 - i);
  }
  // The others spread over the flash, clear of the top region.
  for (uint32_t i = 0; i < profile_.badBlocksSpread; ++i) {
    // With 2 zones of 1024 blocks this gives zone 0 block 37, zone 1 block 168, zone 0 block 299
    // and so on. The places depend on the profile alone, which matters because the bad list is not
    // saved and is built anew with each controller. Two steps that meet on one block count once.
    flash_.AddFactoryBad((i * 7) % zones, (37 + i * 131) % (blocks - 70));
  }
}

// True only while the block still has its generated content. With 1024 blocks per zone, block 1023
// of the last RD zone gives *which = 0 and block 1022 gives 1. *which is also set when the valid
// flag is down and the result is false, so callers go by the result.
bool FlashController::IsSystemBlock(uint32_t zone, uint32_t block, int* which) const {
  if (profile_.zones == 0 || zone != static_cast<uint32_t>(profile_.zones - 1)) return false;
  const uint32_t p = profile_.physBlocksPerZone;
  if (block == p - 1) {
    *which = 0;  // the bad-block table ("BT")
  } else if (block == p - 2) {
    *which = 1;  // the reserve block ("CS")
  } else {
    return false;
  }
  return systemValid_[*which];
}

void FlashController::PageContent(uint32_t zone, uint32_t block, uint32_t page,
                                  uint8_t* out) const {
  int which = 0;
  // A system block is generated on each read as long as it is valid. After a raw write or erase
  // has lowered its flag, its pages come from flash_ like those of other blocks.
  if (!IsSystemBlock(zone, block, &which) || page >= profile_.sectorsPerBlock) {
    flash_.ReadPage(zone, block, page, out);
    return;
  }
  std::memset(out, 0xFF, kPageSize);
  uint8_t* spare = out + FlashArray::kDataBytes;
  const uint32_t p = profile_.physBlocksPerZone;
  const uint32_t z = zone;
  if (which == 1) {
    spare[0] = 'C';
    spare[1] = 'S';
    return;
  }
  // The table's marked pages are the first half of the block; every page
  // holds the entries (the replacement blocks given out so far), so a walk
  // in any step finds them behind the last marked page.
  if (page < profile_.sectorsPerBlock / 2u) {
    spare[0] = 'B';
    spare[1] = 'T';
  }
  // The marks are counted anew on each read, so an erase that clears one also shortens the table.
  uint32_t bad = 0;
  for (uint32_t b = 0; b < p; ++b) bad += flash_.HasBadMark(z, b) ? 1 : 0;
  // One entry at least and eight at most, which is what the 16 bytes from 496 to the end of the
  // data area can hold.
  uint32_t n = 1 + std::min<uint32_t>(7, bad);
  // Entries are block numbers counted over the whole flash, starting 64 below the end of the zone.
  // For zone 1 of 1024 blocks the first is 1024 + 960 = 1984, stored high byte first as 07 C0.
  uint32_t base = z * p + (p > 64 ? p - 64 : 0);
  // Unused entries read as zero, not as the 0xFF of the rest of the page: with two bad blocks,
  // three entries fill six bytes and ten stay zero.
  std::memset(out + 496, 0, 16);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t entry = base + i;
    if (faults_.badBlockTableFull && i + 1 == n) entry = z * p + (p - 2);  // the reserve block
    out[496 + 2 * i] = static_cast<uint8_t>(entry >> 8);
    out[497 + 2 * i] = static_cast<uint8_t>(entry);
  }
}

void FlashController::RebuildSystemBlocks() {
  if (profile_.zones == 0) return;
  uint32_t z = profile_.zones - 1;
  // Raw pages written here earlier are dropped before the flags go up. The generated content would
  // only hide them, and they would show again once a raw write lowered the flag.
  flash_.EraseBlock(z, profile_.physBlocksPerZone - 1u);
  flash_.EraseBlock(z, profile_.physBlocksPerZone - 2u);
  systemValid_[0] = systemValid_[1] = true;
}

// ---------------------------------------------------------------- lifecycle

bool FlashController::OnAttach(EmulatedDeviceContext& ctx, std::string* error) {
  std::lock_guard<std::mutex> lock(m_);
  folder_ = ctx.StateFolder();
  if (profile_.sectorsPerBlock == 0 || profile_.physBlocksPerZone == 0 || profile_.physZones == 0) {
    if (error) *error = ctx.DeviceName() + ": flash profile without geometry";
    return false;
  }
  // LoadState replaces the stored block and the pending layout, so the active copies are taken
  // after it. The active plan comes last, because Refresh is what fills the pending one.
  if (!LoadState(folder_, error)) return false;
  std::memcpy(activeInfo_, storedInfo_, kInfoSize);
  layout_ = pendingLayout_;
  Refresh(ctx);
  activePlan_ = pendingPlan_;
  return true;
}

// A plug is the moment when pending values become active: information block, layout and unit plan
// move over together. What belongs to one plug only, such as the ISP state and the LED, starts
// over.
void FlashController::OnPlug(EmulatedDeviceContext& ctx) {
  std::lock_guard<std::mutex> lock(m_);
  std::memcpy(activeInfo_, storedInfo_, kInfoSize);
  layout_ = pendingLayout_;
  activePlan_ = pendingPlan_;
  isp_.Reset();
  // The password itself stays; only the way SecurityState reports it changes, from set to found.
  passwordSetThisPlug_ = false;
  led_ = false;
  // -1 equals neither 0 nor 1, so the first command after the plug applies the lock switch to the
  // new units.
  lockApplied_ = -1;
  infoWritten_ = false;
  // The next raw sector command opens the image again, with the size that the layout then gives.
  hidden_.reset();
  hiddenBytes_ = 0;
}

void FlashController::OnUnplug(EmulatedDeviceContext& ctx) {
  std::lock_guard<std::mutex> lock(m_);
  led_ = false;
}

void FlashController::Flush(EmulatedDeviceContext& ctx) {
  std::lock_guard<std::mutex> lock(m_);
  std::string error;
  SaveState(folder_, &error);
  if (hidden_) hidden_->Sync();
}

// Works out identity and units from the stored block and pending layout and hands them to the
// context. It leaves activePlan_ alone, so system pages keep describing the current enumeration
// until the next plug. The caller holds m_.
void FlashController::Refresh(EmulatedDeviceContext& ctx) {
  InfoIdentity id = DecodeInfo(storedInfo_);
  uint32_t logical = LogicalSectors(profile_, pendingLayout_);
  pendingPlan_ = PlanLuns(id.mode, logical, id.hiddenSectors, id.boundary);
  std::vector<LunConfig> configs;
  for (LunPlan& plan : pendingPlan_) {
    plan.config.vendor = id.inquiryVendor;
    plan.config.product = id.inquiryProduct;
    plan.config.revision = id.inquiryRevision;
    // The switch is ORed in, so a unit that the plan already protects stays protected with the
    // switch off.
    plan.config.writeProtected = plan.config.writeProtected || faults_.lockSwitch;
    configs.push_back(plan.config);
  }
  ctx.SetIdentity(id.usb);
  ctx.SetLuns(configs);
}

// ---------------------------------------------------------------- state file

bool FlashController::LoadState(const std::string& folder, std::string* error) {
  // The pages are loaded before the text file is looked at, so a damaged page file fails the
  // attach even when there is no text file.
  if (!flash_.Load(folder + "/" + kFlashFile, error)) return false;
  std::ifstream in(folder + "/" + kStateFile);
  if (!in) return true;  // a drive fresh from the factory
  std::string line;
  auto bad = [&](const std::string& why) {
    if (error) *error = folder + "/" + kStateFile + ": " + why;
    return false;
  };
  // Each line is key=value, split at the first '='. Unknown keys are passed over, and a key that
  // is absent leaves the value the constructor gave it.
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#') continue;
    if (eq == std::string::npos) return bad("line without '=': " + line);
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    unsigned a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    if (key == "info") {
      if (!Unhex(value, storedInfo_, kInfoSize)) return bad("damaged information block");
    } else if (key == "layout") {
      // The six numbers are zones, blocks per zone, data blocks of both banks and reserve bounds
      // of both banks, in the order SaveState writes them. Fewer than six refuse the file.
      if (sscanf(value.c_str(), "%u %u %u %u %u %u", &a, &b, &c, &d, &e, &f) != 6) {
        return bad("damaged layout");
      }
      pendingLayout_.zones = static_cast<uint8_t>(a);
      pendingLayout_.blocksPerZone = static_cast<uint16_t>(b);
      pendingLayout_.dataBlocks[0] = static_cast<uint16_t>(c);
      pendingLayout_.dataBlocks[1] = static_cast<uint16_t>(d);
      pendingLayout_.reserveBound[0] = static_cast<uint16_t>(e);
      pendingLayout_.reserveBound[1] = static_cast<uint16_t>(f);
    } else if (key == "password") {
      if (value.empty()) {
        passwordSet_ = false;
      } else if (Unhex(value, password_, 4)) {
        passwordSet_ = true;
      } else {
        return bad("damaged password");
      }
    } else if (key == "system") {
      if (sscanf(value.c_str(), "%u %u", &a, &b) != 2) return bad("damaged system blocks");
      systemValid_[0] = a != 0;
      systemValid_[1] = b != 0;
    } else if (key == "firmware") {
      firmwareProgrammed_ = value == "1";
    }
  }
  return true;
}

bool FlashController::SaveState(const std::string& folder, std::string* error) {
  // Without a folder there is nowhere to save, and this counts as success.
  if (folder.empty()) return true;
  // The page file is rewritten only after a change. When that fails the text file is still
  // written, and the failure is kept in ok for the return value.
  bool ok = !flash_.Dirty() || flash_.Save(folder + "/" + kFlashFile, error);
  std::string path = folder + "/" + kStateFile;
  std::ofstream out(path + ".new", std::ios::trunc);
  // The pending layout is saved, not the active one, because the next attach starts from it.
  const Layout& l = pendingLayout_;
  out << "# flash controller state\n"
      << "info=" << Hex(storedInfo_, kInfoSize) << "\n"
      << "layout=" << unsigned{l.zones} << " " << l.blocksPerZone << " " << l.dataBlocks[0] << " "
      << l.dataBlocks[1] << " " << l.reserveBound[0] << " " << l.reserveBound[1] << "\n"
      << "password=" << (passwordSet_ ? Hex(password_, 4) : std::string()) << "\n"
      << "system=" << (systemValid_[0] ? 1 : 0) << " " << (systemValid_[1] ? 1 : 0) << "\n"
      << "firmware=" << (firmwareProgrammed_ ? 1 : 0) << "\n";
  // Closing flushes the stream, so a failure at that point shows in the test below and the old
  // file is not replaced.
  out.close();
  if (!out || std::rename((path + ".new").c_str(), path.c_str()) != 0) {
    if (error) *error = path + ": cannot be written";
    return false;
  }
  return ok;
}

void FlashController::SaveFirmwareCopies(const std::string& folder) {
  if (folder.empty()) return;
  for (int c = 0; c < 2; ++c) {
    // The two images go to firmware0.bin and firmware1.bin, and each run replaces the earlier
    // contents.
    const std::vector<uint8_t>& image = isp_.CopyImage(c);
    std::ofstream out(folder + "/firmware" + std::to_string(c) + ".bin",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
}

// ---------------------------------------------------------------- control

void FlashController::SetFaults(const FlashFaults& faults) {
  std::lock_guard<std::mutex> lock(m_);
  // The whole set is replaced, counters included. Commands count the same fields down, so a set
  // fetched by Faults, edited and handed back also restores the counts it was fetched with.
  faults_ = faults;
}
FlashFaults FlashController::Faults() const {
  std::lock_guard<std::mutex> lock(m_);
  return faults_;
}
std::vector<uint8_t> FlashController::StoredInfo() const {
  std::lock_guard<std::mutex> lock(m_);
  // This is the stored block, which after a WriteInfo differs from the active one until the next
  // plug.
  return {storedInfo_, storedInfo_ + kInfoSize};
}
Layout FlashController::CurrentLayout() const {
  std::lock_guard<std::mutex> lock(m_);
  // This is the active layout; bounds set by WriteInfo show here only after a plug, those of a
  // Preformat at once.
  return layout_;
}
bool FlashController::PasswordSet() const {
  std::lock_guard<std::mutex> lock(m_);
  return passwordSet_;
}
bool FlashController::LedFlashing() const {
  std::lock_guard<std::mutex> lock(m_);
  return led_;
}
IspEngine::State FlashController::IspState() const {
  std::lock_guard<std::mutex> lock(m_);
  return isp_.state();
}
uint32_t FlashController::FactoryBadBlocks() const {
  std::lock_guard<std::mutex> lock(m_);
  return flash_.FactoryBadCount();
}
bool FlashController::FirmwareProgrammed() const {
  std::lock_guard<std::mutex> lock(m_);
  return firmwareProgrammed_;
}

// ---------------------------------------------------------------- commands

bool FlashController::HandleCommand(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  // The lock is held for the whole command and std::mutex is not recursive, so a handler must not
  // call the public methods that lock m_ themselves.
  std::lock_guard<std::mutex> lock(m_);
  // The lock switch acts on the units of the current enumeration at once.
  int want = faults_.lockSwitch ? 1 : 0;
  // The units are told only when the switch has moved since it was last applied. CD-ROM units stay
  // write protected in both positions.
  if (lockApplied_ != want) {
    for (size_t i = 0; i < ctx.ActiveLuns().size(); ++i) {
      bool cdrom = ctx.ActiveLuns()[i].type == LunType::kCdRom;
      ctx.SetWriteProtected(static_cast<uint8_t>(i), faults_.lockSwitch || cdrom);
    }
    lockApplied_ = want;
  }
  switch (c.cdb[0]) {
    case 0x00:
      // With no failure due, false leaves the command to the caller for its normal answer.
      if (!Take(faults_.testUnitReadyFailures)) return false;
      ReplyCheckCondition(r, kSenseNotReady, kAscNotReady, 0);
      return true;
    case 0x5A:
      if (!Take(faults_.modeSenseFailures)) return false;
      ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
      return true;
    case 0x12:
      if (c.cdb[1] & 0x01) return false;  // vital product data: the standard set
      Inquiry(ctx, c, r);
      return true;
    case 0x06:
      Vendor(ctx, c, r);
      return true;
    case 0x0D:
      Security(ctx, c, r);
      return true;
    case 0x0E:
      Password(ctx, c, r);
      return true;
    default:
      return false;
  }
}

void FlashController::Inquiry(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const auto& luns = ctx.ActiveLuns();
  if (c.lun >= luns.size()) return Illegal(r, kAscLunNotSupported);
  uint8_t data[ctl::kInquiryLength];
  BuildInquiry(luns[c.lun], DecodeInfo(activeInfo_), data);
  uint32_t allocation = c.cdb[4];
  // Three limits apply: the allocation length, the size of the data and, inside DataIn, the host's
  // buffer. An allocation of 0 moves nothing and still ends good.
  DataIn(c, r, data, std::min<uint32_t>(allocation, sizeof data));
}

void FlashController::Vendor(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t sub = c.cdb[1];
  if (faults_.dropOnVendorCommand == sub) {
    // Cleared before the drive vanishes, so the fault strikes once and the same command can work
    // after the drive is back.
    faults_.dropOnVendorCommand = -1;
    ctx.VanishNow();
    return ReplyNotDone(r, plat::kErrorGenFailure);
  }
  switch (sub) {
    case 0x05:
      return ReadNamedPage(c, r);
    case 0x06:
      return WriteInfo(ctx, c, r);
    case 0xA0: {
      if (faults_.statusFailures != 0) {
        if (faults_.statusFailures > 0) --faults_.statusFailures;
        return ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
      }
      uint8_t reply[8];
      // preformatStatus_ is the outcome of the last preformat. That command itself ends good in
      // either case, so a host learns of a failure only from this reply.
      BuildControllerStatus(profile_, preformatStatus_, reply);
      return DataIn(c, r, reply, 8);
    }
    case 0x56: {
      if (faults_.flashIdFailures != 0) {
        if (faults_.flashIdFailures > 0) --faults_.flashIdFailures;
        return ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
      }
      uint8_t reply[512];
      // The size comes from the active layout, so new bounds from WriteInfo do not change it
      // before the next plug.
      BuildFlashIdReply(profile_, LogicalSectors(profile_, layout_), reply);
      return DataIn(c, r, reply, 512);
    }
    case 0x0A:
    case 0x0B:
      return RawSectors(ctx, c, r);
    case 0x03:
      return ReadPhysical(c, r);
    case 0x02:
      return WritePhysical(c, r);
    case 0x01:
      return EraseBlock(c, r);
    case 0xB7:
      return EraseZone(c, r);
    case 0x35:
      return Preformat(ctx, c, r);
    case 0x30:
      // Settles the block map after a preformat; nothing to do here.
      return ReplyGood(r);
    case 0x0D:
      return Led(c, r);
    case 0xB5: {
      uint8_t page[kPageSize];
      BuildFlashIdPage(profile_, page);
      return DataIn(c, r, page, kPageSize);
    }
    case 0xBF:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
      // On a profile without ISP these commands are refused just like unknown ones.
      if (!profile_.isp) return Illegal(r);
      return Isp(ctx, c, r);
    default:
      return Illegal(r);
  }
}

void FlashController::ReadNamedPage(const Command& c, Reply& r) {
  // The name runs from byte 2 to its NUL (at most six characters).
  std::string name;
  for (int i = 2; i < 8 && c.cdb[i] != 0; ++i) name.push_back(static_cast<char>(c.cdb[i]));
  // Once a block has been written in this plug, this fault fails reads of all the named pages, not
  // only INFO, until OnPlug resets the flag.
  if (infoWritten_ && faults_.infoReadBackFails) {
    return ReplyCheckCondition(r, kSenseMediumError, kAscUnrecoveredReadError, 0);
  }
  uint8_t page[kPageSize];
  if (name.empty()) {
    // The unnamed page describes the current enumeration, so it is built from the active block and
    // plan. INFO below returns the stored block instead and shows a write at once.
    SystemPageInput in;
    in.profile = &profile_;
    in.info = activeInfo_;
    in.luns = &activePlan_;
    in.lun = c.lun;
    in.mode = activeInfo_[172];
    in.programRam = isp_.ProgramRam();
    BuildSystemPage(in, page);
  } else if (name == "INFO") {
    std::memcpy(page, storedInfo_, kInfoSize);
    std::memset(page + kInfoSize, 0xFF, kPageSize - kInfoSize);
  } else if (name == "RD") {
    BuildRdPage(profile_, layout_, page);
  } else {
    return Illegal(r);
  }
  DataIn(c, r, page, kPageSize);
}

void FlashController::WriteInfo(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t* cdb = c.cdb;
  if (cdb[2] != 0x01) return Illegal(r);
  // Each optional bound follows the guard pair G2; anything else there is a wrong guard.
  bool hasFirst = Guard(cdb + 3, ctl::G2);
  bool hasSecond = Guard(cdb + 7, ctl::G2);
  // A bound without its guard has to be four zero bytes, so a mistyped guard is refused and not
  // taken for an absent bound.
  if ((!hasFirst && !(Zero2(cdb + 3) && Zero2(cdb + 5))) ||
      (!hasSecond && !(Zero2(cdb + 7) && Zero2(cdb + 9)))) {
    return Illegal(r);
  }
  const uint8_t* data = DataOut(c, kInfoSize);
  if (!data) return Illegal(r, kAscInvalidFieldInParameters);
  // The failure count is used up only by commands whose CDB and data length have passed the
  // checks.
  if (Take(faults_.infoWriteFailures)) {
    return ReplyCheckCondition(r, kSenseMediumError, kAscWriteError, 0);
  }
  // A block without the maker's signature would leave the drive unknown to
  // the station; the controller refuses it and keeps its block.
  if (std::memcmp(data + 196, ctl::SIG6, 6) != 0) {
    return Illegal(r, kAscInvalidFieldInParameters);
  }
  std::memcpy(storedInfo_, data, kInfoSize);
  infoWritten_ = true;
  // Capacity bounds take effect with the block at the next plug. The SW2
  // layout takes them as the reserve bounds of its two banks (16 bits at 5-6
  // and 9-10); the classic layout as blocks per zone (5-6) and zones (9).
  if (hasFirst || hasSecond) {
    Layout next = pendingLayout_;
    uint16_t first = hasFirst ? Be16(cdb + 5) : 0;
    if (profile_.sw2) {
      uint16_t second = hasSecond ? Be16(cdb + 9) : 0;
      // Bound and data block count of a bank are set together, since the second is derived from
      // the first. A bank without a bound keeps both of its pending values.
      if (hasFirst) {
        next.reserveBound[0] = first;
        next.dataBlocks[0] = DataBlocksForBound(profile_, 0, first);
      }
      if (hasSecond) {
        next.reserveBound[1] = second;
        next.dataBlocks[1] = DataBlocksForBound(profile_, 1, second);
      }
    } else {
      // The profile is the upper limit: with 1000 blocks per zone, a bound of 2000 becomes 1000. A
      // zero leaves the pending value as it is, and the zone count below is taken from byte 9
      // alone.
      if (hasFirst && first > 0) next.blocksPerZone = std::min(first, profile_.blocksPerZone);
      if (hasSecond && cdb[9] > 0) next.zones = std::min(cdb[9], profile_.zones);
    }
    pendingLayout_ = next;
  }
  // Refresh reads both the stored block and the pending layout, so it runs after both have been
  // settled.
  Refresh(ctx);
  ReplyGood(r, kInfoSize);
}

void FlashController::RawSectors(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t* cdb = c.cdb;
  const bool read = cdb[1] == 0x0A;
  if (!Guard(cdb + 9, read ? ctl::G3 : ctl::G4)) return Illegal(r);
  uint32_t lba = Be32(cdb + 2);
  uint32_t count = Be16(cdb + 7);
  // The active block decides, so a new hidden size from WriteInfo counts here only after the next
  // plug.
  uint64_t hidden = DecodeInfo(activeInfo_).hiddenSectors;
  // An empty transfer is good whatever its address, because it returns ahead of the range check.
  if (count == 0) return ReplyGood(r);
  // The sum is taken in 64 bits: sector 0xFFFFFFFF plus a count of 1 would wrap to 0 in 32 bits
  // and pass.
  if (uint64_t{lba} + count > hidden) return Illegal(r, kAscLbaOutOfRange);
  uint64_t bytes = uint64_t{count} * 512;
  if (c.length < bytes || !c.buffer) return Illegal(r, kAscInvalidFieldInParameters);
  // The hidden area is the last `hidden` logical sectors of the flash.
  uint64_t logical = LogicalSectors(profile_, layout_);
  // Checked before the subtraction below, which is unsigned and would wrap to a huge offset.
  if (hidden > logical)
    return ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
  // With 1000 logical sectors and 100 hidden ones, hidden sector 0 is logical sector 900, at byte
  // 460800 of the image.
  uint64_t base = (logical - hidden) * 512;
  // The image is opened on first use and again when its size no longer fits; a preformat can
  // change the layout in the middle of a plug.
  if (!hidden_ || hiddenBytes_ != logical * 512) {
    std::string error;
    hidden_ = SparseImage::Open(folder_ + "/" + kLogicalImage, logical * 512, &error);
    hiddenBytes_ = hidden_ ? logical * 512 : 0;
    if (!hidden_) return ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
  }
  bool ok = read ? hidden_->Read(base + uint64_t{lba} * 512, c.buffer, bytes)
                 : hidden_->Write(base + uint64_t{lba} * 512, c.buffer, bytes);
  if (!ok) {
    return ReplyCheckCondition(r, kSenseMediumError,
                               read ? kAscUnrecoveredReadError : kAscWriteError, 0);
  }
  ReplyGood(r, static_cast<uint32_t>(bytes));
}

bool FlashController::DecodePhysical(const uint8_t* cdb, uint32_t* zone, uint32_t* block,
                                     uint32_t* page) const {
  *zone = cdb[4];
  *block = Be16(cdb + 5);
  // The page number comes little-endian or big-endian by the host's choice;
  // the controller takes the little-endian reading when it names a page of
  // the block, else the big-endian one.
  uint32_t le = cdb[7] | uint32_t{cdb[8]} << 8;
  // With 32 pages per block, bytes 05 00 read as 5 little-endian. Bytes 00 05 read as 1280 that
  // way, which is no page, so the big-endian 5 is taken. If neither fits, the little-endian value
  // is returned and the caller deals with it.
  uint32_t be = uint32_t{cdb[7]} << 8 | cdb[8];
  *page = (le < profile_.sectorsPerBlock || be >= profile_.sectorsPerBlock) ? le : be;
  return *zone < profile_.physZones;
}

void FlashController::ReadPhysical(const Command& c, Reply& r) {
  uint32_t zone, block, page;
  // Only the zone is checked: a block or page past the end of the zone
  // reads as an erased page, as the controller's address arithmetic gives.
  if (!DecodePhysical(c.cdb, &zone, &block, &page)) return Illegal(r);
  // The set is searched with the decoded numbers, so both byte orders of a page hit the same
  // entry.
  if (faults_.unreadablePages.count({zone, block, page})) {
    return ReplyCheckCondition(r, kSenseMediumError, kAscUnrecoveredReadError, 0);
  }
  uint8_t data[kPageSize];
  PageContent(zone, block, page, data);
  DataIn(c, r, data, kPageSize);
}

void FlashController::WritePhysical(const Command& c, Reply& r) {
  uint32_t zone, block, page;
  if (!DecodePhysical(c.cdb, &zone, &block, &page)) return Illegal(r);
  // A count byte of 0 stands for one page.
  uint32_t count = c.cdb[3] ? c.cdb[3] : 1;
  // A run has to end inside its block: with 32 pages, page 30 and a count of 4 make 34 and are
  // refused before anything is written.
  if (block >= profile_.physBlocksPerZone || page + count > profile_.sectorsPerBlock) {
    return Illegal(r);
  }
  const uint8_t* data = DataOut(c, count * kPageSize);
  if (!data) return Illegal(r, kAscInvalidFieldInParameters);
  int which = 0;
  // The first raw write turns a system block into ordinary flash. Its pages that nobody wrote then
  // read erased, without the generated signature.
  if (IsSystemBlock(zone, block, &which)) systemValid_[which] = false;
  for (uint32_t i = 0; i < count; ++i)
    flash_.WritePage(zone, block, page + i, data + i * kPageSize);
  ReplyGood(r, count * kPageSize);
}

void FlashController::EraseBlock(const Command& c, Reply& r) {
  uint32_t zone = c.cdb[4], block = Be16(c.cdb + 5);
  if (zone >= profile_.physZones || block >= profile_.physBlocksPerZone) return Illegal(r);
  int which = 0;
  // After the erase the block reads as plain flash until a preformat builds the system blocks
  // again.
  if (IsSystemBlock(zone, block, &which)) systemValid_[which] = false;
  flash_.EraseBlock(zone, block);
  ReplyGood(r);
}

void FlashController::EraseZone(const Command& c, Reply& r) {
  uint32_t zone = c.cdb[3];
  if (zone >= profile_.physZones) return Illegal(r);
  // The last RD zone holds both system blocks, so both lose their content together.
  if (profile_.zones && zone == profile_.zones - 1u) systemValid_[0] = systemValid_[1] = false;
  flash_.EraseZone(zone);
  ReplyGood(r);
}

void FlashController::Preformat(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t* cdb = c.cdb;
  // Bytes 3-5 carry the signature prefix; 6-8 the rest of the signature or
  // the first count field (G5 and 16 bits).
  if (std::memcmp(cdb + 3, ctl::kSignaturePrefix, 3) != 0) return Illegal(r);
  bool firstCount = cdb[6] == ctl::G5;
  if (!firstCount && std::memcmp(cdb + 6, ctl::SIG6 + 3, 3) != 0) return Illegal(r);
  bool secondCount = cdb[11] == ctl::G5;
  if (!secondCount && (cdb[11] | cdb[12] | cdb[13]) != 0) return Illegal(r);
  bool options = (cdb[9] == 0 && cdb[10] == 0) || Guard(cdb + 9, ctl::G6) ||
                 (cdb[9] == ctl::G7 && cdb[10] == 0);
  // This is the last check, and nothing has been changed so far, so a refused command leaves
  // layout and system blocks as they were.
  if (!options || (cdb[14] != 0 && cdb[14] != ctl::G8)) return Illegal(r);
  // A missing count and a count of 0 are treated alike: the factory value stays.
  uint16_t a = firstCount ? Be16(cdb + 7) : 0;
  uint16_t b = secondCount ? Be16(cdb + 12) : 0;

  // The block map is rebuilt: the factory layout, narrowed by the counts.
  Layout next = Layout::FromProfile(profile_);
  if (profile_.sw2) {
    if (a) {
      next.reserveBound[0] = a;
      next.dataBlocks[0] = DataBlocksForBound(profile_, 0, a);
    }
    if (b) {
      next.reserveBound[1] = b;
      next.dataBlocks[1] = DataBlocksForBound(profile_, 1, b);
    }
  } else if (a) {
    // At least 24 blocks of a zone are held back: with 1024 physical blocks the most is 1000, so a
    // count of 1010 becomes 1000.
    uint16_t most = profile_.physBlocksPerZone > 24 ? profile_.physBlocksPerZone - 24 : 1;
    next.blocksPerZone = std::min(a, most);
  }
  // Both layouts change at once here, while WriteInfo sets only the pending one. The information
  // block is left as it is.
  layout_ = pendingLayout_ = next;
  RebuildSystemBlocks();
  preformatStatus_ = faults_.preformatFails ? 1 : 0;
  Refresh(ctx);
  ReplyGood(r);
}

void FlashController::Led(const Command& c, Reply& r) {
  if (std::memcmp(c.cdb + 8, ctl::kLedGuard, 3) != 0) return Illegal(r);
  led_ = c.cdb[2] != 0;
  uint32_t moved = 0;
  if (c.buffer && c.length) {
    // The host's buffer is cleared on a read so that no old contents pass for a reply. On a write
    // the data is ignored but counted as moved.
    if (c.direction == kDataIn) std::memset(c.buffer, 0, c.length);
    moved = c.length;
  }
  ReplyGood(r, moved);
}

void FlashController::Isp(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t* cdb = c.cdb;
  switch (cdb[1]) {
    case 0xBF:
      isp_.Jump(faults_);
      return ReplyGood(r);
    case 0xB0: {
      uint8_t reply[8] = {};
      reply[0] = isp_.status();
      return DataIn(c, r, reply, 8);
    }
    case 0xB1:
    case 0xB2: {
      uint8_t mode = cdb[2];
      uint32_t offset = Be16(cdb + 3);
      uint32_t count = Be16(cdb + 7);
      // The largest count, 65535, gives 33553920 bytes, well within 32 bits.
      uint32_t bytes = count * 512;
      // Bit 0x10 of the mode byte selects the direction: set means data to the host.
      bool in = (mode & 0x10) != 0;
      if (!isp_.InIspMode()) return Illegal(r, kAscCommandSequenceError);
      if (faults_.burnerRefuses && isp_.state() == IspEngine::State::kIspBurner) return Illegal(r);
      if (bytes > 0 && (!c.buffer || c.length < bytes)) {
        return Illegal(r, kAscInvalidFieldInParameters);
      }
      // An empty transfer moves nothing (and has no buffer to copy from).
      std::vector<uint8_t> data(bytes);
      if (!in && bytes > 0) std::memcpy(data.data(), c.buffer, bytes);
      if (!isp_.Transfer(cdb[1] == 0xB2, mode, offset, count, data.data(), faults_)) {
        return Illegal(r);
      }
      if (in && bytes > 0) std::memcpy(c.buffer, data.data(), bytes);
      return ReplyGood(r, bytes);
    }
    case 0xB3: {
      // Taken before Switch acts on the engine, so the answer is about the images as the host has
      // sent them.
      bool copies = isp_.CopyComplete(0) && isp_.CopyComplete(1);
      // When Switch returns false there is no restart and nothing is saved, yet the command still
      // ends good.
      if (isp_.Switch(cdb[2])) {
        if (copies) {
          firmwareProgrammed_ = true;
          SaveFirmwareCopies(folder_);
        }
        // The code restarts: the drive leaves the bus and enumerates again.
        ctx.Replug(kRestartReplugMs);
      }
      return ReplyGood(r);
    }
    default:
      return Illegal(r);
  }
}

uint8_t FlashController::SecurityState() const {
  if (!passwordSet_) return ctl::kSecurityNoPassword;
  // A password set in this plug reports as set; after OnPlug has cleared the flag, or after
  // loading from the state file, the same password reports as found.
  return passwordSetThisPlug_ ? ctl::kSecurityPasswordSet : ctl::kSecurityPasswordFound;
}

void FlashController::Security(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  const uint8_t p = c.cdb[5];
  // The number arrives low byte first but is stored high byte first further down: 45 23 01 00 in
  // the CDB is 0x12345 and goes into the block as 00 01 23 45.
  const uint32_t q = uint32_t{c.cdb[6]} | uint32_t{c.cdb[7]} << 8 | uint32_t{c.cdb[8]} << 16 |
                     uint32_t{c.cdb[9]} << 24;
  if (Take(faults_.securityFailures)) {
    return ReplyCheckCondition(r, kSenseHardwareError, kAscInternalTargetFailure, 0);
  }
  uint8_t reply[8] = {};
  reply[0] = SecurityState();
  // The time limit comes from the last accepted Password command, which puts it kSettleMs ahead.
  bool unsettled = faults_.passwordNeverSettles || ctx.NowMs() < settleUntilMs_;
  reply[1] = unsettled ? ctl::kSecurityUnsettled : 0;
  if (p == 2) {
    // Moves the partition boundary to q sectors; it takes effect at the
    // next plug. Byte 2 is 0 when the boundary fits the flash.
    uint32_t logical = LogicalSectors(profile_, pendingLayout_);
    InfoIdentity id = DecodeInfo(storedInfo_);
    // The room is what the hidden area leaves. With 1000 logical and 100 hidden sectors it is 900,
    // and since both comparisons are strict, a boundary from 1 to 899 is accepted. A hidden area
    // as large as the flash leaves 0, which accepts none.
    uint32_t room = logical > id.hiddenSectors ? logical - id.hiddenSectors : 0;
    if (q > 0 && q < room) {
      storedInfo_[508] = static_cast<uint8_t>(q >> 24);
      storedInfo_[509] = static_cast<uint8_t>(q >> 16);
      storedInfo_[510] = static_cast<uint8_t>(q >> 8);
      storedInfo_[511] = static_cast<uint8_t>(q);
      // Only the stored block has changed, so the plan is worked out again for the next plug. The
      // active block and plan keep the old boundary.
      Refresh(ctx);
    } else {
      reply[2] = 1;
    }
  }
  DataIn(c, r, reply, 8);
}

void FlashController::Password(EmulatedDeviceContext& ctx, const Command& c, Reply& r) {
  if (!Guard(c.cdb + 3, ctl::G1)) return Illegal(r);
  if (c.cdb[2] != 0x01) return Illegal(r);
  const uint8_t* block = DataOut(c, 512);
  if (!block) return Illegal(r, kAscInvalidFieldInParameters);
  // A password at bytes 16-19 sets one; otherwise bytes 0-3 clear it.
  bool set = (block[16] | block[17] | block[18] | block[19]) != 0;
  if (set) {
    // A password cannot be replaced in one step; the old one has to be cleared first.
    if (passwordSet_) return Illegal(r, kAscInvalidFieldInParameters);
    std::memcpy(password_, block + 16, 4);
    passwordSet_ = true;
    passwordSetThisPlug_ = true;
  } else if (passwordSet_) {
    // Clearing needs the current password in bytes 0-3. With none set, this branch is skipped and
    // the command ends good without changing the password state.
    if (std::memcmp(password_, block, 4) != 0) return Illegal(r, kAscInvalidFieldInParameters);
    passwordSet_ = false;
    passwordSetThisPlug_ = false;
  }
  // Refused commands have returned before this line, so only an accepted one starts the settling
  // time anew, even when there was nothing to clear.
  settleUntilMs_ = ctx.NowMs() + kSettleMs;
  ReplyGood(r, 512);
}

}  // namespace sim::flashctl
