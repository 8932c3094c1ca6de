// The standard SCSI command set of the rig's mass-storage devices.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/storage/mass_storage_device.h"

namespace sim {
namespace {

using plat::dev::kDataIn;
using plat::dev::kDataOut;
using plat::dev::ScsiCommand;
using plat::dev::ScsiReply;

constexpr uint8_t kAscMediumRemovalPrevented = 0x53;
constexpr uint8_t kAscSavingNotSupported = 0x39;

// Multi-byte fields in SCSI command blocks and replies are big-endian, whatever the host's own
// order: 00 01 00 02 gives 65538.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The command block length of an opcode's group.
uint8_t groupLength(uint8_t op) {
  // The top three bits are the group: 0x12 >> 5 is 0, so 6 bytes; 0x28 gives 1 and 0x5A gives 2,
  // so 10 bytes.
  switch (op >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 6;
  }
}

// Fills a fixed-width text field without a terminator: "ABC" in 8 bytes gets five trailing spaces,
// and longer text is cut at the width.
void padded(uint8_t* out, const std::string& text, size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.data(), std::min(text.size(), width));
}

// Copies a data-in reply into the host's buffer: no more than the command's
// allocation length, the data's own length and the buffer's size.
void replyData(const ScsiCommand& command, ScsiReply& reply, const uint8_t* data, size_t size,
               size_t allocation) {
  // With 36 bytes of data, an allocation of 255 and a 20-byte buffer, 20 bytes go out, still with
  // GOOD status: a cut reply is not an error.
  size_t n = std::min<size_t>({size, allocation, command.length});
  if (n && command.buffer) std::memcpy(command.buffer, data, n);
  ReplyGood(reply, static_cast<uint32_t>(command.buffer ? n : 0));
}

// A data-in command that the host sent with data going out cannot be answered.
bool dataInAllowed(const ScsiCommand& command) {
  // A zero length passes with any direction, because replyData then copies nothing.
  return command.length == 0 || (command.direction == kDataIn && command.buffer);
}

void illegalField(ScsiReply& reply) {
  ReplyCheckCondition(reply, kSenseIllegalRequest, kAscInvalidFieldInCdb, 0);
}

}  // namespace

// Screens the command block, then dispatches on the opcode. An empty block or an unlisted opcode
// is reported as an invalid opcode, and a block shorter than its group needs as an invalid field,
// so the handlers read their cdb bytes without checking the length again. A new command has to be
// added both to the known list and to the switch.
void MassStorageDevice::Standard(const ScsiCommand& command, Unit& unit, bool fromFileSystem,
                                 ScsiReply& reply, uint64_t* delayMs) {
  uint8_t op = command.cdb[0];
  if (command.cdbLength == 0) {
    ReplyCheckCondition(reply, kSenseIllegalRequest, kAscInvalidOpcode, 0);
    return;
  }
  bool known = op == 0x00 || op == 0x03 || op == 0x12 || op == 0x1A || op == 0x1B || op == 0x1E ||
               op == 0x25 || op == 0x28 || op == 0x2A || op == 0x35 || op == 0x5A;
  if (!known) {
    ReplyCheckCondition(reply, kSenseIllegalRequest, kAscInvalidOpcode, 0);
    return;
  }
  if (command.cdbLength < groupLength(op)) {
    illegalField(reply);
    return;
  }
  // Commands that need the sectors or the capacity check this before they touch unit.image.
  // INQUIRY, REQUEST SENSE, MODE SENSE and START STOP UNIT skip it, so a host can still identify a
  // unit without a medium, or load one.
  bool ready = unit.config.mediumPresent && unit.image && !unit.ejected;
  auto notReady = [&reply] { ReplyCheckCondition(reply, kSenseNotReady, kAscMediumNotPresent, 0); };
  switch (op) {
    case 0x00:  // TEST UNIT READY
      if (!ready) return notReady();
      return ReplyGood(reply);
    case 0x03:  // REQUEST SENSE
      return RequestSense(command, &unit, reply);
    case 0x12:  // INQUIRY
      return Inquiry(command, &unit, reply);
    case 0x1A:  // MODE SENSE(6)
    case 0x5A:  // MODE SENSE(10)
      return ModeSense(command, unit, reply);
    case 0x1B:  // START STOP UNIT
      return StartStop(command, unit, reply);
    case 0x1E:  // PREVENT ALLOW MEDIUM REMOVAL
      unit.preventRemoval = (command.cdb[4] & 0x03) != 0;
      return ReplyGood(reply);
    case 0x25:  // READ CAPACITY(10)
      if (!ready) return notReady();
      return ReadCapacity(command, unit, reply);
    case 0x28:  // READ(10)
    case 0x2A:  // WRITE(10)
      if (!ready) return notReady();
      return ReadWrite(command, unit, fromFileSystem, reply, delayMs);
    case 0x35:  // SYNCHRONIZE CACHE(10)
      if (!ready) return notReady();
      unit.image->Sync();
      return ReplyGood(reply);
    default:
      return ReplyCheckCondition(reply, kSenseIllegalRequest, kAscInvalidOpcode, 0);
  }
}

