/*
 * Resolves an ECO number to a parameter file name by reading the whole list into memory and
 * walking it line by line. Each line is split into number and file name, the number is compared
 * without regard to case and the name is checked to be a bare file name; the first line that
 * passes both tests ends the walk. An unreadable list ends the same way as one without a match,
 * with a message box and an empty result.
 */
#include "trellon/station/files/eco_number_list.h"

#include <cstdint>

#include "platform/base/file_constants.h"
#include "platform/base/letter_case.h"
#include "platform/base/message_box.h"
#include "platform/device/handle.h"

namespace trellon {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Separators, a drive colon and an embedded null are refused, and so are the two folder names "."
// and "..", which contain none of these.
bool plainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
}

// The whole file; false when it can neither be opened nor created.
bool readList(const std::string& path, std::string* text) {
  // Open-always creates a missing list, so the first lookup at a new station finds an empty file
  // instead of failing.
  plat::HANDLE h = plat::CreateFile(path.c_str(), plat::kGenericRead | plat::kGenericWrite,
                                    plat::kFileShareRead | plat::kFileShareWrite, plat::kOpenAlways,
                                    plat::kFileAttributeNormal);
  if (h == plat::kInvalidHandleValue) return false;
  char chunk[4096];
  // A read that succeeds with zero bytes marks the end of the file; a failed read also ends the
  // loop and keeps what was read so far.
  for (uint32_t got = 0; plat::ReadFile(h, chunk, sizeof chunk, &got) && got > 0;) {
    text->append(chunk, got);
  }
  plat::CloseHandle(h);
  return true;
}

}  // namespace

bool SplitEcoLine(const std::string& line, EcoLine* out) {
  // The last comma is the divider, so a number may contain commas itself: "A1,B,x.ini" gives
  // "A1,B" and "x.ini".
  const size_t comma = line.rfind(',');
  if (comma == std::string::npos) return false;
  std::string number = line.substr(0, comma);
  while (!number.empty() && isBlank(number.back())) number.pop_back();
  size_t from = comma + 1;
  while (from < line.size() && isBlank(line[from])) ++from;
  std::string name = line.substr(from);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  out->number = number;
  out->fileName = name;
  return true;
}

std::string LookUpEcoNumber(const std::string& listFile, const std::string& number,
                            std::string* found) {
  std::string text;
  // The result can be ignored because a failed open leaves the text empty, and the loop below then
  // runs zero times.
  readList(listFile, &text);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // For a last line without a newline this moves one past the size, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EcoLine parts;
    if (line.empty() || !SplitEcoLine(line, &parts)) continue;
    // A matching number with a refused file name does not end the search; a later line with the
    // same number can still be taken.
    if (!plat::SameIgnoringCase(parts.number, number) || !plainFileName(parts.fileName)) continue;
    if (found) *found = parts.number;
    return ".\\" + parts.fileName;
  }
  plat::MessageBox("EcoNumber not found!");
  return std::string();
}

}  // namespace trellon
