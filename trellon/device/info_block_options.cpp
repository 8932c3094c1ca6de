// The option steps of the information block: mode and product id, fixed
// timing, link options, wear levelling, copy-back and cache, hidden size
// and the partition boundary.
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/device/handle.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// The row is found with mode - 3, so mode 3 reads row 0 and mode 27 row 24. The code goes to byte
// 155; productLow is the low product id byte, used when SetModeProductId finds its three override
// bytes at 0xFF.
struct ModeRow {
  uint8_t code;
  uint8_t productLow;
};
// Modes 3 to 27. Mode 27 has no code of its own; 0 is used.
constexpr ModeRow kModes[25] = {
    {1, 0},     {2, 0x20},  {6, 0x20},  {7, 0x22},  {5, 0x21},  {4, 0x23},  {3, 0x30},
    {8, 0x20},  {9, 0x20},  {10, 0x21}, {11, 0x25}, {12, 0x24}, {13, 0},    {14, 0},
    {15, 0x20}, {16, 0x40}, {17, 0x26}, {18, 0},    {19, 0x27}, {20, 0x24}, {21, 0x55},
    {22, 0},    {23, 0},    {0, 0x23},  {0, 0},
};

// Compares only as many leading bytes as the list holds: three values leave the fourth ID byte
// free. The list must not be longer than the array behind id.
bool idIs(const uint8_t* id, std::initializer_list<uint8_t> bytes) {
  size_t i = 0;
  for (uint8_t b : bytes) {
    if (id[i++] != b) return false;
  }
  return true;
}

// Size of a file in sectors rounded up to a multiple of `unit`; -1 when the
// file cannot be opened.
int64_t imageSectors(const char* path, uint32_t unit) {
  if (!path || !*path) return -1;
  plat::HANDLE h = plat::CreateFile(path, plat::kGenericRead, plat::kFileShareRead,
                                    plat::kOpenExisting, plat::kFileAttributeNormal);
  if (h == plat::kInvalidHandleValue) return -1;
  uint64_t size = 0;
  bool ok = plat::GetFileSizeEx(h, &size);
  // Closed before the size result is looked at, so the failure return does not leak the handle.
  plat::CloseHandle(h);
  if (!ok) return -1;
  // Rounds up twice, first to 512-byte sectors and then to the unit, which must not be 0. A file
  // of 1049000 bytes is 2049 sectors, or 4096 with a unit of 2048. An empty file gives 0, which
  // callers do not take as a failure.
  uint64_t sectors = (size + 511) / 512;
  return static_cast<int64_t>((sectors + unit - 1) / unit * unit);
}

}  // namespace

// Byte 172 and the vendor id at 8 must be filled in before this runs. The mode code is written for
// modes 3 to 27, the product id only under one of the two built-in vendor ids, so a custom vendor
// id keeps the product id already in the block.
void CSlotDevice::SetModeProductId() {
  uint8_t* b = m_InfoBlock;
  uint8_t mode = b[172];
  // Keeps the index into kModes between 0 and 24; for other modes the block is not touched.
  if (mode < 3 || mode > 27) return;
  b[154] = 0;
  b[155] = kModes[mode - 3].code;
  uint16_t vid = Le16(b + 8);
  if (vid != VID_A && vid != VID_B) return;
  if (ident.deviceType == 19) {
    PutLe16(b + 10, 0x1A30);
    return;
  }
  if (!ident.flashLun && m_PdSlotFlag) {
    PutLe16(b + 10, 0x0280);
    return;
  }
  // One of bytes 174, 175 and 189 differing from 0xFF is enough to replace the table value with
  // 0x80.
  uint8_t low =
      (b[174] == 0xFF && b[175] == 0xFF && b[189] == 0xFF) ? kModes[mode - 3].productLow : 0x80;
  uint8_t high = 0;
  const uint16_t w = ident.modelWord;
  // Models not listed keep a high byte of 0. For W03 and W04 the high byte depends on the low one,
  // so low must be settled first. A W15 in mode 3 with no override gets 0x00 and 0x1E, the product
  // id 0x1E00.
  if (w == W17)
    high = 0x1F;
  else if (w == W15)
    high = 0x1E;
  else if (w == W14 || w == W16)
    high = 0x1D;
  else if (w == W13)
    high = 0x1A;
  else if (w == W09 || w == W12)
    high = 0x19;
  else if (w == W08)
    high = 0x16;
  else if (w == W18)
    high = 0x15;
  else if (w == W05 || w == W07 || w == W10)
    high = 0x14;
  else if (w == W06)
    high = 0x13;
  else if (w == W03 || w == W04)
    high = low == 0x80 ? 0x02 : 0x01;
  else if (w == W01 || w == W02 || w == W11)
    high = 0x01;
  if (w == W05 && (b[174] == 2 || b[174] == 3)) low = 0x80;
  b[10] = low;
  b[11] = high;
}

