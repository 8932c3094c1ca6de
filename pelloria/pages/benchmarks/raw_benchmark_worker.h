// The low-level benchmark's worker: the card's sectors split into 200
// segments, each read (and in the write pass written) front to back in
// 128-sector chunks and timed; one speed per segment in the card's record,
// reported under tool code 1.
#pragma once

#include <cstdint>

#include "pelloria/pages/frame/tool_context.h"

namespace pelloria {

constexpr uint32_t kBenchChunkSectors = 128;
// Bits of `testType`.
constexpr uint32_t kBenchReadTest = 1;
constexpr uint32_t kBenchWriteTest = 2;
// Report values: a read point (also the last report of a run that finished
// or failed), a write point, and the last report of a run that stopped on
// request. In the stopped state only that one ends the task: a point report
// may still be on its way when Stop is pressed.
constexpr int64_t kBenchReadPoint = 0;
constexpr int64_t kBenchWritePoint = 1;
constexpr int64_t kBenchLastReport = -1;

// KB/s of `sectors` 512-byte sectors moved in `seconds`, truncated; 0 when no
// time was measured, at most the largest 32-bit figure.
int32_t SegmentSpeed(uint64_t sectors, double seconds);
// The 64-bit sum of the 200 points divided by 200.
int32_t AverageOf200(const int32_t* speeds);

// Runs the passes `context.settings->testType` chooses (the page copied it to
// the card's benchTestType) on `context.device`. Ends in Finished, IoError
// or VolumeInUse with a read-point report, or in StopRequested with
// kBenchLastReport.
void RawBenchmarkThreadProc(ToolContext& context);

}  // namespace pelloria
