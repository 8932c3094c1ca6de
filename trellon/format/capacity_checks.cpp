// CSlotDevice's capacity and file-system checks, and the partition boundary
// operations other steps use.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/fs/volume_info.h"
#include "platform/profile/profile.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/fat_format.h"
#include "trellon/format/format_messages.h"

namespace trellon {

using namespace controller;
namespace {

// The first byte is widened before the shift, so a value of 0x80 or more does not run into the
// sign bit of an int.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A null or empty path and a directory count as no file.
bool FileExists(const char* path) {
  if (path == nullptr || path[0] == 0) return false;
  uint32_t a = plat::GetFileAttributes(path);
  return a != plat::kInvalidFileAttributes && (a & plat::kFileAttributeDirectory) == 0;
}

bool In(uint8_t v, std::initializer_list<int> set) {
  for (int s : set) {
    if (v == s) return true;
  }
  return false;
}

// Compares element by element, the first difference deciding: {3, 9} is less than {3, 10}. Equal
// tuples give false, so !TupleLess(version, minimum) means "at least the minimum".
bool TupleLess(std::initializer_list<int> a, std::initializer_list<int> b) {
  auto i = a.begin();
  auto j = b.begin();
  for (; i != a.end() && j != b.end(); ++i, ++j) {
    if (*i != *j) return *i < *j;
  }
  return false;
}

// A message text with its "%d" filled with the unit number.
std::string WithUnit(std::string text, int unit) {
  // Only the first "%d" is filled, and a text without one comes back unchanged.
  size_t at = text.find("%d");
  if (at == std::string::npos) return text;
  std::string out(text, 0, at);
  out.append(std::to_string(unit));
  out.append(text, at + 2, std::string::npos);
  return out;
}

}  // namespace

// Decides by model and firmware bytes whether the partition boundary may be moved.
// ComputePartitionBoundary and the second pass of RunCapacityTests depend on the answer.
bool CSlotDevice::CanRepartition(int slotIndex) {
  (void)slotIndex;
  const uint8_t* f = m_Firmware;
  if (IsModel(W06)) {
    // Firmware starting 0, 9 has its own rule and must be tested before the minimum versions,
    // which would turn it down. Bytes 3 and 4 must be above 3, 8, so 3, 9 passes and 3, 8 does
    // not.
    if (f[0] == 0 && f[1] == 9 && TupleLess({3, 8}, {f[3], f[4]})) return true;
    bool lun02 = ident.lunKind == 0 || ident.lunKind == 2;
    bool lun13 = ident.lunKind == 1 || ident.lunKind == 3;
    if (lun02 && TupleLess({f[0], f[1]}, {1, 0x18})) return false;
    if (lun13 && TupleLess({f[0], f[1]}, {1, 7})) return false;
    return true;
  }
  if (IsModel(W04)) return !TupleLess({f[0], f[1]}, {1, 0x16});
  // Other models need bytes 3 to 5 to be at least 3, 10, 9: 3, 10, 8 fails and 3, 11, 0 passes.
  return !TupleLess({f[3], f[4], f[5]}, {3, 10, 9});
}

// True only if model, firmware, zone size and flash ID bytes all match. The zone size is read low
// byte first from rdPage bytes 6 and 7.
bool CSlotDevice::NeedsTargetBlockMarking() {
  const FlashIdRecord& r = ident.flashId;
  uint16_t blocksPerZone = static_cast<uint16_t>(ident.rdPage[6] | ident.rdPage[7] << 8);
  return IsModel(W13) && FwIs(3, 0) && blocksPerZone == 2048 && r.maker == 0xEC &&
         In(r.readId[0], {0xDC, 0xD3, 0xD5}) && (r.readId[2] & 0x80) != 0 &&
         (r.readId[1] & 0x30) == 0x10;
}

// Settles m_Params.partitionBoundary in place; B is a reference, so each assignment changes the
// parameter that later checks read. Group kG1 gets a fixed boundary and kG0 gets 0. Otherwise the
// set value is filled in if missing, moved off zone ends on some models, then limited to the
// usable range or replaced. The result is 0 on all paths.
int CSlotDevice::ComputePartitionBoundary(int slotIndex) {
  uint32_t& B = m_Params.partitionBoundary;
  const uint32_t X = X_Size;
  const uint32_t hiddenKB = m_Params.hiddenSizeKB;
  const uint32_t unit = ident.sectorUnit <= 0 ? 1 : static_cast<uint32_t>(ident.sectorUnit);
  const uint32_t mask = static_cast<uint32_t>(ident.alignMask);
  const uint8_t rd38 = ident.rdPage[38];
  // 0 and 0xFF mean that no boundary is recorded. Otherwise the byte counts steps of 1024, so 3
  // gives 3072.
  const uint32_t rdBoundary = (rd38 != 0 && rd38 != 0xFF) ? rd38 * 1024u : 0;
  if (IsModeInGroups(ident.configuredMode, kG1)) {
    B = ident.align4k ? 4096 : (rdBoundary != 0 ? rdBoundary : 3072);
    return 0;
  }
  if (IsModeInGroups(ident.configuredMode, kG0)) {
    B = 0;
    return 0;
  }
  // No boundary was set, so the largest one is taken: the capacity less a reserve and the hidden
  // size, which is doubled from KB to 512-byte sectors. Rounding goes down, so 7000 becomes 4096
  // with 4K alignment and 6144 without.
  if (B == kBoundaryNotSet) {
    uint32_t reserve = ident.align4k ? 4096 : 2048;
    uint32_t v = (X - reserve - 2 * hiddenKB) / unit;
    v = ident.align4k ? v / 4096 * 4096 : v / 2048 * 2048;
    // The subtraction is unsigned. With a unit of 1, a capacity smaller than the reserve wraps to
    // a value with its top bit set, which is turned into 0 here.
    B = (v & 0x80000000u) ? 0 : v;
  } else if (B > 33554432) {
    B = 0;
  }
  const FlashIdRecord& r = ident.flashId;
  if ((IsModel(W08) && TupleLess({m_Firmware[3], m_Firmware[4]}, {4, 7})) || IsModel(W09) ||
      IsModel(W12)) {
    // Keeps the boundary out of the last 51 blocks of each zone except the final one. With 1024
    // blocks of 64 pages, Z is 65536 and m is 3264, so the range between 62272 and 65536 is
    // avoided.
    uint32_t Z = r.blocksPerZone * r.pagesPerBlock;
    uint32_t m = 51 * r.pagesPerBlock;
    for (uint32_t i = 1; i < r.zones; ++i) {
      uint32_t E = i * Z;
      if (E > m && E - m < B && B < E) {
        // Adding half the range tells which edge is nearer. In the example 62500 becomes 64132,
        // still below E, and moves down to 60225, rounded to 59392; 65000 becomes 66632 and moves
        // past E to 67583, rounded to 66560. The function then returns without applying the limits
        // below.
        B += m / 2;
        B = B >= E ? E + 2047 : E - m - 2047;
        B = B / 1024 * 1024;
        return 0;
      }
    }
  }
  if (CanRepartition(slotIndex) || (ident.deviceMode >= 6 && ident.deviceMode <= 10)) {
    if (B < 2048) {
      // A movable boundary stays at 2048 or more and leaves at least 2048 sectors behind it. The
      // product is taken in 64 bits because B times unit can exceed 32.
      B = 2048;
    } else if (uint64_t{B} * unit + 2048 > X) {
      B = ((X > 2048 ? X - 2048 : 0) / unit) & mask;
    }
    return 0;
  }
  // Where the boundary cannot be moved, the set value is dropped in favour of the recorded one, or
  // 2048 if none is recorded.
  B = rdBoundary != 0 ? rdBoundary : 2048;
  return 0;
}

// READ CAPACITY for CT1 and CT2: the size in 512-byte sectors, or false
// when the drive never answered.
static bool ReadCapacitySectors(CSlotDevice& d, uint32_t* sectors, uint8_t reply[8]) {
  uint8_t sense[18];
  d.RequestSense(d.Letter(), sense);
  std::memset(d.m_DataBuffer, 0, 512);
  int status = d.ReadCapacity(d.Letter(), d.m_DataBuffer);
  // Up to 500 further tries with 20 ms between them, so a drive that is still getting ready has
  // about 10 seconds.
  for (int tries = 0; status != 0 && tries < 500; ++tries) {
    plat::Sleep(20);
    status = d.ReadCapacity(d.Letter(), d.m_DataBuffer);
  }
  // Copied before the status is tested, so reply is filled on failure too.
  std::memcpy(reply, d.m_DataBuffer, 8);
  if (status != 0) return false;
  uint32_t last = Be32(d.m_DataBuffer);
  // Byte 6 holds the 256s of the block length, so 512 bytes give 2 / 2 = 1 and 2048 bytes give 8 /
  // 2 = 4. The sector count is worked out in 64 bits so that adding one to the last block cannot
  // wrap.
  uint32_t factor = d.m_DataBuffer[6] / 2;
  *sectors = last == 0 ? 0 : static_cast<uint32_t>((uint64_t{last} + 1) * factor);
  return true;
}

// Checks that the capacity the drive reports, the hidden size and the partition boundary account
// for X_Size. Returns 0, or -1 with the error set. It also rewrites m_Params.partitionBoundary
// through ComputePartitionBoundary.
int CSlotDevice::CT1(int slotIndex) {
  plat::Trace("CT1\r\n");
  const uint8_t DM = ident.deviceMode;
  const uint8_t L = ident.secondLunPass;
  uint32_t S = IsModeInGroups(DM, kG0) ? 0 : Be32(ident.idPage + 508);
  uint32_t R = 0;
  // The index is checked against the table size before m_FloppyLun is read.
  bool floppy = (slotIndex >= 0 && slotIndex < kStatusTableEntries && m_FloppyLun[slotIndex]) ||
                (IsModeInGroups(DM, kG1) && L == 1);
  if (floppy) {
    // A floppy unit counts as 2880 sectors, the 1.44 MB size, without asking the drive.
    R = 2880;
  } else {
    uint8_t reply[8];
    if (!ReadCapacitySectors(*this, &R, reply)) {
      SetError(msg::kReadCapacityError, plat::LoadString(msg::kReadCapacityError));
      return -1;
    }
    std::string line = plat::Format("%c: Read capacity returned: ", Letter());
    for (uint8_t b : reply) plat::AppendFormat(line, "%02X ", b);
    plat::Trace("%s\r\n", line.c_str());
    if (R > X_Size) {
      SetError(msg::kReadCapacityError, plat::LoadString(msg::kReadCapacityError));
      return -1;
    }
  }
  uint32_t H = 0;
  bool hiddenModel = IsModel(W05) || (IsModel(W08) && m_Firmware[6] == 1) || IsModel(W09) ||
                     IsModel(W12) || IsModel(W13) || IsModel(W14) || IsModel(W15) || IsModel(W16) ||
                     IsModel(W17) || (IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 0x14);
  // The hidden size counts only when the SIG2 mark stands before it; otherwise H stays 0.
  if (hiddenModel && std::memcmp(ident.infoPage + 502, SIG2, 2) == 0)
    H = Be32(ident.infoPage + 504);
  // With wholeCylinder set, a nonzero capacity is enough and the gap checks below are skipped.
  if (ident.flashId.wholeCylinder) {
    if (R == 0) {
      m_MessageText = plat::Format("%s!!\r\n", plat::LoadString(msg::kReadCapacityError).c_str());
      SetError(msg::kReadCapacityError, m_MessageText);
      return -1;
    }
    return 0;
  }
  const int64_t M = ident.flashId.chipMB;
  const int64_t n = ident.flashId.flashCount;
  // The gaps expected per chip are worked out first and doubled afterwards. For 128 MB on other
  // models, g is 4096, g1 is 2560 + 4096 = 6656 and g2 is 5120 + 4096 = 9216; doubling gives 8192,
  // 13312 and 18432 sectors.
  int64_t g = ((IsModel(W01) || IsModel(W03) || IsModel(W04)) && M <= 32) ? M * 24 : M * 32;
  int64_t g1 = (M == 64 || M == 128 || M == 256) ? M * 20 + g
               : (M == 512 || M == 1024)         ? M * 40 + g
                                                 : 0;
  int64_t g2 = M * 40 + g;
  g *= 2;
  g1 *= 2;
  g2 *= 2;
  const int64_t unit = ident.sectorUnit;
  // U is what X_Size has left after the reported and hidden parts. Mode 14 subtracts the reported
  // size twice. Signed 64-bit values are needed because the rest can be negative.
  const int64_t U = int64_t{X_Size} - (DM == 14 ? 2 : 1) * int64_t{R} - int64_t{H} * unit;
  const bool kind02 = ident.lunKind == 0 || ident.lunKind == 2;
  const bool kind13 = ident.lunKind == 1 || ident.lunKind == 3;
  // A rest within 4096 sectors, or 2 MB, passes; otherwise it must equal the expected gap of all
  // chips exactly.
  bool ok =
      std::llabs(U) <= 4096 || (kind02 && U == n * g) || (kind13 && (U == n * g1 || U == n * g2));
  // This call writes the boundary, so it must run before B is read.
  ComputePartitionBoundary(slotIndex);
  const uint32_t B = m_Params.partitionBoundary;
  int64_t Sb;
  // 0 and 0xFFFFFFFF mean that no boundary is stored, and the computed one is used. A stored
  // boundary must match the computed one except in modes 14 and 21.
  if (S != 0 && S != 0xFFFFFFFFu) {
    Sb = S;
    if (DM != 14 && DM != 21 && B != S) {
      m_MessageText =
          plat::Format("%s: %u vs %u\r\n", plat::LoadString(msg::kBoundaryError).c_str(), B, S);
      SetError(msg::kBoundaryError, m_MessageText);
      return -1;
    }
  } else {
    Sb = B;
  }
  uint8_t rd38 = ident.rdPage[38];
  // Reads the same byte as ComputePartitionBoundary, with 3072 as the default. For group kG1 this
  // value replaces the stored or computed boundary.
  int64_t F = (rd38 != 0 && rd38 != 0xFF) ? rd38 * 1024 : 3072;
  if (IsModeInGroups(DM, kG1)) Sb = F;
  // On a split drive the reported size covers one part, so the rest or the reported size may equal
  // a boundary, with or without the chips' gap.
  bool pass = ok || U == Sb || U == F || (kind02 && U == n * g + Sb) || R == Sb || R == F ||
              R == 2880 || (kind13 && (U == n * g1 + Sb || U == n * g2 + Sb));
  if (!pass && DM != 14) {
    plat::Trace(
        "%c: X_Size: %u , RDX_Size: %u , flash count: %d ,  offset: %u , SDSize: %d , gap: %lld , "
        "gap1: %lld",
        Letter(), X_Size, R, static_cast<int>(n), B, static_cast<int>(S), static_cast<long long>(g),
        static_cast<long long>(g1));
    plat::MessageBox(plat::LoadString(msg::kCheckBoundaryError));
    m_MessageText = LetterMessage(msg::kCheckBoundaryError, "!!\r\n");
    SetError(msg::kCheckBoundaryError, m_MessageText);
    return -1;
  }
  return 0;
}

// Checks the capacity of the mounted unit against the configured target, boundary, free space and
// limits. It does nothing unless m_QcFlag is set and the unit is a flash one. The sector count is
// left in m_CapacityCount.
int CSlotDevice::CT2(int slotIndex) {
  if (m_QcFlag == 0 || !ident.flashLun) return 0;
  plat::Trace("CT2\r\n");
  const uint8_t DM = ident.deviceMode;
  const uint8_t L = ident.secondLunPass;
  bool floppy = (slotIndex >= 0 && slotIndex < kStatusTableEntries && m_FloppyLun[slotIndex]) ||
                (IsModeInGroups(DM, kG1) && L == 1);
  if (floppy) {
    m_CapacityCount = 2880;
  } else {
    uint8_t reply[8];
    if (!ReadCapacitySectors(*this, &m_CapacityCount, reply) || m_CapacityCount > X_Size) {
      SetError(msg::kReadCapacityError, plat::LoadString(msg::kReadCapacityError));
      return -1;
    }
  }
  const uint32_t T =
      plat::GetPrivateProfileInt("Configuration", "Preformat Target Capacity", 0, m_ParamPathText);
  // The target is in MB, 2048 sectors each, and may be off by 4096 sectors, or 2 MB. A target of 0
  // turns the check off.
  if (T != 0 && std::llabs(int64_t{X_Size} - int64_t{T} * 2048) > 4096) {
    m_MessageText = plat::LoadString(msg::kIncorrectCapacity) + "!\r\n";
    SetError(msg::kIncorrectCapacity, m_MessageText);
    return -1;
  }
  if (DM == 7 || DM == 8) {
    uint32_t rb = Be32(ident.infoPage + 508);
    // The hidden size recorded on the drive, taken as 0 without the SIG2 mark. h is the size from
    // the settings, turned from KB into sectors.
    uint32_t hs = std::memcmp(ident.infoPage + 502, SIG2, 2) == 0 ? Be32(ident.infoPage + 504) : 0;
    uint32_t h = m_Params.hiddenSizeKB * 2;
    const uint32_t mask = static_cast<uint32_t>(ident.alignMask);
    uint32_t top = (X_Size - 2048 - h) & mask;
    uint32_t pb = plat::GetPrivateProfileInt("Configuration", "Partition Boundary",
                                             (X_Size - 2048 - h * 2048) / 2, m_ParamPathText);
    if (pb == kBoundaryNotSet) {
      pb = top;
    } else {
      uint32_t align = ident.align4k ? 4096 : 2048;
      // Turns the setting from KB into sectors and rounds up: 3000 becomes 6000, then 6144, or
      // 8192 with 4K alignment.
      pb = (pb * 2 + align - 1) / align * align;
      if (pb < 2048) pb = 2048;
      if (pb > top) pb = top;
      // The limits just applied need not be multiples of 4096, so the value is rounded down once
      // more.
      if (ident.align4k) pb = pb / 4096 * 4096;
    }
    // A different hidden size shifts the boundary, so the difference h - hs is added before
    // allowing 2048 sectors of deviation.
    if (rb != pb && std::llabs(int64_t{pb} + h - hs - rb) > 2048) {
      m_MessageText = plat::LoadString(msg::kIncorrectPartitionBoundary) + "!\r\n";
      SetError(msg::kIncorrectPartitionBoundary, m_MessageText);
      return -1;
    }
  }
  double E = m_CapacityCount / 2048.0;
  double totalMB = 0;
  bool measured = false;
  bool sourceImage = m_Params.sourceImage[0] != 0;
  bool privacyImage = m_Params.privacyImage[0] != 0;
  // In the listed modes and passes a set image turns off measuring the volume. totalMB then takes
  // the value of E further down.
  bool skipMeasure = (sourceImage && (In(DM, {3, 15, 16}) || (L == 1 && In(DM, {7, 8, 26})))) ||
                     (privacyImage && L == 0 && In(DM, {4, 7, 8, 10, 14, 21, 26}));
  std::string root = plat::Format("%c:\\", Letter());
  uint64_t freeCaller = 0, totalBytes = 0, totalFree = 0;
  if (!skipMeasure) {
    static const double kBounds[] = {16,   32,   64,   128,  256,   512,
                                     1024, 2048, 4096, 8192, 16384, 32768};
    static const uint32_t kSpc[] = {4, 1, 2, 4, 8, 16, 32, 64, 8, 8, 16, 64};
    uint32_t c = 64;
    for (int i = 0; i < 12; ++i) {
      // Takes the first bound that is not below the size: 1000 MB falls under 1024 and gets 32
      // sectors per cluster. Sizes above the last bound keep 64.
      if (kBounds[i] >= E) {
        c = kSpc[i];
        break;
      }
    }
    uint32_t m = (m_CapacityCount > 32 ? m_CapacityCount - 32 : 0) / c;
    double overhead;
    // Estimates the sectors lost to two file allocation tables with 12, 16 or 32 bits per entry,
    // plus fixed areas. For 1000 MB, 63999 clusters need 250 sectors a table, so the loss is 564
    // sectors, about 0.28 MB.
    if (E < 32) {
      uint32_t f = (m + 340) * 3 / 1024;
      overhead = 2.0 * f + 64;
    } else if (E < 2048) {
      overhead = 2.0 * ((m + 255) / 256) + 64;
    } else {
      overhead = c + 2.0 * ((m + 127) / 128) + 32;
    }
    E -= overhead / 2048;
    if (plat::GetDiskFreeSpaceEx(root.c_str(), &freeCaller, &totalBytes, &totalFree)) {
      // Integer division drops the fraction, so this is the number of whole MB.
      totalMB = static_cast<double>(totalBytes / 512 / 2048);
    }
    plat::Trace("got free space\r\n");
    char fsName[16] = {};
    plat::GetVolumeInformation(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName,
                               sizeof fsName);
    uint32_t spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    if (!plat::GetDiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &clusters)) {
      m_MessageText = plat::Format("%s\n", plat::LoadString(msg::kGetFreeSpaceError).c_str());
      SetError(msg::kGetFreeSpaceError, m_MessageText);
      return -1;
    }
    // The root directory of an empty FAT32 volume takes up one cluster. It is added back so that
    // such a volume counts as empty.
    if (strcasecmp(fsName, "FAT32") == 0) {
      freeCaller += uint64_t{spc} * bps;
      totalFree += uint64_t{spc} * bps;
    }
    measured = true;
  }
  bool sourceSet = m_Params.sourceFolder[0] != 0 || sourceImage;
  bool privacySet = m_Params.privacyFolder[0] != 0 || privacyImage;
  bool skipEmpty =
      (sourceSet && (In(DM, {3, 15, 16}) || (L == 1 && In(DM, {4, 7, 8, 10, 12, 26})))) ||
      (privacySet && L == 0 && In(DM, {4, 7, 8, 10, 12, 14, 21, 26})) ||
      (L == 1 && In(DM, {4, 10}));
  // An empty volume has all three figures equal. The test is left out where files or an image are
  // set for this unit, and for modes 4 and 10 when L is 1.
  if (measured && !skipEmpty && !(freeCaller == totalBytes && totalBytes == totalFree)) {
    m_MessageText = plat::LoadString(msg::kIncorrectFreeSize) + "!!\r\n";
    SetError(msg::kIncorrectFreeSize, m_MessageText);
    return -1;
  }
  // Picks which pair of limits applies. In mode 8 a byte of the ID page decides instead of L.
  bool firstUnit = (L == 0 && DM != 8) || (DM == 8 && ident.idPage[205] == 10);
  int lun = firstUnit ? 0 : 1;
  uint32_t minimum = lun == 0 ? m_Params.minCapacityLun0 : m_Params.minCapacityLun1;
  uint32_t maximum = lun == 0 ? m_Params.maxCapacityLun0 : m_Params.maxCapacityLun1;
  // Without a measured volume the limits compare with the capacity alone.
  if (!measured) totalMB = E;
  // A limit of 0 is off. Otherwise both the estimated and the measured size must respect it.
  if (minimum != 0 && (minimum > E || minimum > totalMB)) {
    m_MessageText = WithUnit(plat::LoadString(msg::kCapacityBelowMinimum), lun) + "!!\r\n";
    SetError(msg::kCapacityBelowMinimum, m_MessageText);
    return -1;
  }
  if (maximum != 0 && (maximum < E || maximum < totalMB)) {
    m_MessageText = WithUnit(plat::LoadString(msg::kCapacityAboveMaximum), lun) + "!!\r\n";
    SetError(msg::kCapacityAboveMaximum, m_MessageText);
    return -1;
  }
  return 0;
}

