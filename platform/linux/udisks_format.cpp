/*
 * Formats a block device as FAT by running gdbus as a child process and turning the outcome into a
 * Windows error number. The label is checked first, because it goes unescaped into the GVariant
 * text of the call. Then the argument list is built, the child is spawned without a shell and its
 * exit status is awaited, so the calling thread blocks for as long as the format runs.
 */
#include "platform/linux/udisks_format.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/win_types.h"

extern char** environ;

namespace plat::lnx {
namespace {

constexpr const char* kGdbus = "/usr/bin/gdbus";
// Seconds the call may take: a full erase of a large card takes long.
constexpr const char* kFormatTimeout = "86400";

// A label as a FAT volume label holds it, and as GVariant text quotes it:
// printable ASCII without quotes and backslashes, 11 characters at most.
bool labelUsable(const std::string& label) {
  if (label.size() > 11) return false;
  for (char c : label) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    if (c < 0x20 || c > 0x7E || c == '\'' || c == '\\' || c == '"') return false;
  }
  return true;
}

}  // namespace

std::string UdisksBlockObjectPath(const std::string& node) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare "sdb1" is taken whole.
  std::string name = node.substr(node.rfind('/') + 1);
  std::string out = "/org/freedesktop/UDisks2/block_devices/";
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02x", c);
      out += hex;
    }
  }
  return out;
}

std::vector<std::string> UdisksFormatCommand(const std::string& node,
                                             const dev::FormatOptions& options) {
  std::string settings = "{'label': <'" + options.label + "'>, 'update-partition-type': <true>";
  if (!options.quick) settings += ", 'erase': <'zero'>";
  settings += "}";
  return {kGdbus,
          "call",
          "--system",
          "--timeout",
          kFormatTimeout,
          "--dest",
          "org.freedesktop.UDisks2",
          "--object-path",
          UdisksBlockObjectPath(node),
          "--method",
          "org.freedesktop.UDisks2.Block.Format",
          "vfat",
          settings};
}

uint32_t UdisksFormat(const std::string& node, const dev::FormatOptions& options) {
  if (!labelUsable(options.label)) return kErrorInvalidName;
  if (access(kGdbus, X_OK) != 0) return kErrorNotSupported;
  std::vector<std::string> words = UdisksFormatCommand(node, options);
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must stay unchanged until the spawn returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kGdbus, nullptr, nullptr, argv.data(), environ) != 0) {
    return kErrorNotSupported;
  }
  int status = 0;
  pid_t r = 0;
  do {
    // A signal can end the wait while the child still runs, so EINTR waits again.
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return kErrorGenFailure;
  return 0;
}

}  // namespace plat::lnx
