// Chunk after chunk over a volume, as the error scan walks it: the volume's
// length is asked once, when the stream is made, and each chunk is checked
// against it instead of asking the device again. The handle is positioned
// only where a chunk does not follow the one before (the first chunk, and
// after a failed transfer), so a walk in order costs one transfer per chunk.
// A card that changes under the stream is still caught: the volume handle
// checks every transfer against the medium it has now.
#pragma once

#include <cstdint>

#include "platform/device/handle.h"

namespace pelloria {

class SectorStream {
 public:
  SectorStream(plat::HANDLE volume, uint32_t sectorSize);

  // As ReadSectors and WriteSectors: 1 on success, 0 with the last error set.
  int Read(uint32_t first, uint32_t count, void* buffer);
  int Write(uint32_t first, uint32_t count, const void* buffer);

 private:
  // Checks the chunk against the volume's end and positions the handle.
  bool place(uint32_t first, uint32_t count);
  int done(bool ok, uint32_t first, uint32_t count);

  plat::HANDLE volume_;
  uint32_t sectorSize_;
  // The volume's length in sectors; 0 when it could not be told, and then
  // every chunk asks as ReadSectors does.
  uint64_t volumeSectors_;
  // The sector the handle's position stands at, when it is known.
  uint64_t next_ = UINT64_MAX;
};

}  // namespace pelloria
