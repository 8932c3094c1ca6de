// The recent-file list of the File menu: up to four paths, newest first, kept
// in the profile's section "Recent File List" as "File1" to "File4".
#pragma once

#include <string>
#include <vector>

#include "platform/registry/app_profile.h"

inline constexpr const char kRecentFileSection[] = "Recent File List";

class RecentFileList {
 public:
  static constexpr size_t kSize = 4;

  // Reads the stored entries; empty values end the list.
  void ReadList(const plat::reg::AppProfile& profile);
  // Writes every entry, and empty values for the free places.
  void WriteList(const plat::reg::AppProfile& profile) const;
  // Puts `path` first; a path already listed moves up, the oldest falls off.
  void Add(const std::string& path);
  void Remove(size_t index);

  const std::vector<std::string>& Entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};