// Checks the file system that starts at sector V: boot sector, emptiness, cluster size and label.
// Returns 0, -1 for an error, or -4 when the probe of the root directory finds no label.
int CSlotDevice::CheckFS(int slotIndex, int secondPass, uint32_t V) {
  (void)slotIndex;
  if (ReadWrite10(Letter(), V, 6, m_DataBuffer, true) != 0) {
    m_MessageText = LetterMessage(msg::kReadBootSectorError, "!!\r\n");
    SetError(msg::kReadBootSectorError, m_MessageText);
    return -1;
  }
  uint8_t boot[512];
  // Kept as a copy because later reads refill m_DataBuffer.
  std::memcpy(boot, m_DataBuffer, 512);
  // A volume laid out with a master boot record has its boot sector at the
  // start of the first partition.
  uint32_t volumeStart = V;
  // Both kinds of sector end in 55 AA, so the "FAT" text at offset 54 (FAT12 and FAT16) or 82
  // (FAT32) tells a boot sector from a master boot record.
  if (boot[510] == 0x55 && boot[511] == 0xAA && std::memcmp(boot + 54, "FAT", 3) != 0 &&
      std::memcmp(boot + 82, "FAT", 3) != 0) {
    for (int i = 0; i < 4; ++i) {
      const uint8_t* e = boot + 446 + 16 * i;
      // Type 0 marks an unused entry. The loop stops at the first used one, whatever its start
      // sector.
      if (e[4] == 0) continue;
      uint32_t first = e[8] | e[9] << 8 | uint32_t{e[10]} << 16 | uint32_t{e[11]} << 24;
      // The start is relative to V, and the sum must not wrap past 32 bits.
      if (first != 0 && first <= 0xFFFFFFFFu - V) {
        volumeStart = V + first;
        if (ReadWrite10(Letter(), volumeStart, 6, m_DataBuffer, true) != 0) {
          m_MessageText = LetterMessage(msg::kReadBootSectorError, "!!\r\n");
          SetError(msg::kReadBootSectorError, m_MessageText);
          return -1;
        }
        std::memcpy(boot, m_DataBuffer, 512);
      }
      break;
    }
  }
  if (boot[510] != 0x55 || boot[511] != 0xAA) {
    m_MessageText = LetterMessage(msg::kIncorrectBootSector, "!!\r\n");
    SetError(msg::kIncorrectBootSector, m_MessageText);
    return -1;
  }
  uint32_t fatSize = boot[22] | boot[23] << 8;
  // FAT32 leaves the 16-bit table size at 0 and keeps a 32-bit one at offset 36. Bytes 85 and 86
  // are the digits of its "FAT32" text.
  if (fatSize == 0 && boot[85] == '3' && boot[86] == '2') {
    fatSize = boot[36] | boot[37] << 8 | uint32_t{boot[38]} << 16 | uint32_t{boot[39]} << 24;
  }
  // The root directory follows the reserved sectors and the tables: 32 reserved and 2 tables of
  // 250 sectors give 532. On FAT32 this is the start of the data area.
  uint32_t rootOffset = (boot[14] | boot[15] << 8) + boot[16] * fatSize;
  uint8_t cap[8] = {};
  uint32_t N = 0;
  if (ReadCapacity(Letter(), cap) == 0) {
    N = Be32(cap);
    // READ CAPACITY gives the last block, so 2879 means 2880 blocks. N stays 0 if the command
    // fails.
    if (N != 0) ++N;
  }
  const uint8_t CM = ident.configuredMode, DM = ident.deviceMode, L = ident.secondLunPass;
  const bool qc = m_QcFlag != 0;
  std::string root = plat::Format("%c:\\", Letter());
  if (qc && !(In(CM, {4, 10}) && N == 2880)) {
    // The volume has to be empty only where no folder is set for the unit being checked.
    bool test = (m_Params.sourceFolder[0] == 0 &&
                 (In(CM, {3, 15}) || (L == 1 && In(CM, {4, 7, 8, 10, 12})))) ||
                (m_Params.privacyFolder[0] == 0 &&
                 ((L == 0 && In(CM, {4, 7, 8, 12})) || In(CM, {10, 14}) || (L == 1 && CM == 21)));
    if (test) {
      char fsName[16] = {};
      uint32_t spc = 0, bps = 0, freeClusters = 0, clusters = 0;
      if (!plat::GetVolumeInformation(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName,
                                      sizeof fsName) ||
          !plat::GetDiskFreeSpace(root.c_str(), &spc, &bps, &freeClusters, &clusters)) {
        m_MessageText = plat::Format("%s\n", plat::LoadString(msg::kGetFreeSpaceError).c_str());
        SetError(msg::kGetFreeSpaceError, m_MessageText);
        return -1;
      }
      // Makes up for the cluster that the FAT32 root directory uses.
      if (strcasecmp(fsName, "FAT32") == 0) ++freeClusters;
      if (freeClusters != clusters) {
        m_MessageText = plat::Format(" %s\n", plat::LoadString(msg::kIncorrectFreeSize).c_str());
        SetError(msg::kIncorrectFreeSize, m_MessageText);
        return -1;
      }
    }
  }
  // The mode that decides is deviceMode with m_QcFlag set and configuredMode without it. An
  // expected size of 0 turns the comparison off.
  bool clusterCheck = (qc && IsModeInGroups(DM, kG0)) || (!qc && IsModeInGroups(CM, kG0));
  if (clusterCheck && m_Params.expectedClusterSize != 0 &&
      m_Params.expectedClusterSize != boot[13]) {
    m_MessageText = LetterMessage(msg::kIncorrectClusterSize, "!!\r\n");
    SetError(msg::kIncorrectClusterSize, m_MessageText);
    return -1;
  }
  const char* qcLabel = (DM == 3 || (L == 1 && In(DM, {7, 8, 15, 16, 26}))) ? m_Params.volumeLabel
                                                                            : m_Params.privacyLabel;
  // An empty label, or one that begins with kNoLabel, means that no label is to be checked.
  auto noLabel = [](const char* label) {
    return label[0] == 0 || std::strncmp(label, kNoLabel, std::strlen(kNoLabel)) == 0;
  };
  if (qc && !noLabel(qcLabel)) {
    char name[64] = {};
    bool got = plat::GetVolumeInformation(root.c_str(), name, sizeof name, nullptr, nullptr,
                                          nullptr, nullptr, 0);
    // A failed query counts as an empty label. Spaces at both ends are dropped before comparing.
    std::string have(got ? name : "");
    size_t a = have.find_first_not_of(' ');
    size_t b = have.find_last_not_of(' ');
    have = a == std::string::npos ? "" : have.substr(a, b - a + 1);
    // The label as production writes it: upper case, in the OEM code page.
    if (have != WrittenLabelText(qcLabel)) {
      m_MessageText = plat::Format(" %s\n", plat::LoadString(msg::kCheckLabelError).c_str());
      SetError(msg::kCheckLabelError, m_MessageText);
      return -1;
    }
  }
  // Runs even when no label is set, so an unreadable root directory fails the check in any case.
  if (ReadWrite10(Letter(), volumeStart + rootOffset, 2, m_DataBuffer, true) != 0) {
    plat::MessageBox(plat::LoadString(msg::kReadDirectorySectorError));
    m_MessageText = LetterMessage(msg::kReadDirectorySectorError, "!!\r\n");
    SetError(msg::kReadDirectorySectorError, m_MessageText);
    return -1;
  }
  const char* label = qc ? qcLabel : (V < 80 ? m_Params.volumeLabel : m_Params.privacyLabel);
  // The directory probe is left out for a volume at sector 0, whose label was compared above if
  // m_QcFlag is set.
  if (V == 0 || noLabel(label)) return 0;
  if (qc && L == 1 && IsModeInGroups(DM, kG1)) return 0;
  if (!qc && secondPass == 0 && IsModeInGroups(CM, kG1) &&
      ((L == 1 && !IsModeInGroups(DM, kG3)) || (L == 0 && IsModeInGroups(DM, kG0 | kG3)))) {
    return 0;
  }
  // The two sectors hold 32 entries of 32 bytes. A free entry (0), a deleted one (0xE5) or one
  // with the label attribute 0x08 ends the probe with success.
  for (int i = 0; i < 32; ++i) {
    const uint8_t* e = m_DataBuffer + i * 32;
    if (e[0] == 0 || e[0] == 0xE5 || (e[11] & 0x08) != 0) return 0;
  }
  plat::Trace("Label not found!\r\n");
  // The probe found no label in the root: that is a failed check.
  m_MessageText = plat::Format(" %s\n", plat::LoadString(msg::kCheckLabelError).c_str());
  SetError(msg::kCheckLabelError, m_MessageText);
  return -4;
}

