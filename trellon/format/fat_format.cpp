/*
 * Builds a FAT volume from sector images made in memory and written in a fixed order: MBR area,
 * boot area, both FATs, root directory. FormatFatVolume has PlanFatLayout settle the geometry,
 * lets the Build functions fill a zeroed buffer from it, and streams the FATs and root through
 * WriteRun. The request's flags decide which stages run, and the first failing write ends the
 * build with its status, leaving earlier stages on the device. MakeLabelField yields the 11 bytes
 * that boot sector and root share; WrittenLabelText turns them back into text.
 */
#include "trellon/format/fat_format.h"

#include <cstring>
#include <vector>

#include "platform/base/crt_random.h"
#include "platform/base/trace.h"
#include "platform/base/win_types.h"
#include "platform/fs/code_page_437.h"
#include "platform/fs/unicode_text.h"
#include "trellon/format/fat_boot_code.h"

namespace trellon {
namespace {

// The chunk buffers in FormatFatVolume are sized by this too, so WriteRun stays within them.
constexpr uint32_t kWriteChunkSectors = 64;
constexpr const char* kNoLabelText = "UNKNOW_X";
constexpr uint8_t kOemName16[8] = {0x2A, 0x35, 0x3E, 0x2B, 0x6B, 0x49, 0x48, 0x43};
constexpr uint8_t kDiskSignature[4] = {0x18, 0x2E, 0x07, 0xC3};

// Low byte first, as FAT fields are stored: 0x7C3E becomes 3E 7C. Higher bits are dropped, so the
// value must fit in 16 bits.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutBootCode(uint8_t* sector, uint16_t codeOffset) {
  std::memcpy(sector + codeOffset, kVolumeBootCode, kVolumeBootCodeBytes);
  // The code refers to its message by absolute address, and a boot sector runs at 0x7C00, so the
  // operand depends on where the code sits: base 0x7C40 for offset 64, 0x7C5A for offset 90.
  Put16(sector + codeOffset + kVolumeBootAddressOperand,
        0x7C00u + codeOffset + kVolumeBootMessageOffset);
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

// Four bytes of the run-time library's generator, each scaled to 0..255.
void SerialBytes(uint32_t seed, uint8_t out[4]) {
  // The same seed gives the same four bytes, so a serial can be reproduced.
  plat::CrtRandom random(seed);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(random.Next() * 255 / plat::kRandMax);
}

// Writes in chunks: 150 sectors go out as 64, 64 and 22. Only the chunk at offset 0 comes from
// `first`, so content beyond the first 64 sectors can only be zero.
int WriteRun(SectorIo& io, uint32_t lba, uint32_t sectors, const uint8_t* first,
             const uint8_t* zeros) {
  // `first` holds the first chunk (may equal `zeros`); the rest are zero.
  for (uint32_t done = 0; done < sectors;) {
    uint32_t n = sectors - done < kWriteChunkSectors ? sectors - done : kWriteChunkSectors;
    int status = io.Write(lba + done, n, done == 0 ? first : zeros);
    if (status != 0) return status;
    done += n;
  }
  return 0;
}

// `area` must arrive zeroed: only the first of the four partition entries is filled, and the
// others have to read as empty.
void BuildMbr(const FatFormatRequest& request, const FatLayout& layout, uint8_t* area) {
  std::memcpy(area, kMbrBootCode, kMbrBootCodeBytes);
  std::memcpy(area + 440, kDiskSignature, 4);
  uint8_t* entry = area + 446;
  entry[0] = request.activatePartition ? 0x80 : 0x00;
  entry[1] = 1;  // start: head 1, sector 1, cylinder 0 (sector 32)
  entry[2] = 1;
  entry[3] = 0;
  // Partition types: 0x01 is FAT12, 0x0E FAT16 with LBA, 0x0C FAT32 with LBA.
  entry[4] = layout.fatBits == 12 ? 0x01 : layout.fatBits == 16 ? 0x0E : 0x0C;
  uint32_t head, sectorByte, cylinderByte;
  if (layout.fatBits == 32) {
    // The end address is that of the area's last sector. With 200000 sectors and 64 heads, sector
    // 199999 is cylinder 97, head 41, sector 32.
    uint32_t last = request.layout.size - 1;
    uint32_t cylinder = last / (32u * layout.heads);
    head = (last / 32) % layout.heads;
    // Cylinder bits 8 and 9 travel in the top of the sector byte: cylinder 300 (0x12C) with sector
    // 32 gives 0x60 and 0x2C.
    sectorByte = (last % 32 + 1) | ((cylinder >> 8) & 3) << 6;
    cylinderByte = cylinder & 0xFF;
  } else {
    // FAT12/16 partitions end on the last sector of the last cylinder. The zero test keeps the
    // subtraction from wrapping.
    uint32_t cylinder = layout.cylinders == 0 ? 0 : layout.cylinders - 1;
    head = layout.heads - 1u;
    sectorByte = 32 | ((cylinder >> 8) & 3) << 6;
    cylinderByte = cylinder & 0xFF;
  }
  entry[5] = static_cast<uint8_t>(head);
  entry[6] = static_cast<uint8_t>(sectorByte);
  entry[7] = static_cast<uint8_t>(cylinderByte);
  Put32(entry + 8, kFatMbrAreaSectors);
  Put32(entry + 12, layout.partitionSectors);
  area[510] = 0x55;
  area[511] = 0xAA;
  std::memcpy(area + 512 + 16, request.versionRecord.data(), request.versionRecord.size());
}

void BuildBoot16(const FatFormatRequest& request, const FatLayout& layout, const uint8_t label[11],
                 uint8_t* s) {
  // A short jump counts from the byte after it: 2 + 0x3E = 64, the offset given to PutBootCode
  // below. The two must change together.
  s[0] = 0xEB;
  s[1] = 0x3E;
  s[2] = 0x90;
  std::memcpy(s + 3, kOemName16, 8);
  Put16(s + 11, 512);
  s[13] = static_cast<uint8_t>(layout.sectorsPerCluster);
  Put16(s + 14, layout.reservedSectors);
  s[16] = 2;
  Put16(s + 17, kFatRootEntries);
  // The 16-bit total holds the size while it fits; else the 32-bit one.
  // A FAT12 volume with large clusters can pass 65535 sectors.
  bool small =
      layout.volumeSize <= 0xFFFF && (layout.fatBits == 12 || request.layout.size <= 65536);
  // Exactly one total is nonzero, and readers such as FatImage::Load take the 16-bit one first. A
  // FAT16 volume in an area above 65536 sectors uses the 32-bit field even if its own size would
  // fit.
  Put16(s + 19, small ? layout.volumeSize : 0);
  s[21] = layout.floppy ? 0xF0 : 0xF8;
  Put16(s + 22, layout.fatSectors);
  // 2 heads of 18 sectors over 80 cylinders make the 2880 sectors of a 1.44 MB floppy.
  Put16(s + 24, layout.floppy ? 18 : layout.sectorsPerTrack);
  Put16(s + 26, layout.floppy ? 2 : layout.heads);
  Put32(s + 28, 0);
  Put32(s + 32, small ? 0 : layout.volumeSize);
  s[36] = 0x00;
  // Announces that serial, label and type text follow.
  s[38] = 0x29;
  uint8_t serial[4];
  SerialBytes(request.serialSeed, serial);
  std::memcpy(s + 39, serial, 4);
  std::memcpy(s + 43, label, 11);
  std::memcpy(s + 54, layout.fatBits == 12 ? "FAT12   " : "FAT16   ", 8);
  PutBootCode(s, 64);
}

void BuildBoot32(const FatFormatRequest& request, const FatLayout& layout, const uint8_t label[11],
                 uint8_t* area) {
  uint8_t* s = area;
  // 2 + 0x58 = 90, where PutBootCode places the code.
  s[0] = 0xEB;
  s[1] = 0x58;
  s[2] = 0x90;
  std::memcpy(s + 3, "MSDOS5.0", 8);
  Put16(s + 11, 512);
  s[13] = static_cast<uint8_t>(layout.sectorsPerCluster);
  Put16(s + 14, layout.reservedSectors);
  s[16] = 2;
  s[21] = 0xF8;
  Put16(s + 24, layout.sectorsPerTrack);
  Put16(s + 26, layout.heads);
  // The 16-bit total and FAT size stay zero, which sends readers to these 32-bit fields.
  Put32(s + 32, layout.volumeSize);
  Put32(s + 36, layout.fatSectors);
  Put32(s + 44, 2);  // root cluster
  Put16(s + 48, 1);  // FSInfo sector
  Put16(s + 50, 6);  // backup boot sector
  s[64] = 0x00;
  s[66] = 0x29;
  uint8_t b[4];
  SerialBytes(request.serialSeed, b);
  // Stored low byte first, so bytes 1, 2, 3, 4 land as 4, 3, 2, 1, the reverse of BuildBoot16.
  Put32(s + 67, uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]);
  std::memcpy(s + 71, label, 11);
  std::memcpy(s + 82, "FAT32   ", 8);
  PutBootCode(s, 90);
  uint8_t* info = area + 512;
  // FatImage::Flush updates the counters only when both signatures are present.
  std::memcpy(info, "RRaA", 4);
  std::memcpy(info + 484, "rrAa", 4);
  // The free count is known on a fresh volume: every cluster but the root's.
  Put32(info + 488, layout.clusterCount - 1);
  Put32(info + 492, 2);
  info[510] = 0x55;
  info[511] = 0xAA;
  uint8_t* more = area + 1024;
  more[510] = 0x55;
  more[511] = 0xAA;
}

}  // namespace

