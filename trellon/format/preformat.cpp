// CSlotDevice's preformat: the controller-level format of the flash with the
// vendor preformat command, in the variant the controller needs, inside the
// volume lock of the preformat job; and the marking of blocks above a target.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/os_info.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// Runs the controller's preformat command while the volume is locked and dismounted.
// LockVolumeForPreformat holds the volume around Preformat, which picks one of three variants from
// the RD page and the controller model. Each variant turns a target capacity or block size from
// the profile into block bounds and sends them to the controller. ident.rdPage is the shared input
// and is refilled along the way, so each RdPage decoded from it is good only until the next read.
// Failures travel through SetError, which the callers test with HasError.
constexpr uint8_t kPreformatType = 12;

// Low byte first: bytes 0x00, 0x04 make 1024.
uint16_t Rd16(const uint8_t* rd, int at) {
  return static_cast<uint16_t>(rd[at] | rd[at + 1] << 8);
}

// The RD page fields the variants use.
struct RdPage {
  bool valid = false;
  // MarkBadBlocks walks Z as zones and P as the blocks of a zone. The capacity sums take S as
  // sectors per block, with 2048 sectors to the megabyte.
  uint32_t Z = 0, S = 0, P = 0, K = 0;
  bool banked = false, sw2 = false;
  uint32_t R21 = 0, A0 = 0, A1 = 0, R31 = 0, R33 = 0;
  // Copies the values, so the object does not follow a later read into the same buffer. The fields
  // are decoded even when the page is not valid, which leaves the test of `valid` to the caller.
  // Bytes up to offset 35 are read.
  explicit RdPage(const uint8_t* rd) {
    valid = rd[0] == kRdPageValid;
    Z = rd[1];
    S = Rd16(rd, 4);
    P = Rd16(rd, 6);
    banked = rd[13] == 0xAD || rd[13] == 0xDD;
    sw2 = rd[16] == 0x53 && rd[17] == 0x57 && rd[18] == 2;
    R21 = Rd16(rd, 21);
    A0 = Rd16(rd, 25);
    A1 = Rd16(rd, 29);
    R31 = Rd16(rd, 31);
    R33 = Rd16(rd, 33);
    K = rd[35];
  }
};

}  // namespace

// True means the page cannot be used, and the error is then already set. The causes are a wrong
// signature at 196, both vendor id bytes at 0xFF, or a mode byte of 15 or 0xFF.
bool CSlotDevice::CheckInfoPageValid() {
  const uint8_t* page = ident.idPage;
  bool unusable = std::memcmp(page + 196, SIG6, 6) != 0 || (page[8] == 0xFF && page[9] == 0xFF) ||
                  page[172] == 15 || page[172] == 0xFF;
  if (unusable) SetError(msg::kNoInfoBlock, plat::LoadString(msg::kNoInfoBlock) + "!\n");
  return unusable;
}

// The handle opened here is closed on each way out, and a lock that was taken is released before
// the close. A new early return must keep both.
void CSlotDevice::LockVolumeForPreformat() {
  if (plat::GetPrivateProfileInt("Misc", "Make Report", 1, m_ParamPathText) == 0) {
    m_Report->enabled = 0;
  }
  devHandle = OpenVolumeHandle(Letter());
  uint8_t sense[18] = {};
  TestUnitReady(Letter(), sense);
  // The vendor preformat rebuilds the flash under the file system: the
  // volume is always locked and dismounted first (a CD-ROM unit carries no
  // writable file system), whatever the system's version or the unit's
  // readiness says, and a lock or dismount that fails fails the drive.
  const bool lock = !ident.cdromLun;
  auto fail = [&](int message) {
    m_MessageText = LetterMessage(message, "\r\n");
    SetError(message, m_MessageText);
  };
  if (lock) {
    // The second attempt is made only when the first one fails; the drive fails when both do.
    if (LockVolume(devHandle) != 0 && LockVolume(devHandle) != 0) {
      fail(msg::kLockVolumePreformat);
      CloseVolumeHandle(&devHandle);
      return;
    }
    // The dismount needs the lock to be held already, or another program could open the volume
    // again in between.
    if (DismountVolume(devHandle) != 0) {
      fail(msg::kDismountVolumePreformat);
      UnlockVolume(devHandle);
      CloseVolumeHandle(&devHandle);
      return;
    }
  }
  // Lock and dismount failures have returned above, so an error found here came from elsewhere.
  // The flash is then left alone, but the volume is still unlocked and closed.
  if (!HasError()) {
    Preformat();
    plat::Trace("%c: Preformat finished\r\n", Letter());
  }
  if (lock && UnlockVolume(devHandle) != 0) {
    fail(msg::kUnlockVolumePreformat);
    CloseVolumeHandle(&devHandle);
    return;
  }
  CloseVolumeHandle(&devHandle);
}

