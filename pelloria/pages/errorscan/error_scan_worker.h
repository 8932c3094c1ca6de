// The error scan's worker: one pass of an optional write phase (each
// sector's own test pattern) and an optional read phase (read back and, after
// a write phase, compare), then zeros over the first 4096 sectors when the
// pass wrote. It reports every chunk under tool code 4 with the value saying
// which phase it belongs to.
#pragma once

#include <cstdint>

#include "pelloria/pages/errorscan/block_map_cells.h"
#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

enum ScanMap : int { kScanWriteMap = 0, kScanReadMap = 1 };

// Report values of the error scan.
enum ScanReport : int64_t {
  kScanLastReport = 0,  // the worker stopped (stop request or failure)
  kScanReadChunk = 1,   // a read chunk, or with Finished the read phase
  kScanWriteChunk = 2,  // a write chunk, or with Finished the write phase
  kScanPassDone = 3,    // the pass ended
};

// Bits of `scanTestType`.
constexpr uint32_t kScanWriteTest = 2;
constexpr uint32_t kScanReadTest = 1;

constexpr uint32_t kScanChunkSectors = 128;
constexpr uint32_t kScanZeroSectors = 4096;

// The page's block maps; marked on the UI thread before each chunk's report.
class BlockMapSink {
 public:
  virtual ~BlockMapSink() = default;
  virtual void MarkBlocks(int map, uint32_t lastSector, CellState result) = 0;
};

// Runs one pass on `context.device`, reporting to `context.task->page`.
void ErrorScanThreadProc(ToolContext& context, BlockMapSink& maps);

}  // namespace pelloria