// A null unit gets standard data with peripheral byte 0x7F and zeros in place of the names, while
// its vital product data is refused. The reply is built in full in a local buffer, and replyData
// cuts it to what the host asked for.
void MassStorageDevice::Inquiry(const ScsiCommand& command, const Unit* unit, ScsiReply& reply) {
  if (!dataInAllowed(command)) return illegalField(reply);
  const uint8_t* cdb = command.cdb;
  size_t allocation = (size_t{cdb[3]} << 8) | cdb[4];
  uint8_t data[64] = {};
  size_t size = 0;
  uint8_t peripheral = !unit ? 0x7F : unit->config.type == LunType::kCdRom ? 0x05 : 0x00;
  if (cdb[1] & 0x01) {  // vital product data
    if (!unit) return illegalField(reply);
    data[0] = peripheral;
    data[1] = cdb[2];
    if (cdb[2] == 0x00) {  // supported pages
      data[3] = 2;
      data[4] = 0x00;
      data[5] = 0x80;
      size = 6;
    } else if (cdb[2] == 0x80) {  // unit serial number
      const std::string& serial = activeIdentity_.serialNumber;
      // The 4-byte header leaves room for 60 characters. A longer serial is cut, and the length
      // byte holds the cut length, so it matches the bytes that follow.
      size_t n = std::min<size_t>(serial.size(), sizeof data - 4);
      data[3] = static_cast<uint8_t>(n);
      std::memcpy(data + 4, serial.data(), n);
      size = 4 + n;
    } else {
      return illegalField(reply);
    }
    return replyData(command, reply, data, size, allocation);
  }
  if (cdb[2] != 0) return illegalField(reply);
  data[0] = peripheral;
  if (unit) {
    data[1] = unit->config.removable ? 0x80 : 0x00;
    data[2] = 0x02;  // SCSI-2, as USB flash disks answer
    data[3] = 0x02;  // response data format
    // Counts the bytes after this one: 36 in all less the first 5 gives 31.
    data[4] = 36 - 5;
    padded(data + 8, unit->config.vendor, 8);
    padded(data + 16, unit->config.product, 16);
    padded(data + 32, unit->config.revision, 4);
  } else {
    data[4] = 36 - 5;
  }
  replyData(command, reply, data, 36, allocation);
}

// Reports one condition per call, in this order: stored sense, a medium change, a missing medium,
// none. The first two are cleared as they are reported, even when the allocation length cuts the
// reply, so a unit holding both needs two calls. The command itself ends GOOD, since the condition
// travels as data.
void MassStorageDevice::RequestSense(const ScsiCommand& command, Unit* unit, ScsiReply& reply) {
  if (!dataInAllowed(command)) return illegalField(reply);
  uint8_t sense[kFixedSenseLength];
  if (!unit) {
    FillFixedSense(sense, kSenseIllegalRequest, kAscLunNotSupported, 0);
  } else if (unit->pendingSense) {
    const auto& s = *unit->pendingSense;
    FillFixedSense(sense, s[0], s[1], s[2]);
    unit->pendingSense.reset();
  } else if (unit->unitAttention) {
    FillFixedSense(sense, kSenseUnitAttention, kAscMediumChanged, 0);
    unit->unitAttention = false;
  } else if (!unit->config.mediumPresent || !unit->image || unit->ejected) {
    FillFixedSense(sense, kSenseNotReady, kAscMediumNotPresent, 0);
  } else {
    FillFixedSense(sense, kSenseNoSense, 0, 0);
  }
  replyData(command, reply, sense, sizeof sense, command.cdb[4]);
}

