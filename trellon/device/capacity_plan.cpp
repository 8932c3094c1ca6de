// The target capacity plan: the zone and block bounds that make a drive
// offer a smaller capacity than its flash, and the sectors it loses.
#include <cstdlib>
#include <vector>

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// Callers pass unsigned block counts; widened to int64_t, neither difference can wrap.
int64_t distance(int64_t a, int64_t b) {
  return a > b ? a - b : b - a;
}

}  // namespace

// Returns 0 with the bounds and the lost sectors, or -1 with the error set. One path, for SW2
// pages and W13 with firmware 7.0, turns the target into reserve block counts; the other yields a
// zone bound and a block bound. On failure the reduction is 0, but the bounds are cleared only
// once the second path is reached.
int CSlotDevice::PlanTargetCapacity(int, uint16_t* firstBound, uint16_t* secondBound,
                                    uint32_t* reduction) {
  *reduction = 0;
  auto insufficient = [&]() {
    SetError(msg::kInsufficientCapacity, LetterMessage(msg::kInsufficientCapacity, "\r\n"));
    return -1;
  };
  uint32_t target = static_cast<uint32_t>(paramInt("Configuration", "Target Capacity", 0));
  if (target == 0) {
    SetError(msg::kIncorrectGivenCapacity, LetterMessage(msg::kIncorrectGivenCapacity, "\r\n"));
    return -1;
  }
  const uint8_t* rd = ident.rdPage;
  // Z zones of B blocks with S sectors each; P is the physical block count of a zone.
  const uint32_t Z = rd[1], B = Le16(rd + 2), S = Le16(rd + 4), P = Le16(rd + 6);
  const uint8_t layout = rd[13], E = rd[35];
  const uint32_t F = m_FlashCount;
  const uint8_t maker = ident.flashId.maker;
  // Page values are the drive's: a zero divisor makes the layout unusable.
  if (S == 0) return insufficient();

  bool sw2 = rd[16] == 'S' && rd[17] == 'W' && rd[18] == 2;
  if (sw2 || (IsModel(W13) && FwIs(7, 0))) {
    // These layouts hold one available-block count and one reserve per flash, and the second pair
    // is read only when F is 2.
    bool twoCounts = layout == 0xAD || layout == 0xDD;
    uint32_t A, R1 = Le16(rd + 31), R2 = 0;
    if (twoCounts) {
      A = Le16(rd + 25) + (F == 2 ? Le16(rd + 29) : 0u);
      R2 = F == 2 ? Le16(rd + 33) : 0u;
    } else {
      A = uint32_t{Le16(rd + 21)} * E;
    }
    // Megabytes to blocks, at 2048 sectors of 512 bytes each: 64 MB with S = 256 is 512 blocks.
    // The 64-bit product keeps large targets from wrapping.
    uint32_t T = static_cast<uint32_t>(uint64_t{target} * 2048 / S);
    if (T > A) return insufficient();
    if (maker == 7 && layout != 0xAC && layout != 0xFF) {
      uint16_t D = static_cast<uint16_t>(A - T);
      *reduction = uint32_t{D} * S;
      uint32_t L = Le16(rd + 23);
      // D is the number of blocks to give up, and each full 500 costs 512. With D = 1200 and L =
      // 100, two rounds add 1024 and leave 200, then 212 is added: 1236.
      while (L < D && D >= 500) {
        R1 += 512;
        D = static_cast<uint16_t>(D - 500);
      }
      R1 += L > D ? D : D + 12u;
    } else {
      // Rounded up to whole groups of 500, each taking 512 blocks: 500 gives 512, 501 gives 1024.
      T = (T + 499) / 500 * 512;
      if (twoCounts) {
        if (F == 0) return insufficient();
        // Signed, so reserves larger than the flash make Q negative and the next test refuses the
        // target.
        int64_t Q = int64_t{P} * Z * F - R1 - R2;
        if (Q < T) return insufficient();
        *reduction = static_cast<uint32_t>((Q - T) * S);
        uint16_t G = static_cast<uint16_t>(P * Z * E - T);
        if (G > R1 + R2) {
          uint32_t r1 = R1 + (G - R1 - R2) / F;
          // Up to the next multiple of 512; with two flashes the second reserve takes what is left
          // of G.
          R1 = static_cast<uint16_t>((r1 + 511) / 512 * 512);
          if (F == 1)
            R2 = 0;
          else if (F == 2)
            R2 = static_cast<uint16_t>(G - R1);
        } else {
          R1 = 0;
          R2 = 0;
        }
      } else {
        if (E == 0) return insufficient();
        int64_t Q = (int64_t{P} * Z - R1) * E;
        if (Q < T) return insufficient();
        *reduction = static_cast<uint32_t>((Q - T) * S);
        uint16_t G = static_cast<uint16_t>(P * Z - T / E);
        if (G > R1) {
          R1 = (G + P / 2) & ~0x1FFu;
          R2 = 0;
        } else {
          R1 = 0;
          R2 = 0;
        }
      }
    }
    *firstBound = static_cast<uint16_t>(R1);
    *secondBound = static_cast<uint16_t>(R2);
    return 0;
  }

  *firstBound = 0;
  *secondBound = 0;
  uint64_t total = uint64_t{Z} * B * S;
  uint64_t T64 = uint64_t{target} * 2048;
  if (T64 > total) return insufficient();
  const uint32_t T = static_cast<uint32_t>(T64 / S);
  if (IsModel(W07)) {
    if (B == 0) return 0;
    uint32_t k = T / B;
    uint32_t bound = 0;
    if (k == Z) {
      bound = k;
    } else if (k < Z) {
      // The nearer whole zone count wins and a tie goes up. k == Z is handled apart because k + 1
      // would exceed the zones present.
      bound = distance(T, int64_t{k} * B) < distance(T, int64_t{k + 1} * B) ? k : k + 1;
    }
    *firstBound = static_cast<uint16_t>(bound);
    *reduction = Z >= bound ? (Z - bound) * B * S : 0;
    return 0;
  }
  bool family =
      IsModel(W09) || IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W15) || IsModel(W17);
  if (!family) return 0;
  uint32_t M = 0;
  if (IsModel(W09) && maker == 7 && m_Firmware[6] == 0 && FwIs(1, 3)) M = 768;
  if (IsModel(W09) && maker == 7 && m_Firmware[6] == 2 && FwIs(1, 2)) M = 256;
  // M is the least block bound for these firmwares; a zone smaller than that cannot meet it.
  if (M > B) return insufficient();
  if (Z == 0 || B == 0) return 0;
  struct Candidate {
    uint32_t zones, blocks, capacity;
  };
  std::vector<Candidate> list;
  // One place for each value the two scans can try. With T = 6400, Z = 8 and B = 1024 that is 225
  // block counts and 3 zone counts.
  size_t room = (B - T / Z + 1) + (Z - T / B + 1);
  // z != 0 also ends the scan when Z is 255 and ++z wraps.
  for (uint8_t z = static_cast<uint8_t>(T / B); z != 0 && z <= Z && list.size() < room; ++z) {
    // Rounded to the nearest block count: for T = 6400, z = 7 gives 914 and z = 8 gives 800.
    uint32_t blocks = (T + (z + 1u) / 2) / z;
    list.push_back({z, blocks, z * blocks});
  }
  for (uint16_t b = static_cast<uint16_t>(T / Z); b != 0 && b <= B && list.size() < room; ++b) {
    if (b < M) continue;
    uint32_t zones = (T + (b + 1u) / 2) / b;
    list.push_back({zones, b, zones * b});
  }
  // Points into list, which must not grow from here on.
  const Candidate* chosen = nullptr;
  for (const Candidate& c : list) {
    plat::Trace("zone: %d, block: %d, capacity: %d\r\n", static_cast<int>(c.zones),
                static_cast<int>(c.blocks), static_cast<int>(c.capacity));
    // B <= 256 is tested first because B - 256 would wrap below zero.
    bool ok =
        c.zones && c.blocks && c.zones <= Z && c.blocks <= B && (B <= 256 || c.blocks > B - 256);
    if (!ok) continue;
    // The strict comparison keeps the earlier candidate on a tie, so the zone scan is preferred.
    if (!chosen || distance(T, c.capacity) < distance(T, chosen->capacity)) chosen = &c;
  }
  if (!chosen) return 0;
  *firstBound = static_cast<uint16_t>(chosen->zones);
  *secondBound = static_cast<uint16_t>(chosen->blocks);
  *reduction = ((Z - chosen->zones) * B + (B - chosen->blocks)) * S;
  return 0;
}

}  // namespace trellon