int CSlotDevice::SetFixedTiming() {
  uint8_t* b = m_InfoBlock;
  int power = paramInt("Advanced Configuration", "High Speed power consumption", 100) & 0xFF;
  // Limits the value to 50 to 250: a setting of 30 is stored as 50. This byte is written before
  // the firmware check, so it is set for firmware that skips the rest.
  b[254] = static_cast<uint8_t>(power < 50 ? 50 : power > 250 ? 250 : power);
  if (m_Firmware[6] != 4 && m_Firmware[6] != 5) return 0;
  // 255 stands for no setting. With another threshold the byte keeps what it held.
  if (paramInt("Advanced Configuration", "Threshold", 255) == 255) b[193] = 0xBD;
  if (ident.idPage[148] < 3) return 0;
  uint8_t x = 0xB0, y = 0xA0, z = 0xA1;
  // Device code 1 has a fixed set and ignores the Speed setting. For other parts, Speed 1 and 0
  // pick their own sets, while 2, the default, and other values keep the initial B0, A0, A1.
  if (ident.flashId.deviceCode == 1) {
    x = 0x90, y = 0xA0, z = 0xA1;
  } else {
    int speed = paramInt("Advanced Configuration", "Speed", 2);
    if (speed == 1)
      x = 0xA0, y = 0xA0, z = 0xA1;
    else if (speed == 0)
      x = 0xB0, y = 0xA1, z = 0xA2;
  }
  // SetCopyBackAndCache also writes 259 and 260 for one W13 case, so the order of the two steps
  // decides which values stay.
  b[258] = 1, b[259] = x, b[260] = 0, b[267] = 1, b[268] = y, b[269] = z;
  return 0;
}

int CSlotDevice::SetLinkOptions() {
  uint8_t* b = m_InfoBlock;
  PutLe16(b + 204, static_cast<uint16_t>(paramInt("Customize Info", "USB Link VID", VID_B)));
  PutLe16(b + 206, static_cast<uint16_t>(paramInt("Customize Info", "USB Link PID", 0x150F)));
  std::string link = paramText("Customize Info", "USB Link Product String", "Hi-Speed Link", 21);
  // The length byte tells where the text ends, since the rest of the field is not cleared. The LAN
  // string at 233 works the same way.
  b[208] = static_cast<uint8_t>(link.size());
  std::memcpy(b + 209, link.data(), link.size());
  PutLe16(b + 229, static_cast<uint16_t>(paramInt("Customize Info", "USB LAN VID", 0)));
  PutLe16(b + 231, static_cast<uint16_t>(paramInt("Customize Info", "USB LAN PID", 0)));
  std::string lan = paramText("Customize Info", "USB LAN Product String", "Virtual LAN", 21);
  b[233] = static_cast<uint8_t>(lan.size());
  std::memcpy(b + 234, lan.data(), lan.size());
  std::string sig =
      paramText("Customize Info", "USB Link Security Signature", "USB Link Security Signature", 32);
  // The signature has no length byte, so it is padded with spaces. The fill covers bytes 255 to
  // 286, where SetFixedTiming, SetWearLeveling and SetCopyBackAndCache store bytes too, such as
  // 258, 270 and 282; the step that runs last wins.
  std::memset(b + 255, ' ', 32);
  std::memcpy(b + 255, sig.data(), sig.size());
  // Comes after the settings are stored, so under VID_B a "USB Link PID" from the parameter file
  // is overridden.
  if (Le16(b + 204) == VID_B) PutLe16(b + 206, 0x150F);
  return 0;
}

void CSlotDevice::SetW13Bytes280() {
  if (IsModel(W13) && FwIs(3, 0) && ident.rdPage[12] == 'A' && (FlashTypeByte() & 3) == 3) {
    m_InfoBlock[280] = 0xEA;
    m_InfoBlock[281] = 0;
  }
}

