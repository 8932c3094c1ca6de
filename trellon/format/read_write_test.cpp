// CSlotDevice's read/write self-test: at evenly spaced points it saves
// 32 KB of the drive, writes a pattern, reads it back and compares, then
// puts the saved data back (quality check) or zeros (production). Every
// point written is restored on every way out of the test.
#include <cstring>
#include <vector>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/crt_random.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/fs/file_handle.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

constexpr uint32_t kPointSectors = 64;
constexpr uint32_t kPointBytes = kPointSectors * 512;
constexpr uint32_t kPointOffset = 1152;

// Widening each byte to 32 bits first keeps a top byte of 0x80 or more from being shifted into a
// sign bit.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// One pass of test points through one pair of sector commands.
struct PointPass {
  // Both vectors run in parallel and must be filled together: entry k of one belongs to entry k of
  // the other.
  std::vector<uint32_t> lbas;
  std::vector<uint32_t> slots;  // buffer slot of each point
};

}  // namespace

// Compares the three parts in order of weight: 2.6.7 and 2.7.0 are accepted, 2.6.6 is not.
bool CSlotDevice::IsVersionAtLeast267(uint8_t a, uint8_t b, uint8_t c) {
  return a > 2 || (a == 2 && b > 6) || (a == 2 && b == 6 && c >= 7);
}

// Zones, blocks and pages count from zero, so using the counts themselves as addresses lands one
// past the last of each. The page goes to m_DataBuffer and overwrites what was there.
int CSlotDevice::ProbePastLastPage() {
  const FlashIdRecord& r = ident.flashId;
  int status = ReadPhysicalPage(Letter(), r.zones, static_cast<uint16_t>(r.blocksPerZone),
                                static_cast<uint16_t>(r.pagesPerBlock), 0x80, false, m_DataBuffer);
  return status == 0 ? 0 : -1;
}

// Tests two sectors with the bytes 0 to 255 repeated four times. Returns 0 if they read back
// unchanged and 1 on a mismatch or a failed command, including a failed restore.
int CSlotDevice::CheckPatternAt(uint32_t lba, bool raw) {
  uint8_t pattern[1024], saved[1024], back[1024];
  for (int i = 0; i < 1024; ++i) pattern[i] = static_cast<uint8_t>(i);
  auto io = [&](uint8_t* buffer, bool read) {
    return raw ? RawSectorIo(Letter(), lba, 2, buffer, read)
               : ReadWrite10(Letter(), lba, 2, buffer, read);
  };
  if (io(saved, true) != 0) return 1;
  if (io(pattern, false) != 0) {
    io(saved, false);  // put back what may have been overwritten
    return 1;
  }
  int readBack = io(back, true);
  // The saved data goes back before either result is judged, so a failed read does not leave the
  // pattern on the drive.
  int restored = io(saved, false);
  if (readBack != 0 || restored != 0) return 1;
  return std::memcmp(back, pattern, sizeof pattern) != 0 ? 1 : 0;
}