void CSlotDevice::Preformat() {
  if (m_QcFlag || (IsModel(W09) && FwIs(1, 0))) return;
  plat::Trace("Start Preformat.....\r\n");
  const SlotStatusTable& station = g_SlotStatusTable();
  // One switch is enough: two apply to the whole station, one to this drive. With none set the
  // method returns without an error.
  if (!station.stationPreformat && !station.erasePreformat && !ident.drivePreformat) return;
  auto report = [&](int message) {
    m_MessageText = LetterMessage(message, "\r\n");
    SetError(message, m_MessageText);
  };
  if (GetDeviceInfo(0, 1) != 0) {
    report(msg::kHardwareError);
    return;
  }
  m_Params.onePlane = plat::GetPrivateProfileInt("Configuration", "One Plane", 0, m_ParamPathText);
  RdPage rd(ident.rdPage);
  // The order of the tests matters. W15 and W17 with sw2 would also meet the second condition, and
  // would then miss the check of the result that the first variant makes.
  if (rd.sw2 && (IsModel(W15) || IsModel(W17))) {
    PreformatWithBoundsVerified(kPreformatType);
    if (HasError()) return;
  } else if (rd.sw2 || (IsModel(W13) && FwIs(7, 0))) {
    PreformatWithBounds(kPreformatType);
    if (HasError()) return;
  } else {
    PreformatMlc2K(kPreformatType);
  }
  // The preformat changes what the RD page reports, so it is read again. For W15 the page must
  // also carry the valid mark.
  if (ReadNamedPage(Letter(), "RD", ident.rdPage) != 0 ||
      (ident.rdPage[0] != kRdPageValid && IsModel(W15))) {
    report(msg::kReadInfoPageError);
    return;
  }
  if (GetDeviceInfo(0, 1) != 0) return;
  if (IsModel(W15)) {
    uint8_t sense[18];
    RequestSense(Letter(), sense);
    plat::Sleep(500);
  }
  plat::Trace("End Preformat\r\n");
}

// Sends the preformat command with the bounds and reads the controller's
// verdict: true when it reports success.
static bool SendPreformat(CSlotDevice& d, uint8_t type, uint16_t first, uint16_t second) {
  // Only the value 1 selects one plane. The drive's own preformat flag is passed on only when one
  // plane is off.
  bool onePlane = d.m_Params.onePlane == 1;
  d.SendPreformatCommand(d.Letter(), type, true, 0, first, 0, second, onePlane, false,
                         d.ident.drivePreformat && !onePlane);
  // The verdict is byte 1 of the status reply, where 0 and 2 count as success.
  uint8_t status[8] = {};
  // Without a status reply the controller never reported success.
  if (d.ReadControllerStatus(d.Letter(), 0, status) != 0) return false;
  return status[1] == 0 || status[1] == 2;
}

