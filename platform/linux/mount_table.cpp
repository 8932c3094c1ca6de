/*
 * Looks a block node up in a mount table, line by line, with the first two fields as source and
 * target. Each is unescaped only after the split, since a blank inside a path would otherwise cut
 * the field short. A source is compared as text, then by resolved path, then by device number, and
 * the first match ends the search.
 */
#include "platform/linux/mount_table.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace plat::lnx {
namespace {

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

}  // namespace

std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
        isOctal(field[i + 2]) && isOctal(field[i + 3])) {
      int v = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A value of 0 or above 255, such as "\400",
      // is no escape and stays as written.
      if (v > 0 && v < 256) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

std::string MountPointOf(const std::string& node, const std::string& mountsPath) {
  std::ifstream in(mountsPath);
  if (!in || node.empty()) return {};
  std::string nodeReal = realPath(node);
  struct stat nodeStat {};
  // False when stat fails, so the zeroed nodeStat is not compared with a source.
  bool nodeIsBlock = stat(node.c_str(), &nodeStat) == 0 && S_ISBLK(nodeStat.st_mode);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string source, target;
    if (!(fields >> source >> target)) continue;
    source = UnescapeMountField(source);
    if (source.empty() || source[0] != '/') continue;  // proc, tmpfs and friends
    bool same = source == node;
    if (!same && !nodeReal.empty()) same = realPath(source) == nodeReal;
    if (!same && nodeIsBlock) {
      struct stat st {};
      same =
          stat(source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == nodeStat.st_rdev;
    }
    if (same) return UnescapeMountField(target);
  }
  return {};
}

}  // namespace plat::lnx
