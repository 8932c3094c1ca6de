// The running processes, as the tool-help snapshot lists them, and the
// forced end of one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct ProcessEntry {
  uint32_t processId = 0;
  // The executable's file name without its folder, as the kernel names the
  // process (its first 15 characters).
  std::string exeFile;
};

// The processes running now; empty when they cannot be listed.
std::vector<ProcessEntry> ProcessSnapshot();
// Ends the process at once. The exit code is what Windows would report; here
// the process ends by a kill signal. False when it cannot be ended.
bool TerminateProcess(uint32_t processId, uint32_t exitCode);

}  // namespace plat