// Apart from W13 with firmware 3.0, the flash is first formatted without bounds, so that the RD
// page read next describes the result. From that page comes N, which goes out in a second command
// or, for banked flash, in the INFO page.
void CSlotDevice::PreformatMlc2K(uint8_t type) {
  auto report = [&](int message) {
    m_MessageText = LetterMessage(message, "\r\n");
    SetError(message, m_MessageText);
  };
  m_WriteVerify = 0;
  const bool w13fw3 = IsModel(W13) && FwIs(3, 0);
  if (!w13fw3) {
    bool onePlane = m_Params.onePlane == 1;
    SendPreformatCommand(Letter(), type, true, 0, 0, 0, 0, onePlane, false,
                         ident.drivePreformat && !onePlane);
    if (IsModel(W07)) plat::Sleep(12000);
  }
  if (ReadNamedPage(Letter(), "RD", ident.rdPage) != 0) {
    report(msg::kReadInfoPageError);
    return;
  }
  RdPage rd(ident.rdPage);
  uint32_t N = 0;
  if (w13fw3) {
    N = rd.P > 520 ? 984 : 492;
  } else if ((IsModel(W05) || IsModel(W06) || IsModel(W07) || IsModel(W08) || IsModel(W10)) &&
             PageClass() == 3) {
    // Only a P of 512 or of at least 1024 has a bound here; a P of 520, for instance, ends in the
    // error below.
    if (rd.P >= 1024) {
      N = 980;
    } else if (rd.P == 512) {
      N = 490;
    } else {
      plat::Trace("Preforamt MLC 2K: fail\r\n");
      m_MessageText = plat::Format("%c: MLC 2K: %s\r\n", Letter(),
                                   plat::LoadString(msg::kPreformatError).c_str());
      SetError(msg::kPreformatError, m_MessageText);
      return;
    }
  } else {
    // 44205 stands for "not set": it leaves N at 0. A target capacity goes before a block size.
    uint32_t v = 44205;
    uint32_t cap = plat::GetPrivateProfileInt("Configuration", "Preformat Target Capacity", 0,
                                              m_ParamPathText);
    if (cap != 0) {
      // Values from the drive are guarded before they divide.
      if (rd.S == 0 || rd.Z == 0) {
        report(msg::kReadInfoPageError);
        return;
      }
      // Megabytes become blocks per zone. With cap 1000, S 512 and Z 4 this is 2048000 / 512 / 4 =
      // 1000, which the limit below cuts to 992 when P is 1024.
      v = cap * 2048 / rd.S / rd.Z;
    } else {
      v = plat::GetPrivateProfileInt("Configuration", "Preformat Block Size", 44205,
                                     m_ParamPathText);
    }
    if (v != 44205) {
      if (v < 12) v = 12;
      if (rd.P == 1024 && v > 992) v = 992;
      if (rd.P == 512 && v > 496) v = 496;
      N = v;
    }
  }
  // Banked flash gets its bound through the INFO page rather than a second command. That page is
  // read first because the write passes the same buffer, and with N at 0 nothing is written.
  if (rd.banked) {
    if (ReadNamedPage(Letter(), "INFO", m_InfoBlock) != 0) {
      report(msg::kReadInfoPageError);
      return;
    }
    ReadWrite10(Letter(), 0, 1, m_DataBuffer, true);
    if (N != 0 &&
        WriteInfoPageWithBounds(Letter(), static_cast<uint16_t>(N), 0, m_InfoBlock) != 0) {
      report(msg::kPreformatError);
    }
    return;
  }
  if (!SendPreformat(*this, type, static_cast<uint16_t>(N), 0)) {
    report(msg::kPreformatError);
    return;
  }
  if (NeedsTargetBlockMarking() && N < 992) MarkBadBlocks(static_cast<uint16_t>(N));
}

namespace {

// Twelve spare blocks for each begun run of P' - 12 blocks.
uint32_t Spares(uint32_t n, uint32_t pNorm) {
  // The run falls back to 1 so that a small P' can neither wrap nor divide by zero. With P' = 1024
  // a run is 1012 blocks: 1012 blocks need 12 spares, 1013 need 24, and 0 need none.
  uint32_t run = pNorm > 12 ? pNorm - 12 : 1;
  return 12 * ((n + run - 1) / run);
}

uint32_t NormalP(uint32_t P, bool maker7) {
  // The test for 1040 comes first, so that size gives 1024 even for maker 7. The other sizes of
  // that maker give 512.
  if (P == 1040) return 1024;
  if (P == 520 || maker7) return 512;
  return P;
}

uint32_t RoundP(uint32_t x, uint32_t P) {
  // Only the sizes 520 and 1040 are rounded up to whole multiples: 1050 with P = 1040 becomes
  // 2080.
  return (P == 520 || P == 1040) ? (x + P - 1) / P * P : x;
}

}  // namespace

