/*
 * Keeps the recent paths in memory, newest first; only ReadList and WriteList touch the profile,
 * so a change lasts only once WriteList is called.
 */
#include "zamble/ui/frame/recent_file_list.h"

#include <algorithm>

namespace {

std::string EntryName(size_t index) {
  return "File" + std::to_string(index + 1);
}

}  // namespace

void RecentFileList::ReadList(const plat::reg::AppProfile& profile) {
  entries_.clear();
  for (size_t i = 0; i < kSize; ++i) {
    std::string path = profile.GetProfileString(kRecentFileSection, EntryName(i));
    if (path.empty()) break;
    entries_.push_back(path);
  }
}

void RecentFileList::WriteList(const plat::reg::AppProfile& profile) const {
  for (size_t i = 0; i < kSize; ++i) {
    // Free places are overwritten with empty strings; otherwise entries removed from the list
    // would come back at the next read.
    profile.WriteProfileString(kRecentFileSection, EntryName(i),
                               i < entries_.size() ? entries_[i] : std::string());
  }
}

void RecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // Erasing the old place first keeps each path unique.
  auto it = std::find(entries_.begin(), entries_.end(), path);
  if (it != entries_.end()) entries_.erase(it);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > kSize) entries_.resize(kSize);
}

void RecentFileList::Remove(size_t index) {
  if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(index));
}
