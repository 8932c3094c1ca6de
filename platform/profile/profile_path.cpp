/*
 * Turns a profile file name into the path to open, taking the folder for bare names from the
 * environment at each call.
 */
#include "platform/profile/profile_path.h"

#include <cstdlib>

namespace plat {
namespace {

// An unset variable reads like an empty one, so both fall through to the next choice.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string ProfileFolder() {
  std::string dir = EnvOrEmpty("FT_PROFILE_DIR");
  if (!dir.empty()) return dir;
  std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = EnvOrEmpty("HOME");
    config = (home.empty() ? std::string(".") : home) + "/.config";
  }
  return config + "/flashtools";
}

std::string ResolveProfilePath(const char* fileName, bool* inProfileFolder) {
  if (inProfileFolder) *inProfileFolder = false;
  if (!fileName || !*fileName) return std::string();
  std::string path(fileName);
  bool hasFolder = false;
  for (char& c : path) {
    // Converted before the next test, so "sub\\x.ini" also counts as having a folder.
    if (c == '\\') c = '/';
    if (c == '/') hasFolder = true;
  }
  if (hasFolder) return path;
  if (inProfileFolder) *inProfileFolder = true;
  std::string dir = ProfileFolder();
  // back() needs a non-empty string, which ProfileFolder guarantees: it returns a non-empty
  // variable or a path ending in "/flashtools".
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

}  // namespace plat
