// The file benchmark's worker: a test file "X:\TESTFILE.TMP" in the root of
// the card's drive, written and read back 20 times for each size of 1 to 5 MB
// that the free space allows, write-through and unbuffered, removed after
// each size and whenever the run ends early. Reports under tool code 2.
#pragma once

#include <cstdint>
#include <string>

#include "pelloria/pages/tool_context.h"

namespace pelloria {

constexpr int kFileBenchSizes = 5;
constexpr int kFileBenchPasses = 20;
constexpr uint32_t kFileBenchPauseMs = 100;
// Report values: the size index of a write speed, 256 + the index of a read
// speed; 0 with the last report of a run that finished or failed, and
// kFileBenchLastReport with that of a run that stopped on request. In the
// stopped state only that one ends the task: a speed report may still be on
// its way when Stop is pressed.
constexpr int64_t kFileBenchReadReport = 256;
constexpr int64_t kFileBenchLastReport = -1;

// "X:\TESTFILE.TMP" on the card's drive.
std::string TestFilePath(const CardDevice& card);
// KB/s of `megabytes` x `passes` MB in `seconds`, truncated; 0 when no time
// was measured.
int32_t FileSpeed(uint32_t megabytes, uint32_t passes, double seconds);

// Removes a test file an earlier run had to leave behind because the card
// was gone; true when none is left (also when there was none).
bool RemoveLeftoverTestFile(CardDevice& card);

// Ends in Finished or IoError (also when the drive's free space cannot be
// read) with a report of 0, or in StopRequested with kFileBenchLastReport.
void FileBenchmarkThreadProc(ToolContext& context);

}  // namespace pelloria
