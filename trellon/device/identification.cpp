// Controller and flash identification: flash ID, controller status, the RD
// page's layout or the geometry table, the expected size X_Size, the
// capacity of drives that report it in the flash-ID reply, the copy of the
// drive record and the lock-switch test.
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "trellon/device/byte_order.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/message_ids.h"
#include "trellon/device/one_of.h"
#include "trellon/device/slot_device.h"

namespace trellon {
namespace {

using namespace controller;

// Sizes from 4 to 1024 that are powers of two. ComputeXSize turns its result to 0 for others, so
// 96 gives no size.
bool isChipSize(uint32_t mb) {
  for (uint32_t s : {4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u}) {
    if (mb == s) return true;
  }
  return false;
}

// Whole gigabytes of a sector count, rounded up, at full width.
uint64_t gigabytesOf(uint32_t sectors) {
  // 1 GB is 2^21 sectors of 512 bytes, so 0x400000 sectors give 2 and 0x400001 give 3. Widening
  // before the addition keeps a count near 2^32 from wrapping to a small number.
  return (uint64_t{sectors} + (1u << 21) - 1) >> 21;
}

// Stops at the first zero byte, at srcSize or at N - 1, so a source field that fills its array
// without a terminator is still read within bounds. The rest of dst is zeroed, which terminates it
// and removes the tail of a longer earlier text.
template <size_t N>
void copyText(char (&dst)[N], const char* src, size_t srcSize) {
  size_t n = 0;
  while (n < srcSize && n < N - 1 && src[n]) ++n;
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, N - n);
}

}  // namespace

// Both outputs are cleared first, so a model that matches neither branch reports 0 and 0.
// GetDeviceInfo calls this when the ID page has version 0.
int CSlotDevice::GetFirmwareFlags(uint8_t* lunKind, uint8_t* lunSubkind) {
  *lunKind = 0;
  *lunSubkind = 0;
  if (IsModel(W06)) {
    *lunKind = m_Firmware[6] == 7 ? 1 : 0;
  } else if (IsModel(W01) || IsModel(W02)) {
    // Only the high half of the byte counts: 0x93 passes, 0x83 does not.
    if ((m_Firmware[1] >> 4) == 9) {
      *lunKind = 1;
      uint8_t y = m_Firmware[3], m = m_Firmware[4], d = m_Firmware[5];
      // Compares three bytes in order of weight, the limit included: 3, 3, 18 is early and 3, 3,
      // 19 is not.
      bool early = y < 3 || (y == 3 && m < 3) || (y == 3 && m == 3 && d <= 18);
      *lunSubkind = early ? 2 : 0;
    }
  }
  return 0;
}

// Flash ID with 15 retries 25 ms apart; 0 or the last status.
int CSlotDevice::retryFlashId(uint8_t* reply) {
  // Makes up to 16 attempts; a drive that refuses them all costs 15 * 25 = 375 ms of sleep before
  // its last status is returned.
  int r = GetFlashId(Letter(), reply);
  for (int i = 0; i < 15 && r != 0; ++i) {
    plat::Sleep(25);
    r = GetFlashId(Letter(), reply);
  }
  return r;
}

