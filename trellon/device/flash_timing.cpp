// Flash interface timing of the information block: the part tables and the
// maker rules that correct clock and write-clock bytes.
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/flash_part_table.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// Joins both masks into one number used to rank rows; bits for READ ID bytes 5-8 outweigh those
// for bytes 1-4. The low half is unsigned, so it cannot disturb the high half by sign extension.
int64_t maskOf(const FlashPartEntry& e) {
  return (static_cast<int64_t>(e.idMaskHigh) << 32) | e.idMaskLow;
}

// Compares only as many leading bytes as are listed, starting at READ ID byte 1; {0xD3, 0x85,
// 0x25} accepts any fourth byte.
bool idIs(const uint8_t* id, std::initializer_list<uint8_t> bytes) {
  size_t i = 0;
  for (uint8_t b : bytes) {
    if (id[i++] != b) return false;
  }
  return true;
}

void setBytes(uint8_t* block, uint8_t b261, uint8_t b262, uint8_t b267, uint8_t b268,
              uint8_t b269) {
  block[261] = b261;
  block[262] = b262;
  block[267] = b267;
  block[268] = b268;
  block[269] = b269;
}

}  // namespace

// Fills the timing bytes in layers: values from the information page first, then whatever the part
// tables and maker rules replace. The page values must go in first, since models without a table
// keep them where no rule applies. The result is -240 if the slot has an error, including one set
// before this call.
int CSlotDevice::SetupFlashTiming() {
  uint8_t* b = m_InfoBlock;
  b[154] = 0;
  for (int i : {261, 262, 267, 268, 269}) b[i] = ident.infoPage[i];
  b[254] = b[255] = b[256] = b[257] = 100;
  if (IsModel(W15) || IsModel(W17)) b[255] = b[256] = 50;
  b[258] = 0x0F;
  b[259] = 0xD0;
  SetEpromSpeed();
  SelectFlashPartTiming();
  return HasError() ? -240 : 0;
}

void CSlotDevice::SetEpromSpeed() {
  uint8_t& speed = m_InfoBlock[260];
  // Firmware 1.0 and 1.1 of W17 are treated like W15: the speed is 0 and the setting is not
  // consulted.
  if (IsModel(W15) || (IsModel(W17) && m_Firmware[0] == 1 && m_Firmware[1] < 2)) {
    speed = 0;
    return;
  }
  if ((ident.idPage[246] & 0x03) == 0) {
    speed = 0;
    return;
  }
  bool later = IsModel(W13) || IsModel(W14) || IsModel(W16) || IsModel(W17);
  int v = paramInt("Advanced Configuration", "EPROM Speed", later ? 0x55 : 0xA0);
  if (v >= 0) {
    // The earlier models keep only the upper four bits of the setting, so 0xA5 becomes 0xA0.
    speed = later ? static_cast<uint8_t>(v) : static_cast<uint8_t>(v & 0xF0);
  } else if (v == -45) {
    speed = later ? 0x44 : 0x50;
  } else {
    // Any other negative setting falls back to the same value that is used as the default.
    speed = later ? 0x55 : 0xA0;
  }
}

// Looks for a row in two passes and copies its timing into the information block. Rows of the
// drive's own maker come first, and there the first match in table order wins; only if none fits
// are rows of a paired maker considered. Returns 0 when a row was copied, else -516 with the block
// unchanged.
int CSlotDevice::LookupFlashPart(const FlashPartEntry* table, int rows) {
  const FlashIdRecord& rec = ident.flashId;
  const uint32_t low = Le32(rec.readId);
  const uint32_t high = Le32(rec.readId + 4);
  auto matches = [&](const FlashPartEntry& e) {
    uint32_t maskHigh = static_cast<uint32_t>(e.idMaskHigh);
    // Both sides are masked, so ID bits outside the mask never matter: a low mask of 0x0000FFFF
    // compares just READ ID bytes 1 and 2.
    return (low & e.idMaskLow) == (e.idLow & e.idMaskLow) &&
           (high & maskHigh) == (e.idHigh & maskHigh);
  };
  auto copy = [&](const FlashPartEntry& e) {
    uint8_t* b = m_InfoBlock;
    // The order must follow the timing bytes of FlashPartEntry: timing[0] goes to byte 244,
    // timing[9] to byte 192.
    const int targets[10] = {244, 245, 261, 262, 267, 268, 269, 270, 188, 192};
    for (int i = 0; i < 10; ++i) b[targets[i]] = e.timing[i];
    if (e.wearLevelCycle) {
      b[282] = 0xEE;
      PutLe16(b + 283, e.wearLevelCycle);
      b[288] = 0xEC;
    }
    b[285] = e.byte285;
  };
  for (int i = 0; i < rows; ++i) {
    if (table[i].maker == rec.maker && matches(table[i]) && maskOf(table[i]) > 0) {
      copy(table[i]);
      return 0;
    }
  }
  uint8_t partner = 0;
  switch (rec.maker) {
    case 0x45:
      partner = 0x98;
      break;
    case 0x98:
      partner = 0x45;
      break;
    case 0x89:
      partner = 0x2C;
      break;
    case 0x2C:
      partner = 0x89;
      break;
    default:
      return -516;
  }
  bool found = false;
  int64_t best = 0;
  for (int i = 0; i < rows; ++i) {
    const FlashPartEntry& e = table[i];
    // This is READ ID byte 2 as written in the row, not as read from the drive. With idLow
    // 0x002585D3 it is 0x85, whose low two bits are 01, so the row qualifies.
    uint8_t thirdId = static_cast<uint8_t>(e.idLow >> 8);
    if (e.maker != partner || (thirdId & 0x03) != 0x01 || !matches(e)) continue;
    // The largest mask wins here, not the first row, and on a tie the later row does. Each better
    // row overwrites the bytes copied before it.
    if (maskOf(e) >= best) {
      copy(e);
      best = maskOf(e);
      found = true;
    }
  }
  return found ? 0 : -516;
}