// A bound is what remains of the blocks after taking off the C blocks the target needs and their
// spares, so a larger target gives a smaller bound. Without a target both bounds go out as 0.
void CSlotDevice::PreformatWithBounds(uint8_t type) {
  auto report = [&](int message) {
    m_MessageText = LetterMessage(message, "\r\n");
    SetError(message, m_MessageText);
  };
  if (GetDeviceInfo(0, 1) != 0) {
    report(msg::kHardwareError);
    return;
  }
  uint8_t sense[18] = {};
  TestUnitReady(Letter(), sense);
  // Sense key 2 with code 0x3A is the SCSI answer for no medium present. The counts in the RD page
  // are then not used, and the sums start from Z * P instead.
  const bool absent = (sense[2] & 0x0F) == 2 && sense[12] == 0x3A;
  if (ReadNamedPage(Letter(), "RD", ident.rdPage) != 0) {
    report(msg::kReadInfoPageError);
    return;
  }
  RdPage rd(ident.rdPage);
  const FlashIdRecord& r = ident.flashId;
  uint32_t capMB = 0;
  if (rd.sw2 || (IsModel(W13) && FwIs(7, 0)) || (IsModel(W13) && FwIs(2, 0) && r.maker == 7)) {
    capMB = plat::GetPrivateProfileInt("Configuration", "Preformat Target Capacity", 0,
                                       m_ParamPathText);
  } else {
    uint32_t v = plat::GetPrivateProfileInt("Configuration", "Preformat Block Size", 16755885,
                                            m_ParamPathText);
    if (v != 16755885) {
      if (v < 12) v = 12;
      uint32_t m = rd.banked ? r.flashCount : rd.K;
      // The product is formed in 64 bits before the shift turns sectors into megabytes: v = 1000,
      // S = 512 and m = 4 give 2048000 >> 11 = 1000.
      capMB = static_cast<uint32_t>((uint64_t{v} * rd.S * m) >> 11);
    }
  }
  uint16_t B0 = 0, B1 = 0;
  if (capMB != 0) {
    if (rd.S == 0) {
      report(msg::kReadInfoPageError);
      return;
    }
    // Rounded up, so that the blocks hold at least the target: 1000 MB with S = 512 takes 4000
    // blocks.
    uint32_t C = (capMB * 2048 + rd.S - 1) / rd.S;
    const uint32_t pNorm = NormalP(rd.P, false);
    if (rd.banked) {
      uint32_t b0 = rd.R31, b1 = rd.R33;
      if (rd.P == 1040 && IsModel(W13) && FwIs(5, 0)) {
        // The floor of 16 for each zone equals the difference between 1040 and the 1024 that
        // NormalP makes of it.
        b0 = std::max(b0, rd.Z * 16);
        b1 = std::max(b1, rd.Z * 16);
      }
      if (!absent) {
        uint32_t avail = rd.A0 + (r.flashCount == 2 ? rd.A1 : 0);
        // More blocks than the flash offers would make the unsigned subtractions below wrap, so
        // this has to come first.
        if (C > avail) {
          report(msg::kInsufficientCapacity);
          return;
        }
        if (r.flashCount == 2) {
          b1 = RoundP(b1 + rd.A1 + Spares(rd.A1, pNorm), rd.P);
          // The second flash takes a share in proportion to its blocks. With A0 = 3000, A1 = 1000
          // and C = 2000 it gets T = 500, and 1500 stay with the first.
          uint32_t T =
              rd.A0 + rd.A1 == 0 ? 0 : static_cast<uint32_t>(uint64_t{C} * rd.A1 / (rd.A0 + rd.A1));
          b1 = b1 - T - Spares(T, pNorm);
          C -= T;
        } else {
          b1 = 0;
        }
        // With R31 = 20, A0 = 4000, C = 3000 and P = 1024, the sum is 20 + 4000 + 48 = 4068. Less
        // 3000 and 36 spares, the bound is 1032.
        b0 = RoundP(b0 + rd.A0 + Spares(rd.A0, pNorm), rd.P) - C - Spares(C, pNorm);
      } else {
        if (r.flashCount == 2) {
          // Without a medium the target is split evenly, and the odd block of an odd C stays with
          // the first flash.
          uint32_t H = C / 2;
          b1 = rd.Z * rd.P - H - Spares(H, pNorm);
          C -= H;
        } else {
          b1 = 0;
        }
        b0 = rd.Z * rd.P - C - Spares(C, pNorm);
      }
      B0 = static_cast<uint16_t>(b0);
      B1 = static_cast<uint16_t>(b1);
    } else {
      const uint32_t p7 = NormalP(rd.P, r.maker == 7);
      // A K below countPerDie also gives 0 units and is refused, since units divides below.
      uint32_t units = r.countPerDie == 0 ? 0 : rd.K / r.countPerDie;
      if (units == 0) {
        report(msg::kReadInfoPageError);
        return;
      }
      C /= units;
      uint32_t b0 = !absent ? RoundP(rd.R21 + Spares(rd.R21, p7) + rd.R31, rd.P) - C - Spares(C, p7)
                            : (rd.Z * rd.P) / units - C - Spares(C, p7);
      B0 = static_cast<uint16_t>(b0);
    }
  }
  if (!SendPreformat(*this, type, B0, B1)) report(msg::kPreformatError);
}

