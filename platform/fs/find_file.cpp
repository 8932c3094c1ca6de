/*
 * Lists the entries of one folder that match a wildcard and hands them out one per call. Start
 * splits the pattern, lists the folder and keeps the matches in a FindState, whose pointer is the
 * handle. Later calls only walk that stored list, so changes made to the folder meanwhile do not
 * show. The narrow and wide functions share this search and differ in how they fill the record. A
 * handle that was returned must be given to FindClose, which frees the list.
 */
#include "platform/fs/find_file.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/last_error.h"
#include "platform/base/win_types.h"
#include "platform/fs/drive_root.h"
#include "platform/fs/file_time.h"
#include "platform/fs/unicode_text.h"
#include "platform/fs/wildcard.h"

namespace plat {

// `next` indexes the entry the next call returns. A state that reaches the caller holds at least
// one match.
struct FindState {
  std::vector<fs::FileInfo> matches;
  size_t next = 0;
};

namespace {

FindHandle Start(const std::u16string& pattern, fs::FileInfo& first) {
  // "X:\a\*.txt" splits into folder "X:\a\" and name "*.txt". Keeping the separator leaves a root
  // such as "X:\" whole.
  size_t cut = pattern.find_last_of(u"\\/");
  size_t nameStart = cut == std::u16string::npos ? 0 : cut + 1;
  // With no separator, a drive prefix still belongs to the folder: "X:*" gives "X:" and "*".
  if (cut == std::u16string::npos && pattern.size() >= 2 && pattern[1] == u':') nameStart = 2;
  std::u16string folder = pattern.substr(0, nameStart);
  std::u16string name = pattern.substr(nameStart);
  if (name.empty()) {
    SetLastError(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  fs::ResolvedPath resolved;
  fs::FsError e = fs::ResolvePath(folder, resolved);
  std::vector<fs::FileInfo> entries;
  if (e == fs::FsError::kOk) e = resolved.backend->List(resolved.parts, entries);
  if (e != fs::FsError::kOk) {
    // What was not found here is the folder, not a matching file, hence the path error.
    SetLastError(e == fs::FsError::kNotFound ? kErrorPathNotFound : fs::ToWinError(e));
    return kInvalidFindHandle;
  }
  auto state = new FindState;
  for (fs::FileInfo& f : entries) {
    // An entry matches by its long or its short name, but is added once even if both fit.
    if (fs::MatchesFilePattern(name, f.name) ||
        (!f.shortName.empty() && fs::MatchesFilePattern(name, f.shortName))) {
      state->matches.push_back(std::move(f));
    }
  }
  if (state->matches.empty()) {
    delete state;
    SetLastError(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  // The first match is returned right away, so the next call starts at index 1.
  first = state->matches[0];
  state->next = 1;
  return state;
}

bool Next(FindHandle h, fs::FileInfo& out) {
  if (h == kInvalidFindHandle) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // Running out is reported as kErrorNoMoreFiles, which lets callers tell the normal end from a
  // bad handle.
  if (h->next >= h->matches.size()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  out = h->matches[h->next++];
  return true;
}

template <typename Data>
void FillCommon(const fs::FileInfo& f, Data* d) {
  d->dwFileAttributes = f.attributes;
  d->ftCreationTime = fs::SplitFileTime(f.creationTime);
  d->ftLastAccessTime = fs::SplitFileTime(f.accessTime);
  d->ftLastWriteTime = fs::SplitFileTime(f.writeTime);
  d->nFileSizeHigh = static_cast<uint32_t>(f.size >> 32);
  d->nFileSizeLow = static_cast<uint32_t>(f.size);
  d->dwReserved0 = d->dwReserved1 = 0;
}

// Copies UTF-8 text, cut at a character boundary when it does not fit.
void CopyText(const std::string& s, char* out, size_t capacity) {
  // One byte is kept for the terminator. s[n] is the first byte left out; while it is a
  // continuation byte the cut lies inside a character, so n steps back. With capacity 14 and a
  // two-byte character at bytes 12 and 13, n goes from 13 to 12.
  size_t n = std::min(s.size(), capacity - 1);
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out);
  std::fill(out + n, out + capacity, '\0');
}

void CopyText(const std::u16string& s, char16_t* out, size_t capacity) {
  size_t n = std::min(s.size(), capacity - 1);
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n), out);
  // Clears the whole tail, so the text is terminated and nothing from an earlier, longer name
  // remains in a reused record.
  std::fill(out + n, out + capacity, u'\0');
}

void Fill(const fs::FileInfo& f, FindData* d) {
  FillCommon(f, d);
  std::string name = fs::Utf16ToUtf8(f.name);
  // A long name too long for the narrow record is given by its short name.
  if (name.size() >= sizeof(d->cFileName) && !f.shortName.empty()) {
    name = fs::Utf16ToUtf8(f.shortName);
  }
  CopyText(name, d->cFileName, sizeof(d->cFileName));
  CopyText(fs::Utf16ToUtf8(f.shortName), d->cAlternateFileName, sizeof(d->cAlternateFileName));
}

void Fill(const fs::FileInfo& f, FindDataW* d) {
  FillCommon(f, d);
  // Capacities count char16_t units here; sizeof would give twice the room there is.
  CopyText(f.name, d->cFileName, 260);
  CopyText(f.shortName, d->cAlternateFileName, 14);
}

}  // namespace

FindHandle FindFirstFile(const char* pattern, FindData* data) {
  std::u16string p;
  if (pattern == nullptr || data == nullptr || !fs::Utf8ToUtf16(pattern, p)) {
    SetLastError(kErrorInvalidName);
    return kInvalidFindHandle;
  }
  fs::FileInfo f;
  FindHandle h = Start(p, f);
  // `data` is written only on success; a failed search leaves it as it was.
  if (h != kInvalidFindHandle) Fill(f, data);
  return h;
}

FindHandle FindFirstFileW(const char16_t* pattern, FindDataW* data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidFindHandle;
  }
  fs::FileInfo f;
  FindHandle h = Start(pattern, f);
  if (h != kInvalidFindHandle) Fill(f, data);
  return h;
}

bool FindNextFile(FindHandle handle, FindData* data) {
  fs::FileInfo f;
  if (!Next(handle, f)) return false;
  Fill(f, data);
  return true;
}

bool FindNextFileW(FindHandle handle, FindDataW* data) {
  fs::FileInfo f;
  if (!Next(handle, f)) return false;
  Fill(f, data);
  return true;
}

bool FindClose(FindHandle handle) {
  if (handle == kInvalidFindHandle) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // Frees the state and its matches, so the handle must not be used again.
  delete handle;
  return true;
}

}  // namespace plat