// Fills ident.flashId in stages: the flash ID, the controller status, then the layout from the RD
// page or, when that page is not valid, from DecodeFlashGeometry. A failing stage returns at once
// and leaves what earlier stages stored. Results are 0, -3 for the flash ID, -2 for the status, -4
// for a zero count, -8 for W15 without a valid RD page, -1 for an unknown layout, or the status of
// the RD read.
int CSlotDevice::GetFlashDetails() {
  FlashIdRecord& rec = ident.flashId;
  // One byte holds two values: the high half selects among geometry alternatives, the low half the
  // divisor for countPerDie. 0x24 means class 2 and type 4.
  const uint8_t cellClass = ident.idPage[396] >> 4;
  const uint8_t cellType = ident.idPage[396] & 0x0F;
  // Models outside this list are not asked, and rec.maker and rec.readId then keep their former
  // values.
  bool sendsFlashId = (IsModel(W08) && FwAtLeast(1, 1)) ||
                      OneOf(ident.modelWord, {W09, W13, W14, W16, W15, W17, W12}) ||
                      (IsModel(W07) && FwAtLeast(3, 0x17));
  if (sendsFlashId) {
    // Zeroed because the failure trace prints the first six bytes even when the drive sent none.
    uint8_t reply[512] = {};
    if (retryFlashId(reply) != 0) {
      plat::Trace("%c: get flash ID failed: %02X %02X %02X %02X %02X %02X\r\n", Letter(), reply[0],
                  reply[1], reply[2], reply[3], reply[4], reply[5]);
      return -3;
    }
    if (IsModel(W14) && m_Firmware[0] == 4 && (cellClass == 3 || cellClass == 5)) {
      // The replaced byte lands in rec.readId[4], since the copy below starts at reply + 1. The RD
      // page tested here is the one already held in ident; this call reads it anew further down.
      reply[5] = Le16(ident.rdPage + 6) == 0x0410 ? 0x12 : 0x11;
    }
    rec.maker = reply[0];
    std::memcpy(rec.readId, reply + 1, 8);
  }
  // Cleared once the flash ID stage has passed. GetDeviceInfo refills it from ident.flashId for a
  // drive with flashLun set, so a failure in a later stage leaves the copy blank.
  m_FlashIdCopy = FlashIdRecord{};

  uint8_t status[8] = {};
  int r = ReadControllerStatus(Letter(), 1, status);
  // Same pattern as retryFlashId: one attempt, then up to 15 more, 25 ms apart.
  for (int i = 0; i < 15 && r != 0; ++i) {
    plat::Sleep(25);
    r = ReadControllerStatus(Letter(), 1, status);
  }
  if (r != 0) {
    plat::Trace("%c: get status failed\r\n", Letter());
    return -2;
  }
  m_FlashCount = status[7];
  if (m_FlashCount == 0) {
    plat::Trace("%c: zero flash count\r\n", Letter());
    return -4;
  }
  rec.deviceCode = status[6];
  rec.flashCount = status[7];
  rec.countPerDie = status[7];
  // Integer division: a count of 4 gives 2 for type 1 and 1 for type 4, while a count of 2 gives 0
  // for type 4. Types not listed keep the full count.
  switch (cellType) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
      rec.countPerDie /= 2;
      break;
    case 4:
    case 8:
      rec.countPerDie /= 4;
      break;
    default:
      break;
  }

  r = ReadNamedPage(Letter(), "RD", ident.rdPage);
  if (r != 0) {
    SetError(msg::kReadInfoPageError, LetterMessage(msg::kReadInfoPageError, "\r\n"));
    return r;
  }
  const uint8_t* rd = ident.rdPage;
  // A valid page supplies the layout itself, and details = 1 tells ComputeXSize to work from this
  // page instead of the chip size.
  if (rd[0] == kRdPageValid) {
    rec.pageKind = 1;
    rec.zones = rd[1];
    rec.blocksPerZone = Le16(rd + 2);
    rec.pagesPerBlock = Le16(rd + 4);
    // The chip size comes from the ID page's code, not from the RD page. For device type 19 this
    // call sends the flash ID command again.
    rec.chipMB = GetFlashSizeMB(ident.idPage[172]);
    // 2048 pages of 512 bytes make 1 MB, hence the shift by 11: 2 zones * 1024 blocks * 64 pages =
    // 131072 pages, or 64 MB. The product is taken in 64 bits because the three page values can
    // exceed 32. With rd[18] equal to 2, rdSizeMB is left as it was.
    if (rd[18] != 2) {
      rec.rdSizeMB = static_cast<uint32_t>(
          (uint64_t{rec.zones} * rec.blocksPerZone * rec.pagesPerBlock) >> 11);
    }
    rec.details = 1;
    bool layout = rd[13] == 0xAC || rd[13] == 0xAD || rd[13] == 0xDD;
    bool w09 = IsModel(W09) && ((m_Firmware[6] == 2 && FwIs(1, 2)) ||
                                (m_Firmware[6] == 0 && (FwIs(1, 2) || FwIs(1, 4))) || rd[511] >= 2);
    bool later = OneOf(ident.modelWord, {W13, W14, W16, W15, W17}) && rd[511] >= 2;
    // The layout byte must match and one of the three model conditions must hold. GetDeviceInfo
    // then computes X_Size even for a drive without flashLun.
    rec.wholeCylinder = layout && (IsModel(W07) || w09 || later) ? 1 : 0;
    return 0;
  }
  // W15 does not fall back on the table: without a valid RD page its identification fails.
  if (IsModel(W15)) {
    SetError(msg::kReadInfoPageError, LetterMessage(msg::kReadInfoPageError, "\r\n"));
    return -8;
  }
  plat::Trace("Find flash details with old method\r\n");
  return DecodeFlashGeometry(&rec, cellClass);
}