// Runs the checks in order and returns the first nonzero result: flash size, CT1 when m_QcFlag is
// set, then CT2 and CheckFS for one or two passes. Units that are not flash pass at once.
int CSlotDevice::RunCapacityTests(int slotIndex) {
  if (!ident.flashLun) return 0;
  m_WriteVerify = 0;
  // An expected size of 0 turns this check off, as does wholeCylinder.
  if (!ident.flashId.wholeCylinder && m_Params.expectedFlashSize != 0 &&
      m_Params.expectedFlashSize != ident.flashId.chipMB) {
    m_MessageText = LetterMessage(msg::kIncorrectFlash, "!!\r\n");
    SetError(msg::kIncorrectFlash, m_MessageText);
    return -1;
  }
  const bool qc = m_QcFlag != 0;
  const uint8_t CM = ident.configuredMode, DM = ident.deviceMode, L = ident.secondLunPass;
  if (qc && ident.deviceType != 19) {
    int r = CT1(slotIndex);
    if (r != 0) {
      plat::Trace("CT1 return nonzero\r\n");
      return r;
    }
  }
  int secondPass = 0;
  // V is the sector where CheckFS starts: the boundary in modes 14 and 21 without m_QcFlag,
  // otherwise 0.
  uint32_t V = (!qc && (CM == 14 || CM == 21)) ? m_Params.partitionBoundary : 0;
  const bool g1or1421 = IsModeInGroups(CM, kG1) || CM == 14 || CM == 21;
  // At most two rounds, because again requires secondPass to be 0 and the end of the loop sets it
  // to 1.
  for (;;) {
    if (!ident.cdromLun) {
      int r = CT2(slotIndex);
      if (r != 0) {
        plat::Trace("CT2 return nonzero\r\n");
        return r;
      }
      bool run;
      if (qc) {
        run = !(L == 1 && (IsModeInGroups(DM, kG1) || DM == 14 || DM == 21));
      } else if (secondPass) {
        run = true;
      } else if (g1or1421) {
        run = L == 0 ? !IsModeInGroups(DM, kG0 | kG3) : IsModeInGroups(DM, kG3);
      } else {
        run = true;
      }
      // An existing source image in mode 3 overrides the choice above and leaves out CheckFS.
      if (FileExists(m_Params.sourceImage) && ((!qc && CM == 3) || (qc && DM == 3))) run = false;
      if (run) {
        r = CheckFS(slotIndex, secondPass, V);
        if (r != 0) {
          plat::Trace("CheckFS return nonzero\r\n");
          return r;
        }
      }
    }
    const uint32_t capacity = m_SectorCount;
    // Read before ComputePartitionBoundary can change it, as the test below compares the present
    // boundary with the capacity.
    const uint32_t B = m_Params.partitionBoundary;
    bool again =
        CanRepartition(slotIndex) && secondPass == 0 && !qc && !IsModeInGroups(CM, kG0) &&
        (IsModeInGroups(DM, kG0) || (L == 1 && IsModeInGroups(DM, kG1 | kG2) && B < capacity) ||
         (L == 0 && IsModeInGroups(DM, kG3) && B < capacity)) &&
        CM != 14;
    if (!again) return 0;
    // The boundary is settled first and then becomes the start sector for the second CheckFS,
    // which looks at the part behind it.
    ComputePartitionBoundary(slotIndex);
    V = m_Params.partitionBoundary;
    secondPass = 1;
  }
}

}  // namespace trellon