void MassStorageDevice::ReadCapacity(const ScsiCommand& command, Unit& unit, ScsiReply& reply) {
  if (!dataInAllowed(command)) return illegalField(reply);
  uint8_t data[8];
  // The reply names the last sector, not the count: 2048 sectors give 2047. Zero sectors give 0
  // instead of wrapping, and the next line caps a value that does not fit 32 bits.
  uint64_t last = unit.config.sectorCount ? unit.config.sectorCount - 1 : 0;
  putBe32(data, static_cast<uint32_t>(std::min<uint64_t>(last, 0xFFFFFFFFu)));
  putBe32(data + 4, unit.config.sectorSize);
  replyData(command, reply, data, sizeof data, sizeof data);
}

// Pages are appended behind the header with size as the running end, so the header's length can be
// filled in only after the switch. The 6-byte and 10-byte commands differ in header size and in
// where the length, the write-protect bit and the allocation length sit.
void MassStorageDevice::ModeSense(const ScsiCommand& command, Unit& unit, ScsiReply& reply) {
  if (!dataInAllowed(command)) return illegalField(reply);
  const uint8_t* cdb = command.cdb;
  bool ten = cdb[0] == 0x5A;
  uint8_t pageControl = cdb[2] >> 6;
  uint8_t page = cdb[2] & 0x3F;
  // Page control 3 asks for saved values, and this device refuses that for every page.
  if (pageControl == 3) {
    return ReplyCheckCondition(reply, kSenseIllegalRequest, kAscSavingNotSupported, 0);
  }
  size_t header = ten ? 8 : 4;
  uint8_t data[64] = {};
  size_t size = header;
  auto cachingPage = [&] {
    uint8_t* p = data + size;
    p[0] = 0x08;
    p[1] = 0x12;
    if (pageControl != 1) p[2] = 0x00;  // write cache off, read cache on
    size += 20;
  };
  auto exceptionsPage = [&] {
    uint8_t* p = data + size;
    p[0] = 0x1C;
    p[1] = 0x0A;
    size += 12;
  };
  switch (page) {
    case 0x3F:
      cachingPage();
      exceptionsPage();
      break;
    case 0x08:
      cachingPage();
      break;
    case 0x1C:
      exceptionsPage();
      break;
    default:
      return illegalField(reply);
  }
  uint8_t deviceSpecific = unit.config.writeProtected ? 0x80 : 0x00;
  if (ten) {
    // The length leaves out its own field: both pages behind the long header make 8 + 20 + 12 = 40
    // bytes, so 38 is stored. The short form has 36 bytes and stores 35.
    data[0] = static_cast<uint8_t>((size - 2) >> 8);
    data[1] = static_cast<uint8_t>(size - 2);
    data[3] = deviceSpecific;
  } else {
    data[0] = static_cast<uint8_t>(size - 1);
    data[2] = deviceSpecific;
  }
  size_t allocation = ten ? be16(cdb + 7) : cdb[4];
  replyData(command, reply, data, size, allocation);
}

// State changes only with the load/eject bit; a plain start or stop just ends GOOD. An eject is
// refused while removal is prevented. A load takes effect only on an ejected unit with a medium
// configured, and sets unitAttention so that REQUEST SENSE can report the change.
void MassStorageDevice::StartStop(const ScsiCommand& command, Unit& unit, ScsiReply& reply) {
  bool start = command.cdb[4] & 0x01;
  bool loadEject = command.cdb[4] & 0x02;
  if (loadEject && !start) {
    if (unit.preventRemoval) {
      return ReplyCheckCondition(reply, kSenseIllegalRequest, kAscMediumRemovalPrevented, 0x02);
    }
    unit.ejected = true;
    requests_.ejected = true;
  } else if (loadEject && start && unit.ejected && unit.config.mediumPresent) {
    unit.ejected = false;
    unit.unitAttention = true;
  }
  ReplyGood(reply);
}