// Looks the layout up by device code and, for some codes, by cell class too. The record is written
// after a row is found, so a result of -1 leaves its layout fields untouched.
int CSlotDevice::DecodeFlashGeometry(FlashIdRecord* record, uint8_t cellClass) {
  struct Geometry {
    uint8_t zones;
    uint32_t blocks;
    uint32_t pages;
    // Held apart from the other columns because their product does not always give it: 0xC1 has 1
    // * 1024 * 64 = 65536 pages for 128 MB, while 0x75 has the same number of pages for 32 MB.
    uint32_t mb;
    uint8_t kind;
  };
  const uint8_t a = m_SelectorA;
  const uint8_t b = m_SelectorB;
  Geometry g{};
  bool known = true;
  switch (record->deviceCode) {
    case 0x6E:
    case 0xE8:
    case 0xEC:
      // Kind 2 rows have half the bytes per page of the small kind 1 rows: 4096 pages for 1 MB are
      // 256 bytes each, against 8192 pages for 4 MB, or 512 each, at 0x6B.
      g = {1, 256, 16, 1, 2};
      break;
    case 0x64:
    case 0xEA:
      g = {1, 512, 16, 2, 2};
      break;
    case 0x6B:
    case 0xE3:
    case 0xE5:
      g = {1, 512, 16, 4, 1};
      break;
    case 0xD6:
    case 0xE6:
      g = {1, 1024, 16, 8, 1};
      break;
    case 0x73:
      g = {1, 1024, 32, 16, 1};
      break;
    case 0x58:
    case 0x75:
      g = {2, 1024, 32, 32, 1};
      break;
    case 0x66:
    case 0x76:
      // Both alternatives hold 131072 pages, as 2 * 1024 * 64 or 4 * 1024 * 32. The class changes
      // the split into zones and blocks, not the size.
      g = cellClass == a ? Geometry{2, 1024, 64, 64, 1} : Geometry{4, 1024, 32, 64, 1};
      break;
    case 0x79:
      g = cellClass == a ? Geometry{4, 1024, 64, 128, 1} : Geometry{8, 1024, 32, 128, 1};
      break;
    case 0xC1:
    case 0xF1:
      g = {1, 1024, 64, 128, 1};
      break;
    case 0x01:
      g = {8, 1024, 32, 128, 1};
      break;
    case 0xCA:
      g = {2, 1024, 256, 256, 1};
      break;
    case 0x71:
      g = {4, 1024, 256, 256, 1};
      break;
    case 0xCC:
      g = {4, 1024, 256, 512, 1};
      break;
    case 0xDA:
      // Each alternative multiplies to 524288 pages, or 256 MB. The test against b comes first and
      // wins when b equals a or 2; a class that matches nothing makes the code unknown.
      if (cellClass == b)
        g = {4, 1024, 128, 256, 1};
      else if (cellClass == a || cellClass == 2)
        g = {2, 1024, 256, 256, 1};
      else if (cellClass == 3)
        g = {1, 1024, 512, 256, 1};
      else
        known = false;
      break;
    case 0xDC:
      if (cellClass == b)
        g = {8, 1024, 128, 512, 1};
      else if (cellClass == a || cellClass == 2)
        g = {4, 1024, 256, 512, 1};
      else if (cellClass == 3)
        g = {1, 1024, 1024, 512, 1};
      else
        known = false;
      break;
    case 0xD3:
    case 0xD5:
    case 0xD7: {
      uint32_t mb = record->deviceCode == 0xD3 ? 1024 : record->deviceCode == 0xD5 ? 2048 : 4096;
      // Zones follow from the size so that the pages fit it: 1024 MB gives 8 zones of 1024 * 256
      // pages or 2 zones of 1024 * 1024. The largest result, 4096 / 128 = 32, fits the byte.
      uint8_t zones2 = static_cast<uint8_t>(mb / 128);
      uint8_t zones3 = static_cast<uint8_t>(mb / 512);
      if (cellClass == 2)
        g = {zones2, 1024, 256, mb, 1};
      else if (cellClass == 3)
        g = {zones3, 1024, 1024, mb, 1};
      else
        known = false;
      break;
    }
    default:
      known = false;
      break;
  }
  if (!known) {
    // No row (or no alternative of the row for this cell class): the layout
    // is unknown.
    m_MessageText += plat::LoadString(msg::kUnknownFlashId) + "\n";
    return -1;
  }
  record->zones = g.zones;
  record->blocksPerZone = g.blocks;
  record->pagesPerBlock = g.pages;
  record->chipMB = g.mb;
  record->pageKind = g.kind;
  return 0;
}