// Works out the bounds much as PreformatWithBounds does, then waits for the drive and measures the
// outcome. A command the controller reports as successful can still fail here when the capacity
// misses the target.
void CSlotDevice::PreformatWithBoundsVerified(uint8_t type) {
  auto report = [&](int message) {
    m_MessageText = LetterMessage(message, "\r\n");
    SetError(message, m_MessageText);
  };
  if (GetDeviceInfo(0, 1) != 0) return;
  uint8_t sense[18] = {};
  TestUnitReady(Letter(), sense);
  const bool absent = (sense[2] & 0x0F) == 2 && sense[12] == 0x3A;
  auto readRd = [&]() {
    if (ReadNamedPage(Letter(), "RD", ident.rdPage) != 0) return false;
    RdPage rd(ident.rdPage);
    // A zero S is refused because it divides below. The decoded page is local to the helper, so
    // the caller builds its own from ident.rdPage afterwards.
    return rd.valid && rd.S != 0 && rd.P != 0;
  };
  if (!readRd()) {
    report(msg::kReadInfoPageError);
    return;
  }
  RdPage rd(ident.rdPage);
  const FlashIdRecord& r = ident.flashId;
  uint32_t capMB = 0;
  if (rd.sw2) {
    capMB = plat::GetPrivateProfileInt("Configuration", "Preformat Target Capacity", 0,
                                       m_ParamPathText);
  } else {
    uint32_t v = plat::GetPrivateProfileInt("Configuration", "Preformat Block Size", 16755885,
                                            m_ParamPathText);
    if (v != 16755885) {
      if (v < 12) v = 12;
      uint32_t m = rd.banked ? r.flashCount : rd.K;
      capMB = static_cast<uint32_t>((uint64_t{v} * rd.S * m) >> 11);
    }
  }
  const uint32_t capMB0 = capMB;
  uint16_t B0 = 0, B1 = 0;
  if (capMB != 0) {
    uint32_t C = (capMB * 2048 + rd.S - 1) / rd.S;
    const uint32_t pNorm = NormalP(rd.P, false);
    if (rd.banked && absent) {
      uint16_t D = static_cast<uint16_t>(rd.P * rd.Z * rd.K);
      uint32_t b0, b1;
      if (r.flashCount == 2) {
        b0 = b1 = D / 2u;
        uint32_t H = C / 2;
        b1 = b1 - H - Spares(H, pNorm);
        C -= H;
      } else {
        b0 = D;
        b1 = 0;
      }
      b0 = b0 - C - Spares(C, pNorm);
      B0 = static_cast<uint16_t>(b0);
      B1 = static_cast<uint16_t>(b1);
    } else if (rd.banked) {
      uint32_t b0 = rd.R31, b1 = rd.R33;
      uint32_t avail = rd.A0 + (r.flashCount == 2 ? rd.A1 : 0);
      if (avail == 0) {
        report(msg::kInsufficientCapacity);
        return;
      }
      if (r.flashCount == 2) {
        b1 = b1 + rd.A1 + Spares(rd.A1, pNorm);
        uint32_t T =
            rd.A0 + rd.A1 == 0 ? 0 : static_cast<uint32_t>(uint64_t{C} * rd.A1 / (rd.A0 + rd.A1));
        b1 = b1 - T - Spares(T, pNorm);
        C -= T;
      }
      b0 = b0 + rd.A0 + Spares(rd.A0, pNorm);
      b0 = b0 > C ? b0 - C - Spares(C, pNorm) : 0;
      B0 = static_cast<uint16_t>(b0);
      B1 = static_cast<uint16_t>(b1);
    } else {
      const uint32_t p7 = NormalP(rd.P, r.maker == 7);
      if (rd.K == 0) {
        report(msg::kReadInfoPageError);
        return;
      }
      C /= rd.K;
      B0 = static_cast<uint16_t>(rd.R21 + Spares(rd.R21, p7) + rd.R31 - C - Spares(C, p7));
    }
  }
  plat::Trace("%c: preformat with %d, %d\r\n", Letter(), B0, B1);
  if (!SendPreformat(*this, type, B0, B1)) {
    report(msg::kPreformatError);
    return;
  }
  auto waitReady = [&]() {
    // Up to ten tries, half a second apart, then one more second in any case. Running out of tries
    // is not reported, so the reads that follow decide. The sense bytes are cleared each time so
    // that an old answer cannot be taken for a new one.
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::memset(sense, 0, sizeof sense);
      if (TestUnitReady(Letter(), sense) == 0 && (sense[2] & 0x0F) == 0 && sense[12] == 0) break;
      plat::Trace("%c: sense: 2: %02X 12: %02X 13: %02X\r\n", Letter(), sense[2], sense[12],
                  sense[13]);
      plat::Sleep(500);
    }
    plat::Sleep(1000);
  };
  waitReady();
  uint32_t capacity =
      plat::GetPrivateProfileInt("Configuration", "Preformat Target Capacity", 0, m_ParamPathText);
  if (capacity != 0) {
    if (!readRd()) {
      report(msg::kReadInfoPageError);
      return;
    }
    RdPage now(ident.rdPage);
    if (now.banked) {
      uint32_t avail = now.A0 + (r.flashCount == 2 ? now.A1 : 0);
      uint32_t C = (capacity * 2048 + now.S - 1) / now.S;
      // The first test keeps avail - C from wrapping. The excess may be at most 2 whole megabytes:
      // with S = 512, 11 extra blocks give 5632 >> 11 = 2 and pass, while 12 give 3 and fail.
      if (avail < C || ((uint64_t{avail - C} * now.S) >> 11) > 2) {
        report(msg::kInsufficientCapacity);
        return;
      }
    }
  }
  if (ReadNamedPage(Letter(), nullptr, ident.idPage) != 0) {
    report(msg::kReadInfoPageError);
    return;
  }
  // The mode is taken again from the page just read, so that later steps do not work with the
  // value from before the preformat.
  ident.deviceMode = ident.idPage[390];
  plat::Trace("%c: test unit ready\r\n", Letter());
  waitReady();
  if (capMB0 != 0) {
    if (ReadNamedPage(Letter(), "RD", ident.rdPage) != 0 || ident.rdPage[0] != kRdPageValid) {
      report(msg::kReadInfoPageError);
      return;
    }
    RdPage now(ident.rdPage);
    uint32_t k = (now.K == 0 || now.K == 0xFF) ? 1 : now.K;
    uint64_t total = now.banked ? uint64_t{now.A0 + (r.flashCount == 2 ? now.A1 : 0)} * now.S
                                : uint64_t{now.R21} * now.S * k;
    // Signed, because the result may lie on either side of the target. The tolerance is 1024
    // sectors, half a megabyte: for 1000 MB and S = 512, 4002 blocks pass and 4003 fail.
    int64_t diff = static_cast<int64_t>(uint64_t{capMB0} * 2048) - static_cast<int64_t>(total);
    if (diff > 1024 || diff < -1024) report(msg::kPreformatError);
  }
}