void MassStorageDevice::ReadWrite(const ScsiCommand& command, Unit& unit, bool fromFileSystem,
                                  ScsiReply& reply, uint64_t* delayMs) {
  bool write = command.cdb[0] == 0x2A;
  uint64_t lba = be32(command.cdb + 2);
  uint32_t count = be16(command.cdb + 7);
  uint32_t ss = unit.config.sectorSize;
  uint64_t needed = uint64_t{count} * ss;
  // The first test keeps the subtraction from wrapping. With 1000 sectors, lba 996 passes with
  // count 4 and fails with 5. This runs before the zero-count exit, so an empty transfer past the
  // end is refused too.
  if (lba > unit.config.sectorCount || count > unit.config.sectorCount - lba) {
    return ReplyCheckCondition(reply, kSenseIllegalRequest, kAscLbaOutOfRange, 0);
  }
  if (count == 0) return ReplyGood(reply);
  // The host's buffer must hold what the command block asks for; a larger
  // buffer gets a short transfer.
  if (command.length < needed || !command.buffer ||
      command.direction != (write ? kDataOut : kDataIn)) {
    return illegalField(reply);
  }
  if (write && unit.config.writeProtected) {
    return ReplyCheckCondition(reply, kSenseDataProtect, kAscWriteProtected, 0);
  }
  const auto& bad = write ? faults_.writeErrors : faults_.readErrors;
  uint8_t lun = command.lun;
  // Entries sort by unit, then sector, so this finds the first faulty sector at or after lba. For
  // lba 100, count 8 and a fault at 103, good becomes 3; a fault at 100 makes it 0 and no sector
  // is moved.
  auto it = bad.lower_bound({lun, lba});
  uint32_t good = count;
  if (it != bad.end() && it->first == lun && it->second < lba + count) {
    good = static_cast<uint32_t>(it->second - lba);
  }
  if (good > 0 && !UnitIo(unit, lba, good, command.buffer, write)) {
    return ReplyCheckCondition(reply, kSenseMediumError,
                               write ? kAscWriteError : kAscUnrecoveredReadError, 0);
  }
  // Goes up once per command, whatever its size, and also for a write that a faulty sector cut
  // short.
  if (write && good > 0 && !fromFileSystem) ++unit.changeCounter;

  // Time on the rig's clock: slow regions and the throughput model.
  double ms = 0;
  for (const SlowRegion& s : faults_.slowRegions) {
    // Both ranges are half-open, so regions that merely touch do not count. Each overlapping
    // region adds its full delay, however few sectors are shared.
    if (s.lun == lun && s.first < lba + count && lba < s.first + s.count) ms += s.delayMs;
  }
  double rate = write ? faults_.writeMBps : faults_.readMBps;
  // MB/s times 1000 is bytes per millisecond: 32768 bytes at 20 MB/s take 1.6384 ms. A rate of
  // zero adds no time.
  if (rate > 0) ms += static_cast<double>(uint64_t{good} * ss) / (rate * 1000.0);
  delayDebtMs_ += ms;
  // Whole milliseconds go out and the fraction is carried: 1.6384 adds 1 and keeps 0.6384, and the
  // same transfer again makes 2.2768 and adds 2. Without the carry, short transfers would cost
  // nothing.
  double whole = std::floor(delayDebtMs_);
  *delayMs += static_cast<uint64_t>(whole);
  delayDebtMs_ -= whole;

  if (good < count) {
    uint64_t at = lba + good;
    ReplyCheckCondition(reply, kSenseMediumError, write ? kAscWriteError : kAscUnrecoveredReadError,
                        0, good * ss);
    // Must follow ReplyCheckCondition, which clears the sense bytes. In the example above, 0x70
    // becomes 0xF0, bytes 3 to 6 hold 103, and 3 sectors of 512 bytes report 1536 moved.
    reply.sense[0] |= 0x80;  // the information field holds the failing sector
    putBe32(reply.sense + 3, static_cast<uint32_t>(at));
    return;
  }
  ReplyGood(reply, static_cast<uint32_t>(needed));
}

}  // namespace sim
