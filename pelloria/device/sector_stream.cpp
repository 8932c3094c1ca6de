/*
 * Moves chunks of sectors to and from a volume and seeks only when the wanted sector is not where
 * the last chunk ended. Both directions take the same path: place tests the range and positions
 * the handle, one sequential transfer follows, and done records where the position now stands.
 * Without a known length they use the calls that take a sector number, and next_ plays no part.
 */
#include "pelloria/device/sector_stream.h"

#include "pelloria/device/sector_io.h"
#include "platform/base/last_error.h"
#include "platform/base/win_types.h"

namespace pelloria {

SectorStream::SectorStream(plat::HANDLE volume, uint32_t sectorSize)
    : volume_(volume), sectorSize_(sectorSize), volumeSectors_(VolumeSectors(volume, sectorSize)) {}

int SectorStream::Read(uint32_t first, uint32_t count, void* buffer) {
  if (!volumeSectors_) return ReadSectors(volume_, first, count, sectorSize_, buffer);
  if (!place(first, count)) return 0;
  return done(ReadSequential(volume_, count, sectorSize_, buffer) == 1, first, count);
}

int SectorStream::Write(uint32_t first, uint32_t count, const void* buffer) {
  if (!volumeSectors_) return WriteSectors(volume_, first, count, sectorSize_, buffer);
  if (!place(first, count)) return 0;
  return done(WriteSequential(volume_, count, sectorSize_, buffer) == 1, first, count);
}

bool SectorStream::place(uint32_t first, uint32_t count) {
  // Widened to 64 bits so the sum cannot wrap. A chunk may end exactly at the end: 292 + 8 passes
  // on 300 sectors.
  if (uint64_t{first} + count > volumeSectors_) {
    plat::SetLastError(plat::kErrorSectorNotFound);
    return false;
  }
  if (next_ == first) return true;
  // Forgotten before the seek, so that after a failed seek the next chunk seeks again.
  next_ = UINT64_MAX;
  if (!SeekSector(volume_, first, sectorSize_)) return false;
  next_ = first;
  return true;
}

int SectorStream::done(bool ok, uint32_t first, uint32_t count) {
  // A failed transfer may have moved the position by any part of the chunk.
  next_ = ok ? uint64_t{first} + count : UINT64_MAX;
  return ok ? 1 : 0;
}

}  // namespace pelloria