// Returns 0 for an unknown code or a failed query, and TestLockSwitch treats that as an error.
// Device type 19 ignores the code and asks the drive on each call, which can sleep up to 375 ms.
uint32_t CSlotDevice::GetFlashSizeMB(uint8_t code) {
  if (ident.deviceType == 19) {
    uint8_t reply[512] = {};
    if (retryFlashId(reply) != 0) return 0;
    uint32_t n = Le32(reply);
    if (n == 0) return 0;
    uint64_t gb = gigabytesOf(n);
    return gb > 40 ? 0 : static_cast<uint32_t>(gb * 1024);
  }
  // These codes are not the same set as the rows of DecodeFlashGeometry: 0x29 and 0xB3 appear only
  // here, 0x6E only there. A new code may need both.
  switch (code) {
    case 0x6B:
    case 0xE3:
    case 0xE5:
      return 4;
    case 0xE6:
      return 8;
    case 0x73:
      return 16;
    case 0x75:
      return 32;
    case 0x66:
    case 0x76:
    case 0x9E:
      return 64;
    case 0x01:
    case 0x79:
    case 0xA1:
    case 0xC1:
    case 0xF1:
      return 128;
    case 0x71:
    case 0xCA:
    case 0xDA:
      return 256;
    case 0x29:
    case 0xCC:
    case 0xDC:
      return 512;
    case 0xB3:
    case 0xC3:
    case 0xD3:
      return 1024;
    case 0xB5:
    case 0xC5:
    case 0xD5:
      return 2048;
    case 0xB7:
    case 0xD7:
      return 4096;
    default:
      return 0;
  }
}

