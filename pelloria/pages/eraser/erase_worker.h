// The eraser's worker: zeros over the first 1024 sectors (quick) or over
// every sector (full), in 128-sector chunks, with a report every 16 chunks
// and for the last under tool code 3.
#pragma once

#include <cstdint>

#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

constexpr uint32_t kEraseChunkSectors = 128;
constexpr uint32_t kQuickEraseSectors = 1024;
// The value of the worker's last report after a stop or a failure; the
// reports before it carry the sectors done.
constexpr int64_t kEraseLastReport = -1;
// The last report when the card went away in the middle of the erase.
constexpr int64_t kEraseAbortedReport = -2;

// Sectors an erase of `eraseType` covers on `card`.
uint32_t EraseRange(const CardDevice& card, uint32_t eraseType);

// Runs the erase on `context.device`, reporting to `context.task->page`.
// Ends with Finished and a report of 0, or with its last report
// (kEraseLastReport) in StopRequested, IoError (chunks failed: the count is
// in the card's eraseFailedChunks) or VolumeInUse, or with kEraseAbortedReport
// in IoError when the card is gone.
void EraseThreadProc(ToolContext& context);

}  // namespace pelloria