// Works in three stages that may overwrite one another: clear, preset for certain F1 parts, then
// the values from the parameter file. Moving a stage changes the result.
void CSlotDevice::SetWearLeveling() {
  uint8_t* b = m_InfoBlock;
  const uint8_t rev = ident.rdPage[12];
  const uint8_t pageClass = PageClass();
  const bool w13 = IsModel(W13);
  // Has to come first. W13 firmware 6.0 with page class 1 is cleared here and then gets the
  // settings below; with page class 3 neither f1 nor f2 lets it through, so without the F1 preset
  // it stays off.
  bool clear =
      IsModel(W08) || IsModel(W09) ||
      (w13 && (m_Firmware[0] < 5 || FwIs(5, 0) || (FwIs(5, 1) && rev == 'A') ||
               (FwIs(5, 1) && rev == 'B' && pageClass == 3) ||
               (FwIs(5, 2) && rev == 'A' && pageClass != 2) || (FwIs(6, 0) && pageClass != 2)));
  if (clear) b[282] = b[288] = 0;
  const FlashIdRecord& rec = ident.flashId;
  // These values last only if the settings stage is skipped, which for firmware 6.0 means page
  // class 3 and up, or class 2 with 0x0410 in the word at rdPage 6.
  if (w13 && FwIs(6, 0) && (rec.maker == 0x51 || rec.maker == 0xC1) && rec.readId[0] == 0xF1) {
    b[282] = 0xEE, b[283] = 0x1E, b[284] = 0x00, b[288] = 0xEC;
  }
  bool f1 = (w13 && (FwIs(5, 1) || (FwIs(5, 2) && (rev == 'A' || rev == 'B')) || FwIs(6, 0) ||
                     FwIs(7, 0))) ||
            IsModel(W14) || IsModel(W16) || IsModel(W15);
  bool f2 = (w13 && ((FwIs(5, 2) && rev == 'B') || FwIs(7, 0))) || IsModel(W14) || IsModel(W16) ||
            IsModel(W15) || IsModel(W17);
  bool write = false;
  // f2 lets more page classes through than f1. A W15 with class 2 and the word 0x0410 fails the
  // first test but passes the second; W13 firmware 6.0 is in f1 only and is left out.
  if (f1 && (pageClass < 2 || (pageClass == 2 && Le16(ident.rdPage + 6) != 0x0410))) {
    write = true;
  } else if (f2 && pageClass != 4 && pageClass < 7) {
    write = true;
  }
  if (!write) return;
  // 0xEE means on and 0 off. The default cycle 279 is 0x0117, stored as 0x17 in byte 283 and 0x01
  // in 284.
  b[282] = paramInt("Advanced Configuration", "Disable wear leveling", 0) != 0 ? 0 : 0xEE;
  PutLe16(b + 283, static_cast<uint16_t>(
                       paramInt("Advanced Configuration", "Wear leveling command cycle", 279)));
  b[288] = paramInt("Advanced Configuration", "Disable password wear leveling", 0) != 0 ? 0 : 0xEC;
  if (b[282] == 0xEE) b[173] = 0;
}

