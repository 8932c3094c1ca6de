// The device test dialog's read/write loop over its selected pipes: each
// iteration writes a buffer to the OUT pipe and reads one from the IN pipe,
// sends the running-ticks request after each, and with both directions
// compares what came back with what was sent. No command starts it.
#pragma once

#include <cstdint>
#include <string>

#include "zamble/test/device_io.h"

namespace zamble {

struct ReadWriteLoopSettings {
  bool readFlag = true;
  bool writeFlag = true;
  std::string dataFileName;  // written data from this file when not empty
  int iterationCount = 0;
  uint32_t writeSize = 4;
  uint32_t readSize = 4;
};

// Result codes of ReadWriteLoop.
enum ReadWriteLoopResult : int {
  kLoopDone = 0,
  kLoopInPipeFailed = 1,    // "ERROR : Failed to open inpipe"
  kLoopNoReadBuffer = 2,    // "ERROR : Not Enough Buffer"
  kLoopOutPipeFailed = 3,   // "ERROR : Failed to open outpipe"
  kLoopNoWriteBuffer = 4,   // "ERROR : Not Enough Buffer"
  kLoopDataFileFailed = 8,  // "ERROR : CANNOT OPEN file %s"
};

// Runs the loop on the pipes named `inPipeName` and `outPipeName`
// ("PIPE%02d", as the dialog's pipe selection names them).
int ReadWriteLoop(DeviceIo& io, const std::string& inPipeName, const std::string& outPipeName,
                  const ReadWriteLoopSettings& settings);

}  // namespace zamble