// `field` is filled even when the result is false, so the boot sector can take it as it is.
bool MakeLabelField(const std::string& label, uint8_t field[11]) {
  std::memset(field, ' ', 11);
  // A prefix match made before upper-casing: "UNKNOW_X2" also means no label, "unknow_x" is an
  // ordinary one.
  if (label.empty() || label.compare(0, std::strlen(kNoLabelText), kNoLabelText) == 0) {
    std::memcpy(field, "NO NAME    ", 11);
    return false;
  }
  std::u16string wide;
  // Text that is not valid UTF-8 is taken byte by byte, each byte from 0x80 up becoming '_'.
  if (!plat::fs::Utf8ToUtf16(label, wide)) {
    wide.clear();
    for (unsigned char c : label) wide.push_back(static_cast<char16_t>(c < 0x80 ? c : '_'));
  }
  size_t n = 0;
  for (char16_t c : wide) {
    if (n == 11) break;
    int b = plat::fs::UnicodeToCp437(plat::fs::UpperCase(c));
    // Characters a label cannot hold become '_'.
    if (b < 0x20 || b == '"' || b == '*' || b == '+' || b == ',' || b == '.' || b == '/' ||
        b == ':' || b == ';' || b == '<' || b == '=' || b == '>' || b == '?' || b == '[' ||
        b == '\\' || b == ']' || b == '|' || b == 0x7F) {
      b = '_';
    }
    field[n++] = static_cast<uint8_t>(b);
  }
  if (field[0] == 0xE5) field[0] = 0x05;
  if (field[0] == ' ') {  // a label cannot begin with a blank
    std::memcpy(field, "NO NAME    ", 11);
    return false;
  }
  return true;
}

