// Joining folder and entry names of the paths the format layer walks:
// drive paths ("E:\dir") take '\', host paths of the station take '/'.
#pragma once

#include <string>

namespace trellon {

inline std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  char16_t last = folder.back();
  if (last == u'/' || last == u'\\') return folder + name;
  bool drive = folder.size() >= 2 && folder[1] == u':';
  return folder + (drive ? u"\\" : u"/") + name;
}

}  // namespace trellon
