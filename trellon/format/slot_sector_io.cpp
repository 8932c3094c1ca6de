/*
 * Carries sector transfers with a 32-bit count over drive commands whose count has 16 bits. Both
 * classes give InPieces a lambda that sends one piece, by handle or by letter; the first nonzero
 * status ends the transfer and is returned unchanged.
 */
#include "trellon/format/slot_sector_io.h"

namespace trellon {
namespace {

constexpr uint32_t kMaxCommandSectors = 0xFFFF;

template <typename Send>
int InPieces(uint32_t lba, uint32_t count, uint8_t* buffer, Send send) {
  // A count of 70000 goes out as 65535 sectors and then 4465; a count of 0 sends nothing and
  // answers 0.
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < kMaxCommandSectors ? count - done : kMaxCommandSectors;
    // The offset is computed in 64 bits, since 8388608 sectors of 512 bytes already exceed 32.
    int status = send(lba + done, static_cast<uint16_t>(n), buffer + uint64_t{done} * kSectorBytes);
    if (status != 0) return status;
    done += n;
  }
  return 0;
}

}  // namespace

int HandleSectorIo::Read(uint32_t lba, uint32_t count, uint8_t* buffer) {
  return InPieces(lba, count, buffer, [&](uint32_t l, uint16_t n, uint8_t* b) {
    return device_.NT_readwrite_sectors(device_.devHandle, l, n, b, true);
  });
}

int HandleSectorIo::Write(uint32_t lba, uint32_t count, const uint8_t* buffer) {
  // The command only reads the buffer of a write.
  return InPieces(lba, count, const_cast<uint8_t*>(buffer),
                  [&](uint32_t l, uint16_t n, uint8_t* b) {
                    return device_.NT_readwrite_sectors(device_.devHandle, l, n, b, false);
                  });
}

int ReadWrite10SectorIo::Read(uint32_t lba, uint32_t count, uint8_t* buffer) {
  return InPieces(lba, count, buffer, [&](uint32_t l, uint16_t n, uint8_t* b) {
    return device_.ReadWrite10(device_.Letter(), l, n, b, true);
  });
}

int ReadWrite10SectorIo::Write(uint32_t lba, uint32_t count, const uint8_t* buffer) {
  return InPieces(lba, count, const_cast<uint8_t*>(buffer),
                  [&](uint32_t l, uint16_t n, uint8_t* b) {
                    return device_.ReadWrite10(device_.Letter(), l, n, b, false);
                  });
}

}  // namespace trellon