// Takes the size from the RD page when details is set, else from chipMB and model rules, then
// stores X_Size and the matching geometry. An unknown size is stored as 0, which also gives 0
// cylinders.
void CSlotDevice::ComputeXSize(uint32_t chipMB) {
  const FlashIdRecord& rec = ident.flashId;
  const uint8_t* rd = ident.rdPage;
  // Drive values can multiply past 32 bits; such a size is unknown (0).
  uint64_t size = 0;
  if (rec.details) {
    plat::Trace("%c: 1: %x 2: %x 4: %x d: %02X 15: %x 19: %x 1d: %x 23: %x\r\n", Letter(), rd[1],
                Le16(rd + 2), Le16(rd + 4), rd[13], Le16(rd + 21), Le16(rd + 25), Le16(rd + 29),
                rd[35]);
    bool sw2 = rd[16] == 'S' && rd[17] == 'W' && rd[18] == 2;
    // These drives keep their block counts elsewhere in the page, so the zones * blocks * pages
    // product in the last branch is not used for them.
    if (sw2 || (IsModel(W13) && FwIs(7, 0))) {
      if (rd[13] == 0xAD || rd[13] == 0xDD) {
        // The count at rd + 25 serves one flash; the one at rd + 29 is added only when exactly two
        // are present.
        size = (uint64_t{Le16(rd + 25)} + (rec.flashCount == 2 ? Le16(rd + 29) : 0)) * Le16(rd + 4);
      } else {
        size = uint64_t{Le16(rd + 21)} * rd[35] * Le16(rd + 4);
      }
    } else {
      size = uint64_t{rec.zones} * rec.blocksPerZone * rec.pagesPerBlock;
    }
  } else {
    plat::Trace("calculate X_Size\r\n");
    uint64_t mb = chipMB;
    if (IsModel(W08)) {
      // In the rules below the factors are KB counted per MB of chip size; doubling further down
      // turns them into sectors.
      if (ident.lunKind == 1 || ident.lunKind == 3 || ident.lunSubkind == 2) {
        size = mb * 952;
      } else {
        // Starts from the expected size in the parameters, not from chipMB, though chipMB must
        // still pass isChipSize below.
        size = uint64_t{m_Params.expectedFlashSize} *
               (m_Firmware[0] == 1 && m_Firmware[1] >= 2 ? 984 : 992);
      }
    } else if (rec.deviceCode == 1) {
      // For device code 1, models other than W07 and W10 keep a size of 0.
      if (IsModel(W07)) {
        size = mb * 952;
      } else if (IsModel(W10)) {
        size = mb * 984;
        if (m_Firmware[0] < 3 || (m_Firmware[0] == 3 && m_Firmware[1] < 0x12)) size = mb * 952;
        // At exactly this firmware the drive's own capacity decides between the two factors. READ
        // CAPACITY returns the last sector's address, so n + 1 is the count: a multiple of 952
        // selects 952, another value keeps 984, and a zero reply makes the size unknown.
        if (FwIs(3, 0x12)) {
          uint8_t capacity[8] = {};
          ReadCapacity(Letter(), capacity);
          uint32_t n = Be32(capacity);
          if (n == 0) {
            size = 0;
          } else if ((uint64_t{n} + 1) % 952 == 0) {
            size = mb * 952;
          }
        }
      }
    } else if (mb <= 32 && (IsModel(W01) || IsModel(W02) || IsModel(W03) || IsModel(W04))) {
      size = mb * 1000;
    } else if ((ident.lunKind == 1 || ident.lunKind == 3) && ident.lunSubkind == 2) {
      size = mb * 952;
    } else {
      size = mb * 992;
    }
    // Order does not change the result here, but each step must run: 128 MB * 992 = 126976 KB,
    // doubled to 253952 sectors, times idPage[173] = 2 gives 507904. A zero in idPage[173] makes
    // the size 0.
    size *= 2;
    if (!isChipSize(chipMB)) size = 0;
    size *= ident.idPage[173];
  }
  X_Size = size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
  SetDiskGeometry(Letter(), X_Size);
}

// 65536 sectors give 2 heads and 1024 cylinders; 1000000 give 16 heads and 1953 cylinders. Sectors
// that do not fill a cylinder are dropped by the division.
void CSlotDevice::SetDiskGeometry(char, uint32_t totalSectors) {
  m_GeomSectorsPerTrack = 32;
  m_GeomHeads = totalSectors <= 65536 ? 2 : 16;
  m_GeomCylinders = totalSectors / 32 / m_GeomHeads;
}

// Runs the whole identification and reports each failure of GetFlashDetails as -128 with a
// hardware error, so the exact cause is lost to callers.
int CSlotDevice::GetDeviceInfo(int, int) {
  // The flags are derived from the firmware bytes only for page version 0, and not when a subkind
  // is already known. W03 and W04 have the kind forced to 0 afterwards.
  if (ident.pageVersion == 0) {
    if (ident.lunSubkind == 0) GetFirmwareFlags(&ident.lunKind, &ident.lunSubkind);
    if (IsModel(W03) || IsModel(W04)) ident.lunKind = 0;
  }
  if (GetFlashDetails() != 0) {
    SetError(msg::kHardwareError, LetterMessage(msg::kHardwareError, "\r\n"));
    return -128;
  }
  if (ident.flashId.wholeCylinder) ComputeXSize(ident.flashId.chipMB);
  // Without flashLun the totals in ident stay as they were, even if X_Size was just computed.
  if (ident.flashLun) {
    m_FlashIdCopy = ident.flashId;
    ComputeXSize(m_FlashIdCopy.chipMB);
    ident.totalSectors = X_Size;
    ident.cylinders = m_GeomCylinders;
    ident.heads = m_GeomHeads;
    ident.sectorsPerTrack = m_GeomSectorsPerTrack;
  }
  return 0;
}

