/*
 * Gathers the regular files whose names match a device's own before removing the first, so that
 * the folder does not change under the running iterator, and then tries the folder itself.
 */
#include "sim/rig/device_state_files.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace sim {
namespace {

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool IsDeviceStateFile(const std::string& name) {
  std::string n = name;
  // "flash.pages.new" is judged as "flash.pages".
  if (endsWith(n, ".new")) n.erase(n.size() - 4);
  if (n.size() > 4 && endsWith(n, ".img")) return true;
  return n == "controller.state" || n == "flash.pages" || n == "firmware0.bin" ||
         n == "firmware1.bin";
}

void RemoveDeviceState(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status does not follow links, so a state folder that is itself a link is left alone
  // with its contents.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::vector<fs::path> ours;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind) || !it->is_regular_file(kind)) continue;
    if (IsDeviceStateFile(it->path().filename().string())) ours.push_back(it->path());
  }
  for (const fs::path& path : ours) fs::remove(path, ec);
  fs::remove(folder, ec);  // only when empty
}

}  // namespace sim