// Bytes 192 and 270 are settled by a list of rules that do not exclude each other: a later match
// overwrites an earlier one, and the parameter file comes last. The order of the rules is
// therefore part of their meaning.
void CSlotDevice::SetCopyBackAndCache() {
  uint8_t* b = m_InfoBlock;
  const FlashIdRecord& rec = ident.flashId;
  const uint8_t* id = rec.readId;  // ID bytes 1-4
  const uint8_t m = rec.maker;
  const uint8_t pageClass = PageClass();
  const bool w13 = IsModel(W13), w14 = IsModel(W14), w09 = IsModel(W09);
  // True when bits 4 and 5 of the second ID byte read 1, as in 0x10, 0x90 or 0xD1.
  const bool bits45 = ((id[1] >> 4) & 3) == 1;
  auto dc = [&](uint8_t x) { return id[0] == x; };
  if (w13 && (FwIs(3, 0) || FwIs(7, 0)) && m == 0xEC && !(id[1] & 0x80)) {
    b[270] = 0xCD;
    if (dc(0xDA) || dc(0xF1)) b[192] = 12;
  }
  if ((w09 || w13 || (w14 && m_Firmware[0] == 1)) && m == 0xEC &&
      idIs(id, {0xDA, 0x10, 0x95, 0x44})) {
    b[192] = 12, b[270] = 0xCD;
  }
  const bool early = w13 || (w14 && (FwIs(1, 0) || FwIs(1, 1)));
  if (early && m == 0xEC && idIs(id, {0xDA, 0x10, 0x95})) b[192] = 12, b[270] = 0xCD;
  if (early && m == 0xEC && (dc(0xF1) || dc(0xDA)) && bits45) b[270] = 0xCD;
  // Writes zeros instead of just skipping, so values already in the block do not survive for
  // firmware 2.0.
  if (w14 && FwIs(2, 0) && m == 0xEC && idIs(id, {0xDA, 0x10, 0x95, 0x44})) b[192] = 0, b[270] = 0;
  if (w13 && (m_Firmware[0] == 5 || FwIs(6, 0)) && m == 0xEC && (dc(0xF1) || dc(0xDA)) && bits45) {
    b[192] = 12;
  }
  if ((w09 || w13 || (w14 && FwIs(1, 1))) && m == 0x2C && bits45) b[192] = 12;
  if ((w09 || w13 || (w14 && (FwIs(1, 0) || FwIs(1, 1)))) && m == 0x2C && pageClass == 2 &&
      bits45) {
    b[192] = 12;
  }
  if (w14 && FwIs(1, 1) && m == 0x2C && dc(0xDC) && id[2] == 0x15) b[192] = 12;
  if ((m == 0x51 || m == 0xC1) && dc(0xF1)) b[192] = 0, b[270] = 0xCD;
  if (w13 && FwIs(7, 0) && (FlashTypeByte() & 3) != 3 && ident.idPage[173] > 1) {
    b[259] = 0xD0, b[260] = 0x11;
  }
  if (w13 && FwIs(7, 0) && m == 0x98 && (dc(0xDA) || dc(0xDC))) b[192] = 12;
  if (w13 && m == 0xEC && idIs(id, {0x76, 0x5A, 0x3F})) b[192] = 12;
  // Ignores the low two bits of the fourth byte, so 0x54 to 0x57 all match 0x54. Each list must
  // hold four values, as e[3] is read without a length check.
  auto id4Masked = [&](std::initializer_list<uint8_t> x) {
    const uint8_t* e = x.begin();
    return id[0] == e[0] && id[1] == e[1] && id[2] == e[2] && (id[3] & 0xFC) == (e[3] & 0xFC);
  };
  bool dc909554 = m == 0x2C && id4Masked({0xDC, 0x90, 0x95, 0x54});
  if (dc909554 && w14 && FwIs(1, 0)) b[192] = 12;
  // Takes back an earlier rule. With 0x90 as second byte bits45 is true, so the maker 0x2C rule
  // has already put 12 here for W14 firmware 1.1.
  if (dc909554 && w14 && FwIs(1, 1)) b[192] = 0;
  if (w14 && (FwIs(4, 0) || FwIs(4, 1) || FwIs(4, 3)) && m == 0x2C &&
      (id4Masked({0xDC, 0x90, 0x95, 0x54}) || id4Masked({0xD3, 0xD1, 0x95, 0x58}))) {
    b[192] = 0, b[270] = 0xCD;
  }
  if (m == 0x2C && pageClass == 3) b[270] = 0xCD;
  if (m == 0x89 && pageClass == 3) b[270] = 0xCD;
  if (((IsModel(W15) && m_Firmware[0] == 1 && m_Firmware[1] < 0x0A) ||
       (IsModel(W17) && m_Firmware[0] == 1 && m_Firmware[1] < 2)) &&
      m == 0xEC && (id[1] & 0x80)) {
    b[270] = 0xCD;
  }
  // kNoOptionValue is the default, so without a setting the result of the rules stands. Other
  // values replace it, cut to a byte.
  uint32_t copyback = static_cast<uint32_t>(
      paramInt("Advanced Configuration", "Disable copyback", static_cast<int>(kNoOptionValue)));
  if (copyback != kNoOptionValue) b[192] = static_cast<uint8_t>(copyback);
  uint32_t cache = static_cast<uint32_t>(
      paramInt("Advanced Configuration", "Cache", static_cast<int>(kNoCacheValue)));
  // Only 0 and 205, which is 0xCD, are accepted; other numbers leave the byte as the rules set it.
  if (cache == 0 || cache == 205) b[270] = static_cast<uint8_t>(cache);
}

void CSlotDevice::SetCacheRead() {
  if (!IsModel(W15) && !IsModel(W17)) SetBbByteByMaker();
  // Read after the maker step, so a setting has the last word on byte 188.
  uint32_t v = static_cast<uint32_t>(
      paramInt("Advanced Configuration", "Cache Read", static_cast<int>(kNoOptionValue)));
  if (v != kNoOptionValue) m_InfoBlock[188] = static_cast<uint8_t>(v);
}