// Returns 0 for a passed or skipped test, -1 for a failed one and -256 when the buffers cannot be
// allocated. Not every failure records an error, so callers must go by the return value.
int CSlotDevice::RunReadWriteTest(int slotIndex) {
  plat::Trace("Start Read/Write Test.........\r\n");
  const uint8_t L = ident.secondLunPass;
  const uint8_t DM = ident.deviceMode;
  if (ident.state == 5 || (m_QcFlag != 0 && ((L == 1 && DM == 10) || (L == 0 && DM == 11) ||
                                             (L == 1 && DM == 12) || (L == 0 && DM == 15)))) {
    plat::Trace("End Read/Write Test.........\r\n");
    return 0;
  }
  std::unique_ptr<plat::FileHandle> patternFile;
  if (m_Params.fddImage[0] != 0) {
    patternFile = plat::FileHandle::Create(m_Params.fddImage, plat::kGenericRead,
                                           plat::kFileShareRead, plat::kOpenExisting, 0);
  }
  m_WriteVerify = 0;
  // The bound is the size in bytes, which equals the number of entries only while each entry is
  // one byte. Slot 0 is not marked.
  if (m_QcFlag == 0 && ident.flashLun && IsModeInGroups(ident.configuredMode, kG1) &&
      slotIndex >= 1 && L == 1 && slotIndex < static_cast<int>(sizeof m_RepartitionPending)) {
    m_RepartitionPending[slotIndex] = 1;
  }

  uint8_t sense[18] = {};
  for (int attempt = 0;; ++attempt) {
    std::memset(sense, 0, sizeof sense);
    TestUnitReady(Letter(), sense);
    // The low four bits of byte 2 are the sense key, and 0 means nothing is pending. The drive
    // gets 21 attempts, 10 ms apart, before the test gives up.
    if ((sense[2] & 0x0F) == 0) break;
    plat::Trace("%c: 2: %02X 12: %02X 13: %02X\r\n", Letter(), sense[2], sense[12], sense[13]);
    if (attempt == 20) {
      plat::Trace((sense[2] & 0x0F) == 2 ? "No medium\r\n" : "Media changed\r\n");
      return -1;
    }
    plat::Sleep(10);
  }
  int status = 1;
  for (int tries = 0; tries <= 20; ++tries) {
    status = ReadCapacity(Letter(), m_DataBuffer);
    if (status == 0) break;
    plat::Trace("%c: read capacity failed, try again\r\n", Letter());
    plat::Sleep(10);
  }
  if (status != 0) {
    SetError(msg::kReadCapacityError, plat::LoadString(msg::kReadCapacityError) + "!\r\n");
    return -1;
  }
  uint32_t last = Be32(m_DataBuffer);
  // READ CAPACITY returns the last block address, hence the + 1. Byte 6 halved converts blocks to
  // 512-byte sectors: for 2048-byte blocks it is 8, so a last address of 99 gives 100 * 4 = 400
  // sectors. A last address of 0 counts as no capacity.
  uint64_t capacity64 = last == 0 ? 0 : (uint64_t{last} + 1) * (m_DataBuffer[6] / 2);
  if (GetDeviceInfo(slotIndex, 1) != 0) return -1;
  plat::Trace("%c: returned capacity: %llx, calculated: %x\r\n", Letter(),
              static_cast<unsigned long long>(capacity64), X_Size);
  // Only a drive that claims more than the calculated size is refused; a smaller one goes on.
  if (capacity64 > X_Size) {
    SetError(msg::kReadCapacityError, plat::LoadString(msg::kReadCapacityError) + "!\r\n");
    return -1;
  }
  const uint32_t capacity = static_cast<uint32_t>(capacity64);
  m_SectorCount = capacity;
  plat::Trace("%c: %x sectors\r\n", Letter(), capacity);

  uint32_t step = ident.flashId.chipMB < 128 ? 0x8000 : 0x20000;
  if (m_QcFlag != 0) {
    int n = plat::GetPrivateProfileInt("Configuration", "QC read/write times", 0, m_ParamPathText);
    if (n > 100) n = 100;
    if (n > 1) {
      // The step is divided by n and rounded down to a multiple of 2048: 0x20000 / 10 is 13107,
      // which becomes 12288. With n = 100 the result is 1310, which rounds to 0, and a zero step
      // would make the point loop below run on the same position.
      step = step / static_cast<uint32_t>(n) / 2048 * 2048;
      if (step == 0) step = 2048;  // the smallest step the rounding allows
    }
  }
  uint32_t limit = capacity;
  static const uint8_t kShortStates[] = {0, 1, 2, 3, 8, 9, 15};
  for (uint8_t s : kShortStates) {
    // In these states only the first 0x20000 sectors, 64 MB, are tested.
    if (ident.state == s && limit > 0x20000) limit = 0x20000;
  }
  const bool type19 = ident.deviceType == 19;
  // One 32 KB slot per point: a limit of 0x20000 with a step of 0x8000 gives five slots, 163840
  // bytes.
  uint64_t bufferBytes = (uint64_t{limit} / step + 1) * kPointBytes;
  // Type 19 gets at least 128 slots because its step shrinks to 64 after this sizing; its two
  // passes need up to 32 slots each.
  if (type19 && bufferBytes < 0x400000) bufferBytes = 0x400000;
  bufferBytes = (bufferBytes + 4095) / 4096 * 4096;
  plat::AlignedBuffer testData, savedData;
  // Works with either buffer missing, so the failed allocation below can use it too.
  auto release = [&]() {
    if (testData.ok()) {
      testData.Free();
      plat::Sleep(250);
    }
    if (savedData.ok()) {
      savedData.Free();
      plat::Sleep(250);
    }
    plat::Trace("End Read/Write Test.........\r\n");
  };
  if (!testData.Reset(bufferBytes) || !savedData.Reset(bufferBytes)) {
    SetError(msg::kAllocateMemoryFailed,
             plat::Format("%X: %s (%u, %llu)\r\n", 0x2B10,
                          plat::LoadString(msg::kAllocateMemoryFailed).c_str(), limit,
                          static_cast<unsigned long long>(bufferBytes)));
    release();
    return -256;
  }
  // Type 19 tests the first 2048 sectors without gaps, 32 points of 64 sectors, and does not use
  // the pattern file.
  if (type19) {
    patternFile.reset();
    if (limit > 2048) limit = 2048;
    step = 64;
  }
  // The quality check starts at the first free data sector, while production may overwrite the
  // drive from sector 0.
  uint32_t start = m_QcFlag != 0 ? GetFirstFreeDataSector() : 0;

  plat::CrtRandom random(static_cast<uint32_t>(plat::clock().UnixMs() / 1000));
  auto fill = [&](uint8_t* into, bool randomBytes) {
    if (patternFile && !randomBytes) {
      uint32_t got = 0;
      int64_t ignored = 0;
      // Rewinding gives every point the same first 32 KB of the file. If the file is shorter, the
      // rest of the slot keeps its old bytes, which does no harm because the compare uses the same
      // slot.
      patternFile->SetFilePointerEx(0, &ignored, plat::kFileBegin);
      patternFile->ReadFile(into, kPointBytes, &got);
    } else if (randomBytes) {
      for (uint32_t i = 0; i < kPointBytes; ++i) {
        into[i] = static_cast<uint8_t>(random.Next() * 255 / plat::kRandMax);
      }
    } else {
      for (uint32_t i = 0; i < kPointBytes; ++i) into[i] = static_cast<uint8_t>(3 * i);
    }
  };

  // Runs the write and compare passes over `pass`; `raw` uses the raw sector
  // command, `report` records the messages of a failure.
  auto runPass = [&](const PointPass& pass, bool raw, bool randomBytes, bool report) -> int {
    auto io = [&](uint32_t lba, uint8_t* buffer, bool read) {
      return raw ? RawSectorIo(Letter(), lba, kPointSectors, buffer, read)
                 : NT_readwrite_sectors(devHandle, lba, kPointSectors, buffer, read);
    };
    // Marks the points that may still hold test data. restore() clears a mark only after a
    // successful write, so the last loop tries the others again.
    std::vector<uint8_t> written(pass.lbas.size(), 0);
    std::vector<uint8_t> zeros(kPointBytes, 0);
    auto restore = [&](size_t k) {
      uint8_t* from = m_QcFlag != 0 ? savedData.data() + pass.slots[k] * kPointBytes : zeros.data();
      if (io(pass.lbas[k], from, false) != 0) return false;
      written[k] = 0;
      return true;
    };
    auto fail = [&](int message, uint32_t lba) {
      if (report) {
        m_MessageText = plat::LoadString(message) + (message == msg::kReadError ? "\r\n" : "");
        SetError(message, m_MessageText);
      }
      plat::Trace("(%X)%s >> o: 0x%x c: %d\r\n", 0x2B20, plat::LoadString(message).c_str(), lba,
                  kPointSectors);
    };
    int result = 0;
    // All points are written before the first is read back, so a write that lands on an earlier
    // point as well shows up as a mismatch there.
    for (size_t k = 0; k < pass.lbas.size() && result == 0; ++k) {
      uint8_t* saved = savedData.data() + pass.slots[k] * kPointBytes;
      uint8_t* test = testData.data() + pass.slots[k] * kPointBytes;
      if (io(pass.lbas[k], m_DataBuffer, true) != 0) {
        fail(msg::kReadError, pass.lbas[k]);
        result = -1;
        break;
      }
      std::memcpy(saved, m_DataBuffer, kPointBytes);
      fill(test, randomBytes);
      // Marked before the write, because a write that fails may still have changed part of the
      // sectors.
      written[k] = 1;
      if (io(pass.lbas[k], test, false) != 0) {
        plat::Sleep(50);
        if (io(pass.lbas[k], test, false) != 0) {
          fail(msg::kWriteError, pass.lbas[k]);
          result = -1;
        }
      }
    }
    for (size_t k = 0; k < pass.lbas.size() && result == 0; ++k) {
      const uint8_t* test = testData.data() + pass.slots[k] * kPointBytes;
      if (io(pass.lbas[k], m_DataBuffer, true) != 0) {
        fail(msg::kReadError, pass.lbas[k]);
        result = -1;
        break;
      }
      int differs = FirstDifference(m_DataBuffer, test, kPointBytes);
      // Restored before the comparison is judged, so a point with a mismatch gets its data back as
      // well.
      bool restored = restore(k);
      if (differs != 0 || !restored) {
        fail(msg::kWriteError, pass.lbas[k]);
        result = -1;
      }
    }
    // Whatever ended the passes, no point keeps its test pattern.
    for (size_t k = 0; k < pass.lbas.size(); ++k) {
      // A failed restore is reported only if nothing failed earlier, so the first error stands.
      if (written[k] && !restore(k) && result == 0) {
        fail(msg::kWriteError, pass.lbas[k]);
        result = -1;
      }
    }
    return result;
  };

  PointPass main;
  for (uint32_t k = 0;; ++k) {
    uint64_t position = uint64_t{start} + uint64_t{k} * step;
    if (position >= limit) break;
    // With start 0, a step of 0x8000 and a limit of 0x20000 the points are 1152, 33920, 66688 and
    // 99456.
    uint64_t point = position + (type19 ? 0 : kPointOffset);
    if (point + kPointSectors > limit) break;
    main.lbas.push_back(static_cast<uint32_t>(point));
    main.slots.push_back(k);
    // Stops when the slot of the next point would run past the end of the buffers.
    if ((uint64_t{k} + 2) * kPointBytes > bufferBytes) break;
  }
  plat::Trace("%c: write test data\r\n", Letter());
  int result = runPass(main, false, false, true);
  patternFile.reset();
  if (result == 0 && type19 && m_SectorCount > 2048) {
    PointPass tail;
    // The last 2048 sectors, or from 2048 on when the drive is too small for both ranges to stay
    // apart: 10000 sectors start at 7952, 3000 at 2048. Slots go on at 32, after those of the main
    // pass.
    uint32_t tailStart = capacity > 4096 ? capacity - 2048 : 2048;
    for (uint32_t p = tailStart, k = 32; p + kPointSectors <= capacity; p += kPointSectors, ++k) {
      if ((uint64_t{k} + 1) * kPointBytes > bufferBytes) break;
      tail.lbas.push_back(p);
      tail.slots.push_back(k);
    }
    result = runPass(tail, false, true, true);
  }
  plat::Trace("%c: end read and compare test data\r\n", Letter());
  // The last two sectors inside the limit get their old content back in production too, unlike the
  // points above, which are zeroed.
  if (result == 0 && !type19 && limit >= 2 && CheckPatternAt(limit - 2, false) != 0) result = -1;

  bool hiddenModel =
      (IsModel(W08) && (m_Firmware[0] > 1 || (m_Firmware[0] == 1 && m_Firmware[1] > 1)) &&
       m_Firmware[6] == 1 && DM == 23) ||
      IsModel(W09) || IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W12) ||
      IsModel(W15) || IsModel(W17) || (IsModel(W05) && DM == 23) ||
      (IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 0x14);
  if (result == 0 && hiddenModel && !type19) {
    uint32_t hidden =
        std::memcmp(ident.infoPage + 502, SIG2, 2) == 0 ? Be32(ident.infoPage + 504) : 0;
    // The size comes from the information page, so zero, all ones and values above the drive's
    // total are ignored, and the test then ends with the result so far.
    if (hidden != 0 && hidden != 0xFFFFFFFFu && hidden <= ident.totalSectors) {
      uint32_t hiddenStep = ident.flashId.chipMB < 128 ? 0x8000 : 0x20000;
      uint64_t need = (uint64_t{hidden} / hiddenStep + 1) * kPointBytes;
      bool buffersOk = true;
      if (need > bufferBytes) {
        plat::Sleep(5);
        // The old buffers can go before the larger ones are requested, since the passes above have
        // already restored their points.
        testData.Free();
        savedData.Free();
        plat::Sleep(5);
        bufferBytes = (need + 4095) / 4096 * 4096;
        if (!testData.Reset(bufferBytes) || !savedData.Reset(bufferBytes)) {
          SetError(msg::kAllocateMemoryFailed,
                   plat::Format("%X: %s (%llu)\r\n", 0x2B30,
                                plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                                static_cast<unsigned long long>(bufferBytes)));
          buffersOk = false;
          result = -256;
        }
      }
      if (buffersOk) {
        if (m_Params.fddImage[0] != 0) {
          patternFile = plat::FileHandle::Create(m_Params.fddImage, plat::kGenericRead,
                                                 plat::kFileShareRead, plat::kOpenExisting, 0);
        }
        PointPass pass;
        for (uint32_t k = 0;; ++k) {
          uint64_t point = uint64_t{k} * hiddenStep + kPointOffset;
          // No slot check is needed: a point that fits has k <= hidden / hiddenStep, and the
          // buffers hold one slot more than that quotient.
          if (point + kPointSectors > hidden) break;
          pass.lbas.push_back(static_cast<uint32_t>(point));
          pass.slots.push_back(k);
        }
        // Uses the raw sector command, with random bytes when there is no pattern file. Failures
        // are only traced, not recorded as an error; the caller learns of them from the result.
        result = runPass(pass, true, !patternFile, false);
        patternFile.reset();
      }
    }
  }
  release();
  return result;
}

}  // namespace trellon
