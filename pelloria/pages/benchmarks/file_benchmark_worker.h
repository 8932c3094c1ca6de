// The file benchmark's worker: a test file "X:\TESTFILE.TMP" in the root of
// the card's drive, written and read back 20 times for each size of 1 to 5 MB
// that the free space allows, write-through and unbuffered, removed after
// each size and whenever the run ends early. A file of that name that is
// already on the card is the user's: the benchmark takes the first free name
// of "TESTF001.TMP" to "TESTF999.TMP" instead, and removes only the file it
// created. Reports under tool code 2.
#pragma once

#include <cstdint>
#include <string>

#include "pelloria/pages/frame/tool_context.h"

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
// The value of the IoError report when the card's file system cannot be
// used (no volume a file can be put on), and when no free test file name
// was left.
constexpr int64_t kFileBenchNoFileSystem = -2;
constexpr int64_t kFileBenchNoFreeName = -3;

// "X:\TESTFILE.TMP" on the card's drive.
std::string TestFilePath(const CardDevice& card);
// The test file "X:\NAME" of the first name no file on the card has yet,
// or an empty text when all are taken.
std::string FreeTestFilePath(const CardDevice& card);
// KB/s of `megabytes` x `passes` MB in `seconds`, truncated; 0 when no time
// was measured.
int32_t FileSpeed(uint32_t megabytes, uint32_t passes, double seconds);

// Removes a test file an earlier run had to leave behind because the card
// was gone; true when none is left (also when there was none).
bool RemoveLeftoverTestFile(CardDevice& card);

// Ends in Finished or IoError with a report of 0 (kFileBenchNoFileSystem
// when the drive's free space cannot be read, kFileBenchNoFreeName when no
// test file name is free), or in StopRequested with kFileBenchLastReport.
void FileBenchmarkThreadProc(ToolContext& context);

}  // namespace pelloria
