/*
 * Decides by drive letter where the path has the card's, otherwise by comparing resolved paths
 * with the card's mount point. When either path cannot be resolved, the answer is false.
 */
#include "pelloria/pages/frame/card_paths.h"

#include <cctype>
#include <filesystem>

#include "platform/device/backend.h"
#include "platform/fs/drive_root.h"

namespace pelloria {

bool FolderIsOnCard(const CardDevice& card, const std::string& folder) {
  namespace fs = std::filesystem;
  auto backend = plat::dev::backend();
  plat::fs::DriveRoot root;
  if (!backend || !backend->ResolveDriveRoot(card.Letter(), root) || root.mountPath.empty()) {
    return false;
  }
  std::error_code ec;
  fs::path target = fs::weakly_canonical(fs::path(folder), ec);
  if (ec) return false;
  fs::path mount = fs::weakly_canonical(fs::path(root.mountPath), ec);
  if (ec) return false;
  // Whole components are compared, so "/media/card2" is not under "/media/card". A folder above
  // the mount point leaves m short of its end and gives false.
  auto m = mount.begin(), t = target.begin();
  for (; m != mount.end() && t != target.end(); ++m, ++t) {
    if (m->empty()) break;  // a trailing separator of the mount point
    if (*m != *t) return false;
  }
  return m == mount.end() || m->empty();
}

bool PathIsOnCard(const CardDevice& card, const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' &&
      std::toupper(static_cast<unsigned char>(path[0])) == card.Letter()) {
    return true;
  }
  // A bare file name has no parent and is judged by the current folder.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return FolderIsOnCard(card, folder.empty() ? std::string(".") : folder.string());
}

}  // namespace pelloria