// Takes the capacity from the first four bytes of the flash-ID reply, without reading status or
// the RD page. Returns -3 when the drive does not answer, -4 for a zero count and -5 above 40 GB;
// on these paths ident and X_Size are unchanged.
int CSlotDevice::GetIdCapacity(int, int) {
  auto fail = [this](int code) {
    // The message text member keeps what it held.
    std::string keep = m_MessageText;
    SetError(msg::kHardwareError, plat::LoadString(msg::kHardwareError) + "!\r\n");
    m_MessageText = keep;
    return code;
  };
  uint8_t reply[512] = {};
  if (retryFlashId(reply) != 0) return fail(-3);
  uint32_t n = Le32(reply);
  if (n == 0) return fail(-4);
  uint64_t gb = gigabytesOf(n);
  // Rounding up makes the limit exact: 40 * 2^21 sectors pass, and one sector more counts as 41
  // GB.
  if (gb > 40) return fail(-5);
  FlashIdRecord& rec = ident.flashId;
  rec.chipMB = static_cast<uint32_t>(gb * 1024);
  // The reply's capacity is the drive's expected size.
  X_Size = n;
  if (ident.flashLun) {
    m_FlashIdCopy.chipMB = rec.chipMB;
    SetDiskGeometry(Letter(), n);
    ident.totalSectors = n;
    ident.cylinders = m_GeomCylinders;
    ident.heads = m_GeomHeads;
    ident.sectorsPerTrack = m_GeomSectorsPerTrack;
  }
  // These four values must be saved before the reset below, which returns the maker, the device
  // code and the layout to their defaults.
  uint32_t chip = rec.chipMB;
  uint8_t details = rec.details;
  uint8_t perDie = rec.countPerDie;
  uint8_t whole = rec.wholeCylinder;
  rec = FlashIdRecord{};
  rec.details = details;
  rec.countPerDie = perDie;
  rec.wholeCylinder = whole;
  rec.chipMB = chip;
  rec.rdSizeMB = chip;
  m_FlashCount = 0;
  return 0;
}

