// For tests that check images with the host's tools: a shell command line
// run with its exit status and what it printed, and whether a tool is there.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace sim::testing {

// Runs a command line of fixed words; its exit status and what it printed.
inline int RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    if (output) output->append(buf, n);
  }
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveTool(const char* tool) {
  return RunCommand(std::string("command -v ") + tool) == 0;
}

}  // namespace sim::testing