// Relies on ident.rdPage as the last read left it. The result is 0 when the marking is done or not
// needed, and -10 for flash outside the one group handled.
int CSlotDevice::MarkBadBlocks(uint16_t count) {
  if (count >= 992) return 0;
  RdPage rd(ident.rdPage);
  if (rd.P != 2048) {
    std::printf("No need to mark bad for smaller maxLBA.\n");
    return 0;
  }
  const FlashIdRecord& r = ident.flashId;
  bool family = r.maker == 0xEC &&
                (r.readId[0] == 0xDC || r.readId[0] == 0xD3 || r.readId[0] == 0xD5) &&
                (r.readId[2] & 0x80) != 0 && (r.readId[1] & 0x30) == 0x10;
  if (!family) {
    std::printf("Error happen. Should not have this case.\n");
    return -10;
  }
  const bool dual = (FlashTypeByte() & 3) == 3;
  uint8_t page[528];
  for (uint32_t z = 0; z < rd.Z; ++z) {
    int spares[4] = {0, 0, 0, 0};
    // Goes from the top of the zone downwards in pairs: P = 2048 and count = 900 visit 2046 down
    // to 1800. The index is signed so that a count of 0 still ends the loop, at -2.
    for (int32_t b = static_cast<int32_t>(rd.P) - 2; b >= 2 * count; b -= 2) {
      for (uint32_t p = 0; p < rd.S / 64; p += dual ? 16 : 8) {
        for (int half = 0; half < (dual ? 2 : 1); ++half) {
          // Page 0 belongs to banks 0 and 1, later steps to 2 and 3, which keeps the index within
          // the four counters.
          int bank = (p == 0 ? 0 : 2) + half;
          uint32_t pageNumber = p + half;
          // Clearing first means that a read which delivers nothing leaves byte 517 at 0, and the
          // block is then no candidate.
          std::memset(page, 0, sizeof page);
          ReadPhysicalPage(Letter(), static_cast<uint8_t>(z), static_cast<uint16_t>(b),
                           static_cast<uint16_t>(pageNumber), 0x80, true, page);
          // High byte first here. The block number is the low 12 bits without the last one: 0x1400
          // gives 0x400 >> 1 = 512, a candidate for a count of 500 but not for 512.
          uint16_t L = static_cast<uint16_t>(page[514] << 8 | page[515]);
          bool candidate = page[517] == 0xFF && (L == 0xFFFF || ((L & 0x0FFF) >> 1) > count);
          if (!candidate) continue;
          // In each zone the first 31 candidates of a bank become spares, which are the highest
          // blocks since the walk goes down. A block already at 0xFFFF is counted without a write.
          // Later candidates are written with zeros, which marks them bad.
          if (spares[bank] < 31) {
            ++spares[bank];
            if (L != 0xFFFF) {
              page[514] = page[515] = 0xFF;
              WritePhysicalPages(Letter(), static_cast<uint8_t>(z), static_cast<uint16_t>(b),
                                 static_cast<uint8_t>(pageNumber), 0x80, true, 1, page);
            }
            plat::Trace("zone %d bank %d block %d(0x%x) set to spare\r\n", z, bank, b, b);
          } else {
            std::memset(page, 0, sizeof page);
            WritePhysicalPages(Letter(), static_cast<uint8_t>(z), static_cast<uint16_t>(b),
                               static_cast<uint8_t>(pageNumber), 0x80, true, 1, page);
            plat::Trace("zone %d bank %d block %d(0x%x) mark bad\r\n", z, bank, b, b);
          }
        }
      }
    }
  }
  return 0;
}

}  // namespace trellon
