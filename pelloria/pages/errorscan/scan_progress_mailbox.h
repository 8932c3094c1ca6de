// What an error scan's worker hands to the window while a phase runs: the
// block marks of its chunks and the newest figures of each phase. The worker
// leaves them here without waiting; the window takes everything at once when
// it gets to it, so however fast the chunks come it redraws at its own pace.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pelloria/pages/errorscan/block_map_cells.h"

namespace pelloria {

class ScanProgressMailbox {
 public:
  struct Mark {
    int map = 0;
    uint32_t lastSector = 0;
    CellState result = kCellGood;
  };
  struct Figures {
    bool waiting = false;  // a chunk of the phase was reported since the last take
    uint32_t sector = 0;   // the chunk's first sector
    uint32_t failed = 0;   // the phase's failed chunks so far
  };
  struct Contents {
    std::vector<Mark> marks;  // in the order they were made
    Figures phases[2];        // 0 the write phase, 1 the read phase
  };

  // Each returns true when the window has to be asked to take: nothing was
  // waiting before. Safe from any thread.
  bool PostMark(int map, uint32_t lastSector, CellState result);
  bool PostFigures(int phase, uint32_t sector, uint32_t failed);
  // Everything waiting, in the order it came; the mailbox is empty after.
  Contents Take();

 private:
  bool markPosted();

  std::mutex m_;
  Contents waiting_;
  bool asked_ = false;
};

}  // namespace pelloria
