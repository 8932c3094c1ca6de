/*
 * Lists processes by reading /proc and ends one with SIGKILL; a listed process may be gone before
 * its entry is used.
 */
#include "platform/base/processes.h"

#include <signal.h>
#include <sys/types.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace plat {

std::vector<ProcessEntry> ProcessSnapshot() {
  std::vector<ProcessEntry> list;
  std::error_code ec;
  // With the error code, a /proc that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // At most nine digits, so the number is below 2^32 and the cast keeps it whole.
    if (name.empty() || name.size() > 9) continue;
    bool digits = true;
    for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string exe;
    if (!std::getline(comm, exe)) continue;  // ended meanwhile
    list.push_back({static_cast<uint32_t>(std::stoul(name)), exe});
  }
  return list;
}

bool TerminateProcess(uint32_t processId, uint32_t /*exitCode*/) {
  // To kill, 0 means the caller's whole process group.
  if (processId == 0) return false;
  return kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

}  // namespace plat