void CSlotDevice::SelectFlashPartTiming() {
  uint8_t* b = m_InfoBlock;
  b[263] = b[264] = b[265] = b[266] = 0;
  // Holding this pointer keeps the rows alive if another load replaces the tables meanwhile.
  auto tables = CurrentFlashPartTables();
  auto lookup = [&](FlashTable t) {
    const auto& rows = tables->Of(t);
    return LookupFlashPart(rows.data(), static_cast<int>(rows.size())) == 0;
  };
  // Stays true for models without a table, which go straight on to the maker rules below.
  bool found = true;
  if (IsModel(W15) || IsModel(W17)) {
    // The second table is searched only when the first has no match, and a failed lookup writes
    // nothing.
    found = lookup(FlashTable::kW15W17) || lookup(FlashTable::kW15W17Second);
  } else if (IsModel(W13)) {
    found = lookup(FlashTable::kW13);
    // Clears the wear-levelling bytes a matched row may have set; byte 285 from the row remains.
    b[282] = b[283] = b[284] = b[288] = 0;
  } else if (IsModel(W14) && m_Firmware[0] == 4) {
    found = lookup(FlashTable::kW14W16) || lookup(FlashTable::kW14Second);
  } else if (IsModel(W14)) {
    found = lookup(FlashTable::kW14);
  } else if (IsModel(W16)) {
    found = lookup(FlashTable::kW14W16);
  }
  if (!found) {
    SetError(msg::kIncorrectFlashTiming, LetterMessage(msg::kIncorrectFlashTiming, "\r\n"));
    return;
  }
  const FlashIdRecord& rec = ident.flashId;
  const uint8_t* id = rec.readId;
  const uint8_t cell = CellType();
  // With 8 chips the cell type does not matter; with 4 chips the listed types are excluded. Cell
  // type 3 thus passes with 8 chips but not with 4, and a zero xceFlashClock closes the gate in
  // both cases.
  const bool gate =
      m_Params.xceFlashClock != 0 &&
      (rec.flashCount == 8 || (rec.flashCount == 4 && cell != 3 && cell != 4 && cell != 5 &&
                               cell != 7 && cell != 8 && cell != 10 && cell != 13));
  // Runs after the maker rules, so it sees the final pair; only exactly 0 and 2 becomes 1 and 1.
  auto clockFix = [&] {
    if (b[261] == 0 && b[262] == 2) b[261] = b[262] = 1;
  };
  auto rulesA = [&] {
    if (rec.maker == 0xAD && gate && idIs(id, {0xD3, 0x85, 0x25})) {
      setBytes(b, 2, 5, 1, 0xA2, 0xA5);
    } else if (rec.maker == 0xEC && gate &&
               (idIs(id, {0xD3, 0x55, 0x25, 0x58}) || idIs(id, {0xD3, 0x51, 0x95, 0x58}) ||
                idIs(id, {0xD5, 0x55, 0x25, 0x68}))) {
      b[244] = b[245] = 0;
      setBytes(b, 1, 3, 1, 0xA1, 0xA3);
    } else if (rec.maker == 0x98) {
      b[267] = 1;
    }
  };
  auto rulesB = [&] {
    if (rec.maker == 0xAD && gate && idIs(id, {0xD3, 0x85, 0x25})) {
      setBytes(b, 2, 4, 1, 0xA2, 0xA4);
    } else if (rec.maker == 0xEC && gate &&
               (idIs(id, {0xD3, 0x55, 0x25, 0x58}) || idIs(id, {0xD3, 0x51, 0x95, 0x58}) ||
                idIs(id, {0xD5, 0x55, 0x25, 0x68}) || idIs(id, {0xD5, 0x51, 0xA6, 0x68}))) {
      setBytes(b, 1, 3, 1, 0xA1, 0xA3);
    }
  };
  if (IsModel(W15) || IsModel(W17)) {
    rulesB();
    clockFix();
  } else if (IsModel(W16)) {
    rulesA();
    clockFix();
  } else if (IsModel(W14)) {
    rulesA();
    clockFix();
    if (FwIs(4, 0) || FwIs(4, 1) || FwIs(4, 3)) {
      // Raises bytes 268 and 269 to at least their partners 261 and 262: with 261 at 2 and 268 at
      // 1, 268 becomes 2.
      if (b[261] > b[268]) b[268] = b[261];
      if (b[262] > b[269]) b[269] = b[262];
    }
  } else if (IsModel(W13)) {
    rulesA();
  } else if (IsModel(W08) || IsModel(W09) || IsModel(W11) || IsModel(W12)) {
    // These models use no part table. Bytes 261 and 262 keep the information page's values where
    // no branch fits, for example maker 0x07 with a device code other than 0x01 on W08.
    const uint8_t code = rec.deviceCode;
    const uint8_t m = rec.maker;
    if (m == 0x07 && code == 0x01) {
      b[261] = 0, b[262] = 1;
    } else if ((m == 0x20 || m == 0xAD) &&
               (code == 0x73 || code == 0x75 || code == 0x76 || code == 0x79)) {
      b[261] = 1, b[262] = 2;
    } else if (m != 0x07 && m != 0x20 && m != 0xAD) {
      b[261] = 0, b[262] = 2;
    }
    // A second pass for W09 overrides the choice above; makers it does not name keep the first
    // result.
    if (IsModel(W09)) {
      if (m == 0x20 || m == 0xAD) {
        b[261] = 1;
        b[262] = idIs(id, {0xD3, 0x85, 0x25}) ? 4 : 2;
      } else if (m == 0xEC) {
        bool fast = idIs(id, {0xDA, 0x80, 0x15, 0x50}) || idIs(id, {0xDC, 0x00, 0x95, 0x60}) ||
                    idIs(id, {0xDC, 0xC1, 0x15, 0x54}) || idIs(id, {0xD3, 0x51, 0x95, 0x58}) ||
                    (id[0] == 0xDA && id[2] == 0x95);
        if (fast) {
          b[261] = 0x60;
          b[262] = 0;
          b[244] = 0x46;
          b[245] = FwIs(1, 0) ? 0xA4 : 0x5A;
        } else {
          b[261] = 0, b[262] = 1;
        }
      } else if (m == 0x98 || m == 0x07) {
        b[261] = 0, b[262] = 1;
      } else if (m == 0x2C) {
        b[261] = 2, b[262] = 3;
      }
    }
    if (m == 0x20 || m == 0xAD || m == 0x2C) {
      b[268] = 0xA1;
      b[269] = idIs(id, {0xD3, 0x85, 0x25}) ? 0xA4 : 0xA2;
    } else {
      b[268] = 0xA0;
      b[269] = 0xA1;
    }
  }
  // Placed after all rules, so byte 267 ends as 1 whatever the page, the row or a rule put there.
  b[267] = 1;
}

// Must run after SelectFlashPartTiming, which zeroes byte 266 and sets byte 267 to 1; the OR then
// gives 0x11.
void CSlotDevice::ApplyFirmware11WaitState() {
  if (!FwIs(1, 1)) return;
  m_InfoBlock[266] = 0x40;
  m_InfoBlock[267] |= 0x10;
}

// Byte 188 is also a target of the part-table copy, so whichever of the two runs last decides its
// value.
void CSlotDevice::SetBbByteByMaker() {
  bool model = IsModel(W09) || IsModel(W13) || IsModel(W14);
  m_InfoBlock[188] = model && ident.flashId.maker == 0x98 ? 0x31 : 0;
}

int CSlotDevice::LimitWearLevelCycle(uint8_t* block) {
  // The cycle counts only when byte 282 carries the 0xEE marker that a row with a nonzero cycle
  // sets. A cycle of 1000 is cut to 250, while 200 stays.
  if (block[282] == 0xEE && Le16(block + 283) > 250) PutLe16(block + 283, 250);
  block[297] = 0x81;
  if (ident.flashId.maker == 0x98) block[299] = 0xA5;
  return 0;
}

}  // namespace trellon
