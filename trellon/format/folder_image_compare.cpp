// CSlotDevice's compares: a folder tree against the same relative paths
// under another folder, one file against another, and an image file
// against the drive's sectors (from sector 0, or the hidden area).
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/aligned_buffer.h"
#include "platform/base/clock.h"
#include "platform/base/format.h"
#include "platform/base/message_box.h"
#include "platform/base/string_table.h"
#include "platform/base/trace.h"
#include "platform/fs/file_handle.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/file_types.h"
#include "platform/fs/find_file.h"
#include "platform/fs/unicode_text.h"
#include "trellon/device/controller_values.h"
#include "trellon/device/slot_device.h"
#include "trellon/format/format_messages.h"
#include "trellon/format/path_join.h"
#include "trellon/format/sector_io.h"

namespace trellon {

using namespace controller;
namespace {

// Files are compared in pieces of up to this many bytes.
constexpr uint32_t kFilePiece = 1048576;
// Upper limit for one buffer of image data; CompareImage holds two such buffers and fills the
// drive's one in smaller transfers.
constexpr uint32_t kImageChunkMax = 4194304;

// Sharing both reading and writing lets the open succeed while another handle has the file open
// for writing. Callers take a null result as a file that can't be opened.
std::unique_ptr<plat::FileHandle> OpenForReading(const std::u16string& path) {
  return plat::FileHandle::CreateW(path.c_str(), plat::kGenericRead,
                                   plat::kFileShareRead | plat::kFileShareWrite,
                                   plat::kOpenExisting, 0);
}

std::unique_ptr<plat::FileHandle> OpenForReading(const std::string& path) {
  return plat::FileHandle::Create(path.c_str(), plat::kGenericRead,
                                  plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenExisting,
                                  0);
}

uint64_t SizeOf(plat::FileHandle& file) {
  uint32_t high = 0;
  uint32_t low = file.GetFileSize(&high);
  return uint64_t{high} << 32 | low;
}

// Reads exactly `size` bytes; false on a short read.
bool ReadFull(plat::FileHandle& file, uint8_t* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    uint32_t got = 0;
    // A successful read of 0 bytes means the end of the file; without that test the loop would
    // never finish on a file shorter than expected.
    if (!file.ReadFile(buffer + done, size - done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

// Returns a position counted from 1, so that 0 can mean equal: a difference in the very first byte
// gives 1.
int CSlotDevice::FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t length) {
  if (length == 0 || std::memcmp(a, b, length) == 0) return 0;
  return static_cast<int>(std::mismatch(a, a + length, b).first - a + 1);
}

// Returns 0 for equal content, -1 when a path is missing or the kinds or sizes differ, -2 when a
// file can't be opened, -3 for a failed read, -4 for differing bytes and -8 when memory runs out.
// The cheap checks come first, so content is read only for files of equal length.
int CSlotDevice::CompareFile(const std::u16string& source, const std::u16string& destination) {
  plat::Trace("    Compare %s vs. %s\r\n", plat::fs::Utf16ToUtf8(source).c_str(),
              plat::fs::Utf16ToUtf8(destination).c_str());
  uint32_t a = plat::GetFileAttributesW(source.c_str());
  uint32_t b = plat::GetFileAttributesW(destination.c_str());
  if (a == plat::kInvalidFileAttributes || b == plat::kInvalidFileAttributes ||
      (a & plat::kFileAttributeDirectory) != (b & plat::kFileAttributeDirectory)) {
    return -1;
  }
  auto first = OpenForReading(source);
  if (!first) return -2;
  auto second = OpenForReading(destination);
  if (!second) return -2;
  uint64_t remaining = SizeOf(*first);
  if (remaining != SizeOf(*second)) return -1;
  if (remaining == 0) return 0;
  const uint32_t piece = remaining < kFilePiece ? static_cast<uint32_t>(remaining) : kFilePiece;
  // Both pieces are filled by the reads before they are compared.
  std::unique_ptr<uint8_t[]> x(new (std::nothrow) uint8_t[piece]);
  std::unique_ptr<uint8_t[]> y(new (std::nothrow) uint8_t[piece]);
  if (!x || !y) return -8;
  while (remaining > 0) {
    // Only the last piece may be shorter: 2.5 MiB is compared as 1 MiB, 1 MiB and 512 KiB.
    uint32_t n = remaining < piece ? static_cast<uint32_t>(remaining) : piece;
    if (!ReadFull(*first, x.get(), n) || !ReadFull(*second, y.get(), n)) return -3;
    if (FirstDifference(x.get(), y.get(), n) != 0) return -4;
    remaining -= n;
  }
  return 0;
}

// Walks the source side only, so entries that exist just in the destination don't count as a
// difference. The first mismatch ends the walk at every level, and whatever its cause the result
// is -1.
int CSlotDevice::CompareFolderTree(const std::u16string& source,
                                   const std::u16string& destination) {
  plat::Trace("   Compare %s vs. %s\r\n", plat::fs::Utf16ToUtf8(source).c_str(),
              plat::fs::Utf16ToUtf8(destination).c_str());
  plat::FindDataW find;
  plat::FindHandle h = plat::FindFirstFileW(JoinPath(source, u"*.*").c_str(), &find);
  if (h == plat::kInvalidFindHandle) {
    // An existing folder without entries compares equal.
    uint32_t attributes = plat::GetFileAttributesW(source.c_str());
    return attributes != plat::kInvalidFileAttributes &&
                   (attributes & plat::kFileAttributeDirectory) != 0
               ? 0
               : -1;
  }
  int result = 0;
  do {
    std::u16string name;
    // The bound stops the copy at the end of the array if the name has no terminating zero.
    for (size_t i = 0; i < 260 && find.cFileName[i] != 0; ++i) name.push_back(find.cFileName[i]);
    // In a do-while loop, continue jumps to the condition, so the next entry is still fetched.
    if (name == u"." || name == u"..") continue;
    std::u16string childSource = JoinPath(source, name);
    std::u16string childDestination = JoinPath(destination, name);
    if (find.dwFileAttributes & plat::kFileAttributeDirectory) {
      uint32_t other = plat::GetFileAttributesW(childDestination.c_str());
      // The destination must hold a folder of the same name before the recursion starts; a file or
      // nothing in its place is a mismatch.
      if (other == plat::kInvalidFileAttributes || (other & plat::kFileAttributeDirectory) == 0 ||
          CompareFolderTree(childSource, childDestination) != 0) {
        result = -1;
      }
    } else if (CompareFile(childSource, childDestination) != 0) {
      result = -1;
    }
  } while (result == 0 && plat::FindNextFileW(h, &find));
  // Reached on a match and on a mismatch alike, since nothing returns from inside the loop. Each
  // level of the recursion keeps its own handle open until here.
  plat::FindClose(h);
  return result;
}

// Returns 0 for a match and -1 for failures. Outside the hidden area, 1 also reports an image
// larger than the drive, and a difference gives its position counted from 1 within the current
// chunk, not within the image. In the hidden area a difference gives -1.
int CSlotDevice::CompareImage(int slotIndex, const char* path, bool floppy, bool hidden) {
  if (path == nullptr || path[0] == 0) return -1;
  int status = 1;
  // Up to 21 tries with 10 ms after each failure give a drive that isn't ready about 0.2 seconds.
  for (int tries = 0; tries < 21; ++tries) {
    status = ReadCapacity(Letter(), m_DataBuffer);
    if (status == 0) break;
    plat::Sleep(10);
  }
  // The reply starts with the address of the last block, high byte first, hence the + 1 for the
  // block count below. An address of 0 is handled like a failed command.
  uint32_t last = status == 0 ? Be32(m_DataBuffer) : 0;
  plat::Trace("%c: read capacity returned: %u\r\n", Letter(), last);
  if (status != 0 || last == 0) {
    m_MessageText = plat::Format("%s!!\n", plat::LoadString(msg::kCompareImageCapacity).c_str());
    SetError(msg::kCompareImageCapacity, m_MessageText);
    return -1;
  }
  m_SectorCount = last + 1;
  // Byte 6 holds bits 8 to 15 of the block length, so half of it is the length in 512-byte units:
  // 512 (0x0200) gives 1 and 4096 (0x1000) gives 8.
  m_SectorFactor = m_DataBuffer[6] / 2;
  const uint32_t factor = m_SectorFactor == 0 ? 1 : m_SectorFactor;
  uint64_t capacityBytes = uint64_t{m_SectorCount} * factor * kSectorBytes;
  uint32_t chunk = capacityBytes < kImageChunkMax
                       ? static_cast<uint32_t>((capacityBytes + 4095) / 4096 * 4096)
                       : kImageChunkMax;
  // Every chunk starts on a block of the drive and holds whole blocks, also
  // for block lengths that do not divide 4 KB.
  const uint32_t blockBytes = factor * kSectorBytes;
  // With 1536-byte blocks, 4194304 drops to 4193280, which is 2730 whole blocks. The drive reads
  // below depend on this, because they turn byte offsets into block addresses by division.
  chunk -= chunk % blockBytes;
  if (chunk == 0) chunk = blockBytes;
  plat::AlignedBuffer fileBuffer(chunk), driveBuffer(chunk);
  if (!fileBuffer.ok() || !driveBuffer.ok()) {
    plat::MessageBox(plat::Format("%d: %s (%u)\r\n", fileBuffer.ok() ? 3719 : 3695,
                                  plat::LoadString(msg::kAllocateMemoryFailed).c_str(),
                                  static_cast<unsigned>(capacityBytes)));
    return -1;
  }

  if (hidden) {
    auto file = OpenForReading(std::string(path));
    if (!file) {
      m_MessageText = plat::Format(" %s!\n", plat::LoadString(msg::kBinaryCodeNotFound).c_str());
      SetError(msg::kBinaryCodeNotFound, m_MessageText);
      return -1;
    }
    uint64_t fileSize = SizeOf(*file);
    uint64_t sectors = (fileSize + 511) / 512;
    uint32_t hiddenSize = 0;
    bool model = IsModel(W05) || IsModel(W09) || IsModel(W12) || IsModel(W13) || IsModel(W14) ||
                 IsModel(W15) || IsModel(W16) || IsModel(W17) ||
                 (IsModel(W08) && m_Firmware[6] == 1) ||
                 (IsModel(W07) && m_Firmware[0] == 3 && m_Firmware[1] >= 20);
    // The size of the hidden area counts only if the signature precedes it in the info page; it is
    // stored high byte first, in sectors.
    if (model && std::memcmp(ident.infoPage + 502, SIG2, 2) == 0) {
      hiddenSize = Be32(ident.infoPage + 504);
    } else if (model && fileSize != 0) {
      // Without the signature a drive that keeps its hidden size in the
      // block names no area to compare the image with: that is no match.
      return -1;
    }
    // An image longer than the hidden area is compared only as far as the area reaches.
    if (sectors > hiddenSize) sectors = hiddenSize;
    // The last sector may be filled only partly by the file. A 40000-byte image takes 79 sectors:
    // one piece of 64, then 15 sectors of which 7232 bytes are compared.
    uint64_t bytes = sectors * 512 < fileSize ? sectors * 512 : fileSize;
    uint32_t pieces = static_cast<uint32_t>(sectors / 64);
    for (uint32_t k = 0; k < pieces; ++k) {
      if (!ReadFull(*file, fileBuffer.data(), 32768)) return -1;
      if (RawSectorIo(Letter(), k * 64, 64, driveBuffer.data(), true) != 0) return -1;
      if (FirstDifference(fileBuffer.data(), driveBuffer.data(), 32768) != 0) return -1;
    }
    uint32_t restSectors = static_cast<uint32_t>(sectors % 64);
    if (restSectors != 0) {
      uint32_t restBytes = static_cast<uint32_t>(bytes - uint64_t{pieces} * 32768);
      if (!ReadFull(*file, fileBuffer.data(), restBytes)) return -1;
      if (RawSectorIo(Letter(), pieces * 64, static_cast<uint16_t>(restSectors), driveBuffer.data(),
                      true) != 0) {
        return -1;
      }
      // Compares the file's bytes only, since what follows them in the last sector has no
      // counterpart in the image.
      if (FirstDifference(fileBuffer.data(), driveBuffer.data(), restBytes) != 0) return -1;
    }
    return 0;
  }

  auto file = OpenForReading(std::string(path));
  if (!file) {
    plat::MessageBox(plat::LoadString(msg::kBinaryCodeNotFound), {},
                     plat::kMbOk | plat::kMbIconError);
    m_MessageText = plat::Format(" %s\n", plat::LoadString(msg::kBinaryCodeNotFound).c_str());
    SetError(msg::kBinaryCodeNotFound, m_MessageText);
    return -1;
  }
  uint64_t fileSize = SizeOf(*file);
  // Blocks of the drive per 32 KB piece; the file may not reach past the drive.
  const uint32_t blocksPerPiece = 64 / factor == 0 ? 1 : 64 / factor;
  // About 32 KB per command, in whole blocks: 8 blocks of 4096 bytes make 32768, while 21 blocks
  // of 1536 make 32256. Blocks larger than 32 KB are read one at a time.
  const uint32_t pieceBytes = blocksPerPiece * factor * kSectorBytes;
  if (fileSize > capacityBytes) return 1;
  // The offset must be a multiple of the block length, which holds because callers pass multiples
  // of chunk.
  auto readDrive = [&](uint64_t byteOffset, uint32_t bytes, uint8_t* into) -> bool {
    uint32_t done = 0;
    while (done < bytes) {
      uint32_t n = bytes - done < pieceBytes ? bytes - done : pieceBytes;
      // A tail is rounded up to whole blocks, so 1000 bytes read two 512-byte blocks. This fits
      // the buffer, because a chunk is itself a whole number of blocks.
      uint16_t blocks = static_cast<uint16_t>((n + blockBytes - 1) / blockBytes);
      uint32_t lba = static_cast<uint32_t>((byteOffset + done) / blockBytes);
      if (ReadWrite10(Letter(), lba, blocks, into + done, true) != 0) {
        plat::MessageBox(plat::LoadString(msg::kReadError));
        m_MessageText = LetterMessage(msg::kReadError, "!!\r\n");
        SetError(msg::kReadError, m_MessageText);
        plat::Trace("(%X)%s >> o: 0x%x c: %d\r\n", 0x3A0, m_MessageText.c_str(), lba, blocks);
        return false;
      }
      done += n;
    }
    return true;
  };
  auto compareChunk = [&](uint64_t chunkIndex, uint32_t bytes) -> int {
    // The exempt fields are addressed from the start of the image, so only the first chunk needs
    // the field-by-field compare.
    if (!floppy || chunkIndex != 0) {
      return FirstDifference(fileBuffer.data(), driveBuffer.data(), bytes);
    }
    // A floppy image is compared without its volume label and the
    // last-access dates of its root entries.
    auto range = [&](uint32_t from, uint32_t to) -> int {
      // Clipping to the bytes read lets the fixed offsets below serve an image that ends before
      // them; a range wholly past the end counts as equal.
      if (to > bytes) to = bytes;
      if (from >= to) return 0;
      int d = FirstDifference(fileBuffer.data() + from, driveBuffer.data() + from, to - from);
      // FirstDifference counts from the start of the range, so adding it restores the position
      // within the chunk.
      return d == 0 ? 0 : static_cast<int>(from) + d;
    };
    // Bytes 43 to 53 of the boot sector, the 11-byte volume label, fall between these two ranges.
    int d = range(0, 43);
    if (d == 0) d = range(54, 9728);
    for (uint32_t e = 0; d == 0 && e < 512; ++e) {
      // The root region holds 512 entries of 32 bytes, so it runs from 9728 to 26112, where the
      // last range takes over. Leaving out bytes 18 and 19 of each entry skips the last-access
      // date.
      uint32_t at = 9728 + e * 32;
      d = range(at, at + 18);
      if (d == 0) d = range(at + 20, at + 32);
    }
    if (d == 0) d = range(26112, bytes);
    return d;
  };
  uint64_t wholeChunks = fileSize / chunk;
  // Each chunk is compared over the bytes both reads filled.
  for (uint64_t j = 0; j < wholeChunks; ++j) {
    if (!ReadFull(*file, fileBuffer.data(), chunk)) return -1;
    if (!readDrive(j * chunk, chunk, driveBuffer.data())) return -1;
    int d = compareChunk(j, chunk);
    if (d != 0) return d;
  }
  // What remains after the whole chunks is shorter than one chunk: with 512-byte blocks, a 10 MiB
  // image on a larger drive leaves 2 MiB after two chunks.
  uint32_t rest = static_cast<uint32_t>(fileSize % chunk);
  if (rest != 0) {
    if (!ReadFull(*file, fileBuffer.data(), rest)) return -1;
    if (!readDrive(wholeChunks * chunk, rest, driveBuffer.data())) return -1;
    int d = compareChunk(wholeChunks, rest);
    if (d != 0) return d;
  }
  (void)slotIndex;
  return 0;
}

}  // namespace trellon