void CSlotDevice::SetHiddenSize() {
  uint32_t k1 = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size KB", 0));
  // The KB setting wins; this one counts in MB and is read only when the first is 0. If both are
  // 0, m_HiddenSize and the block stay as they are.
  if (k1 == 0) k1 = static_cast<uint32_t>(paramInt("Configuration", "Hidden Size", 0)) * 1024u;
  if (k1 == 0) return;
  const int64_t C = ident.totalSectors;
  const int64_t B = m_Params.partitionBoundary;
  const uint32_t U = ident.sectorUnit > 0 ? static_cast<uint32_t>(ident.sectorUnit) : 1;
  const uint32_t K = static_cast<uint32_t>(ident.alignMask);
  const bool align = ident.align4k != 0;
  const bool w07 = IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 0x14;
  const bool family = IsModel(W09) || IsModel(W13) || IsModel(W14) || IsModel(W16) ||
                      IsModel(W15) || IsModel(W17) || IsModel(W12) || w07;
  uint64_t H = 2ull * k1;
  // Sectors left after the boundary and a reserve of 2048. Signed, because a large boundary can
  // push it below zero.
  int64_t t = C - B - 2048;
  bool form1 =
      (family || IsModel(W05) || (IsModel(W08) && m_Firmware[6] == 1)) && m_Params.iniMode == 23;
  bool form2 = !form1 && (family || (IsModel(W08) && FwAtLeast(1, 2) && m_Firmware[6] == 0));
  if (form1) {
    if (t <= 0) {
      H = 0;
    } else {
      if (static_cast<uint64_t>(t) < H * U) H = (static_cast<uint64_t>(t) / U) & K;
      if (align) {
        // H counts groups of U sectors here, hence the H * U comparisons. With t 40000, U 4 and H
        // 9000, rounding up gives 12288, which needs 49152 sectors, so one step back leaves 8192.
        H = (H + 4095) / 4096 * 4096;
        if (H && static_cast<uint64_t>(t) < H * U) H -= 4096;
      }
    }
  } else if (form2) {
    uint64_t room = t > 0 ? static_cast<uint64_t>(t) : 0;
    if (room < H) H = room;
    uint64_t unit = align ? 4096 : 2048;
    // With 5000 sectors of room and a unit of 2048, a larger request is cut to 5000, rounded up to
    // 6144 and taken back to 4096. A nonzero H is at least one unit by then, so the subtraction
    // cannot wrap.
    H = (H + unit - 1) / unit * unit;
    if (H && room < H) H -= unit;
  } else {
    return;
  }
  m_HiddenSize = static_cast<uint32_t>(H);
  if (H > 0) {
    m_InfoBlock[502] = SIG2[0];
    m_InfoBlock[503] = SIG2[1];
    PutBe32(m_InfoBlock + 504, static_cast<uint32_t>(H));
  }
}

// Chooses the boundary by iniMode and stores it in both m_Params and the block. A missing image
// returns -1 before either is changed. SetHiddenSize reads the boundary from m_Params, so it sees
// the new value only when it runs after this.
int CSlotDevice::SetBoundaryFromImages() {
  const uint32_t G = ident.align4k ? 4096 : 2048;
  uint32_t B = m_Params.partitionBoundary;
  const uint8_t mode = m_Params.iniMode;
  auto missing = [&] {
    m_MessageText = LetterMessage(msg::kBinaryCodeNotFound, "!\r\n");
    m_Report->Append(StationReportPath(), m_MessageText);
    return -1;
  };
  if (mode == 4 || mode == 10) {
    // unchanged
  } else if (mode == 21) {
    int64_t s = imageSectors(m_Params.cdromImage, G);
    if (s < 0) return missing();
    B = static_cast<uint32_t>(s);
  } else if (mode == 14) {
    std::string hdd = paramText("Misc", "HDD Image", "", 259);
    int64_t cd = imageSectors(m_Params.cdromImage, G);
    int64_t hd = imageSectors(hdd.c_str(), G);
    if (cd < 0 || hd < 0) return missing();
    // Twice the larger image: 4096 and 6144 sectors give 12288. An empty "HDD Image" setting
    // counts as a missing file.
    B = static_cast<uint32_t>(2 * (cd > hd ? cd : hd));
  } else {
    const int64_t C = ident.totalSectors;
    const int64_t U = ident.sectorUnit > 0 ? ident.sectorUnit : 1;
    // Signed 64-bit arithmetic lets the difference go negative. With 2000000 sectors, U 1 and G
    // 2048, a boundary of 3000000 becomes 1997952 and is masked down to 1996800.
    if (C - int64_t{B} * U - G < 0) {
      int64_t v = (C - G) / U;
      if (v < 0) v = 0;
      B = static_cast<uint32_t>(v) & (ident.align4k ? ~0xFFFu : ~0x7FFu);
    }
    // Matters for a boundary that did fit: 5000 becomes 6144 with G 2048. One that was cut above
    // is already a multiple of G.
    B = (B + G - 1) / G * G;
  }
  m_Params.partitionBoundary = B;
  PutBe32(m_InfoBlock + 508, B);
  return 0;
}

}  // namespace trellon