// Goes through the same field as the format, so cutting and replacing show: "production disk"
// gives "PRODUCTION".
std::string WrittenLabelText(const std::string& label) {
  uint8_t field[11];
  if (!MakeLabelField(label, field)) return {};
  std::u16string wide;
  for (uint8_t b : field) wide.push_back(plat::fs::Cp437ToUnicode(b));
  while (!wide.empty() && wide.back() == u' ') wide.pop_back();
  return plat::fs::Utf16ToUtf8(wide);
}

int FormatFatVolume(SectorIo& io, const FatFormatRequest& request, FatLayout* layoutOut,
                    uint32_t* firstFreeHint) {
  FatLayoutRequest want = request.layout;
  want.withMbr = (request.flags & kFormatMbr) != 0;
  FatLayout layout;
  // Planning comes before any write, so a refused request leaves the device untouched.
  if (!PlanFatLayout(want, &layout)) return static_cast<int>(plat::kErrorInvalidParameter);

  std::vector<uint8_t> area(kFatMbrAreaSectors * kSectorBytes, 0);
  if (want.withMbr) {
    plat::Trace("build MBR at sector %u\r\n", want.sector);
    BuildMbr(request, layout, area.data());
    int status = io.Write(want.sector, kFatMbrAreaSectors, area.data());
    if (status != 0) return status;
    plat::Trace("  MBR built\r\n");
  }
  if ((request.flags & kFormatBootArea) == 0) return kFormatNoBootArea;

  uint8_t label[11];
  bool hasLabel = MakeLabelField(request.label, label);
  // The boot sector names the same label as the root directory.
  uint8_t bootLabel[11];
  std::memcpy(bootLabel, label, 11);

  // The buffer may still hold the MBR, and the boot builders set only their own fields.
  std::fill(area.begin(), area.end(), 0);
  if (layout.fatBits == 32) {
    BuildBoot32(request, layout, bootLabel, area.data());
    // The second write puts the same six sectors at 6 to 11, matching the backup sector number 6
    // in the boot sector.
    int status = io.Write(layout.volumeStart, 6, area.data());
    if (status == 0) status = io.Write(layout.volumeStart + 6, 6, area.data());
    if (status != 0) return status;
  } else {
    BuildBoot16(request, layout, bootLabel, area.data());
    int status = io.Write(layout.volumeStart, layout.reservedSectors, area.data());
    if (status != 0) return status;
  }
  plat::Trace("  Boot sector built\r\n");
  // Set before the FATs are written, so the caller has the layout even if a later write fails.
  if (layoutOut != nullptr) *layoutOut = layout;
  if (firstFreeHint != nullptr) *firstFreeHint = layout.fatBits == 32 ? 3 : 2;

  if ((request.flags & kFormatFatAndRoot) != 0) {
    plat::Trace("Clear FAT\r\n");
    std::vector<uint8_t> zeros(kWriteChunkSectors * kSectorBytes, 0);
    std::vector<uint8_t> first(zeros);
    uint8_t media = layout.floppy ? 0xF0 : 0xF8;
    // Entries 0 and 1 are reserved and repeat the media byte: F0 FF FF reads as 0xFF0 and 0xFFF in
    // FAT12, F8 FF FF FF as 0xFFF8 and 0xFFFF in FAT16.
    first[0] = media;
    first[1] = 0xFF;
    first[2] = 0xFF;
    if (layout.fatBits >= 16) first[3] = 0xFF;
    if (layout.fatBits == 32) {
      Put32(first.data() + 4, 0xFFFFFFFFu);
      Put32(first.data() + 8, 0x0FFFFFFFu);  // cluster 2: the root directory
    }
    uint32_t fatLba = layout.volumeStart + layout.reservedSectors;
    for (int copy = 0; copy < 2; ++copy) {
      int status = WriteRun(io, fatLba + copy * layout.fatSectors, layout.fatSectors, first.data(),
                            zeros.data());
      if (status != 0) return status;
    }
    // A zero first byte ends a directory, so without a label the root is simply empty. With one,
    // attribute 0x28 is volume label plus archive.
    std::vector<uint8_t> root(zeros);
    if (hasLabel) {
      std::memcpy(root.data(), label, 11);
      root[11] = 0x28;
    }
    uint32_t rootLba = fatLba + 2 * layout.fatSectors;
    // The FAT32 root is the single cluster 2; FAT12/16 has a fixed region right after the FATs.
    uint32_t rootSectors = layout.fatBits == 32 ? layout.sectorsPerCluster : layout.rootSectors;
    int status = WriteRun(io, rootLba, rootSectors, root.data(), zeros.data());
    if (status != 0) return status;
    plat::Trace("  clear FAT\r\n");
  }
  plat::Trace("Format finished\r\n");
  return 0;
}

}  // namespace trellon