// Replaces this device's identity and settings with those of the record. Texts go through
// copyText, since a record field may lack a terminator; binary arrays are copied at the
// destination's size, so the record's arrays must be at least as large.
void CSlotDevice::LoadDriveRecord(const DriveRecord& r) {
  std::memset(m_SerialDescriptorCopy, 0, sizeof m_SerialDescriptorCopy);
  m_SlotText.clear();
  ident = r.head;
  std::memcpy(m_Firmware, r.firmware, sizeof m_Firmware);
  std::memcpy(m_QcVersion, r.qcVersion, sizeof m_QcVersion);
  std::memcpy(m_ModelTable, r.modelTable, sizeof m_ModelTable);
  copyText(m_InquiryRevision, r.inquiryRevision, sizeof r.inquiryRevision);
  copyText(m_InquiryVendor, r.inquiryVendor, sizeof r.inquiryVendor);
  copyText(m_InquiryProduct, r.inquiryProduct, sizeof r.inquiryProduct);
  copyText(m_ParamPathText, r.iniPath, sizeof r.iniPath);
  // Built from the terminated copy, not from the record's own field.
  m_ParamPath = m_ParamPathText;
  SlotParameters& p = m_Params;
  p.qcVid = r.qcVid;
  p.qcPid = r.qcPid;
  copyText(p.qcInquiryVendor, r.qcInquiryVendor, sizeof r.qcInquiryVendor);
  copyText(p.qcInquiryProduct, r.qcInquiryProduct, sizeof r.qcInquiryProduct);
  copyText(p.qcInquiryRevision, r.qcInquiryRevision, sizeof r.qcInquiryRevision);
  copyText(p.qcManufacturer, r.qcManufacturer, sizeof r.qcManufacturer);
  copyText(p.qcProduct, r.qcProduct, sizeof r.qcProduct);
  copyText(p.volumeLabel, r.volumeLabel, sizeof r.volumeLabel);
  copyText(p.privacyLabel, r.privacyLabel, sizeof r.privacyLabel);
  copyText(p.fddImage, r.fddImage, sizeof r.fddImage);
  std::memcpy(m_RepartitionPending, r.repartitionPending, sizeof m_RepartitionPending);
  m_QcFlag = r.qcFlag;
  m_ParamFileMissing = r.paramFileMissing;
  m_AltEncoding = r.altEncoding;
  p.iniMode = r.iniMode;
  m_PreformatOption = r.preformatOption;
  m_OptionFlag = r.optionFlag;
  p.expectedFlashSize = r.expectedFlashSize;
  p.expectedFlashCount = r.expectedFlashCount;
  p.partitionBoundary = r.partitionBoundary;
  p.expectedClusterSize = r.expectedClusterSize;
  m_Vid = r.vid;
  m_Pid = r.pid;
  m_PcIndex = r.pcIndex;
  // Must follow the assignment of ident, from which it is taken.
  m_FlashIdCopy = ident.flashId;
}

// Word 0 holds the number of entries and the models start at word 1. A count larger than the table
// is cut to its last index, and a count of 0 supports no model.
bool CSlotDevice::IsSupportedModel(uint16_t modelWord) const {
  int count = m_ModelTable[0] < kModelTableWords ? m_ModelTable[0] : kModelTableWords - 1;
  for (int i = 1; i <= count; ++i) {
    if (m_ModelTable[i] == modelWord) return true;
  }
  return false;
}

// The switch counts as locked when sectors can be read but not written. Success leaves the error
// unset; an error already present or a missing buffer ends the test at once.
void CSlotDevice::TestLockSwitch() {
  if (HasError()) return;
  if (!m_DataBuffer) return;
  if (IsModel(W15) || IsModel(W17)) {
    // A switch that cannot be read is no locked switch: the drive fails.
    if (ModeSense10(Letter(), m_DataBuffer) != 0) {
      m_MessageText = LetterMessage(msg::kModeSenseError, "!! \r\n");
      SetError(msg::kModeSenseError, m_MessageText);
      return;
    }
    // Byte 3 of the MODE SENSE(10) header carries the write-protect bit in 0x80. These two models
    // are judged by it without a trial write.
    if (!(m_DataBuffer[3] & 0x80)) {
      SetError(msg::kTestLockError, LetterMessage(msg::kTestLockError, "\r\n"));
    }
    return;
  }
  if (ident.flashLun) {
    int r = ident.deviceType == 19 ? GetIdCapacity(m_SlotIndex, 1) : GetDeviceInfo(m_SlotIndex, 1);
    if (r != 0 || GetFlashSizeMB(ident.idPage[172]) == 0) {
      SetError(msg::kTestLockFlashParameter, LetterMessage(msg::kTestLockFlashParameter, "\r\n"));
      return;
    }
  }
  // The read comes first so that the buffer holds the sector's own content: a write that goes
  // through on an unlocked drive puts the same data back.
  for (uint32_t lba : {200u, 250u, 300u}) {
    if (ReadWrite10(Letter(), lba, 1, m_DataBuffer, true) != 0) {
      SetError(msg::kTestLockError, LetterMessage(msg::kTestLockError, "(read)\r\n"));
      return;
    }
    // The sense is reversed here: a write that succeeds is the error.
    if (ReadWrite10(Letter(), lba, 1, m_DataBuffer, false) == 0) {
      SetError(msg::kTestLockError, LetterMessage(msg::kTestLockError, "(write)\r\n"));
      return;
    }
    plat::Sleep(50);
  }
}

}  // namespace trellon
